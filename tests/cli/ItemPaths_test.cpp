// Stored nodes of relative paths too long for a stored text: they fit, they
// are the same for the same path and differ between paths, and no reader
// takes one for a path.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

constexpr const char* kMarker = "//#";

// Components of `width` bytes of `unit` (a character or a byte) joined by
// "/" until the path holds at least `bytes` bytes.
std::string pathOf(const std::string& unit, std::size_t width, std::size_t bytes) {
  std::string path;
  std::string component;
  while (component.size() + unit.size() <= width) component += unit;
  while (path.size() < bytes) {
    if (!path.empty()) path += '/';
    path += component;
  }
  return path;
}

// Wide units of one character outside the basic plane.
constexpr std::size_t kAstralUnits = sizeof(wchar_t) == 2 ? 2 : 1;

TEST(ItemPaths, APathKeepsItsNodeUpToTheBoundAndGetsALongNodePastIt) {
  const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes
  static const struct {
    const char* what;
    std::string path;
    bool isLong;
  } kCases[] = {
      {"ASCII filling the bound", std::string(kMaxStoredText - 1, 'a'), false},
      {"ASCII one past it", std::string(kMaxStoredText, 'a'), true},
      // Each byte that is not UTF-8 is stored as %XX: three units.
      {"255 bytes that are no UTF-8", std::string(255, '\xFF'), false},
      {"256 bytes that are no UTF-8", std::string(256, '\xFF'), true},
      {"\"?\" and \"%\" escaped", pathOf("?%", 200, 300), true},
      // 400 characters of 4 bytes and 7 separators: 408 units with UTF-32,
      // 808 with UTF-16.
      {"characters outside the basic plane", pathOf(astral, 200, 1600), kAstralUnits == 2},
  };
  for (const auto& c : kCases) {
    const std::string node = nodeOfRelativePath(c.path);
    EXPECT_LE(wideLength(node), kMaxStoredText) << c.what;
    EXPECT_EQ(isLongNode(node), c.isLong) << c.what;
    std::string relative;
    EXPECT_EQ(relativePathOfNode(node, relative), !c.isLong) << c.what;
    if (!c.isLong) {
      EXPECT_EQ(relative, c.path) << c.what;
    }
  }
}

// The form: "/", the start of the encoded path (whole characters and
// escapes, no trailing "/"), the marker and the digest of the path.
TEST(ItemPaths, ALongNodeIsTheStartOfThePathTheMarkerAndTheDigest) {
  static const struct {
    const char* what;
    std::string path;
  } kCases[] = {
      {"4,000 bytes of ASCII", pathOf("x", 200, 4000)},
      {"two-byte characters", pathOf("\xC3\xA9", 201, 2000)},
      {"three-byte characters", pathOf("\xE6\x95\xB0", 200, 3000)},
      {"four-byte characters", pathOf("\xF0\x9F\x98\x80", 200, 4000)},
      {"escapes", pathOf("%", 200, 1000)},
      {"bytes that are no UTF-8", pathOf("\xFE", 255, 1000)},
      {"escapes with a character between", pathOf("%\xC3\xA9", 250, 3000)},
      {"a cut that falls on a separator", pathOf("y", 1, 4000)},
  };
  for (const auto& c : kCases) {
    const std::string node = nodeOfRelativePath(c.path);
    ASSERT_TRUE(isLongNode(node)) << c.what;
    EXPECT_EQ(node, nodeOfRelativePath(c.path)) << c.what;
    EXPECT_EQ(toUtf8(toWide(node)), node) << c.what << ": not valid UTF-8";
    const std::string digest = objectNameOf(c.path.data(), c.path.size());
    ASSERT_GT(node.size(), 1 + std::string(kMarker).size() + digest.size()) << c.what;
    const std::size_t marker = node.size() - digest.size() - 3;
    EXPECT_EQ(node.substr(marker), kMarker + digest) << c.what;
    const std::string prefix = node.substr(1, marker - 1);
    const std::string encoded = encodeForStore(c.path);
    EXPECT_EQ(encoded.compare(0, prefix.size(), prefix), 0) << c.what;
    EXPECT_FALSE(prefix.empty()) << c.what;
    EXPECT_NE(prefix.back(), '/') << c.what;
    const std::size_t escape = prefix.rfind('%');
    EXPECT_TRUE(escape == std::string::npos || escape + 3 <= prefix.size())
        << c.what << ": an escape is cut";
    // The start takes the room the rest leaves, less the units of the
    // character or escape that no longer fit and a trailing separator.
    EXPECT_GT(wideLength(node) + 4, kMaxStoredText) << c.what;
  }
}

TEST(ItemPaths, LongNodesOfPathsThatShareTheirStartDiffer) {
  const std::string base = pathOf("s", 250, 3500);
  const std::string tail = "/" + std::string(200, 't');
  std::string oneByte = base + tail;
  oneByte[3000] = 'S';  // past what the node keeps of the path
  const std::vector<std::string> paths = {
      base,
      base + "/a",
      base + "/b",
      base + "/a/b",
      base + tail,
      oneByte,
      base + "/100%",
      base + "/100%25",  // its name is the stored form of the one before
      base + "/it's",
      base + "/it?s",
  };
  std::set<std::string> nodes;
  for (const std::string& path : paths) {
    const std::string node = nodeOfRelativePath(path);
    EXPECT_TRUE(isLongNode(node)) << path.substr(3400);
    EXPECT_TRUE(nodes.insert(node).second) << "same node as another path: " << path.substr(3400);
  }
}

// Nodes of paths, and damaged texts, that look like long nodes are not
// taken for one; the form of a long node is never taken for a path.
TEST(ItemPaths, OnlyTheLongFormIsALongNode) {
  const std::string hex(kObjectNameLength, 'a');
  static const struct {
    const char* what;
    std::string node;
    bool isLong;
    bool isPath;
  } kCases[] = {
      {"a name that is a marker and digest", nodeOfRelativePath("x/#" + hex), false, true},
      {"a root-level name of that form", nodeOfRelativePath("#" + hex), false, true},
      {"a long node with an empty start", "///#" + hex, true, false},
      {"a digest one digit short", "/a//#" + hex.substr(1), false, false},
      {"upper-case digits", "/a//#" + std::string(kObjectNameLength, 'A'), false, false},
      {"no leading /", "a//#" + hex, false, false},
      {"no marker", "/a/" + hex, false, true},
  };
  for (const auto& c : kCases) {
    std::string relative;
    EXPECT_EQ(isLongNode(c.node), c.isLong) << c.what;
    EXPECT_EQ(relativePathOfNode(c.node, relative), c.isPath) << c.what;
  }
}

}  // namespace
}  // namespace zelkdb::cli
