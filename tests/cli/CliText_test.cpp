// The tool's own text forms: names stored through the library's quote
// replacement, stored nodes that must never leave the target folder, task
// uids of task names, and the checksum.
#include <gtest/gtest.h>

#include <string>

#include "CliContext.h"
#include "ItemPaths.h"
#include "Md5.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

// What the library does to a stored name on its way in and out.
std::string throughLibrary(const std::string& text) {
  // Both loops together turn a question mark into an apostrophe: "why?" comes back as "why'".
  // Apostrophes survive the trip, so only a stored form without question marks can be decoded
  // exactly.
  std::string stored = text;
  for (char& c : stored) {
    if (c == '\'') c = '?';
  }
  for (char& c : stored) {
    if (c == '?') c = '\'';
  }
  return stored;
}

TEST(CliText, StoredNamesSurviveTheLibraryQuoteReplacement) {
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"plain", "report.txt"},
      {"apostrophe", "it's here"},
      {"question mark", "why?.txt"},
      {"percent", "100%"},
      {"both", "a'b?c%d"},
      {"utf8", "caf\xC3\xA9"},
      {"invalid utf8", std::string("bad\xFF\xFEname")},
      {"lone continuation", std::string("x\x80y")},
  };
  for (const auto& c : kCases) {
    const std::string stored = encodeForStore(c.bytes);
    EXPECT_EQ(stored.find('?'), std::string::npos) << c.name;
    // Bytes that are not valid UTF-8 would not survive the trip through wide characters, so
    // equality shows that encodeForStore escaped them.
    EXPECT_EQ(toUtf8(toWide(stored)), stored) << c.name << ": stored form is valid UTF-8";
    EXPECT_EQ(decodeStored(throughLibrary(stored)), c.bytes) << c.name;
  }
}

TEST(CliText, StoredNodesNeverLeaveTheTarget) {
  static const struct {
    const char* node;
    bool ok;
    const char* relative;
  } kCases[] = {
      {"/", true, ""},
      {"/a/b.txt", true, "a/b.txt"},
      {"/it's", true, "it's"},
      {"/100%25", true, "100%"},
      {"", false, ""},
      {"a/b", false, ""},
      {"/../etc/passwd", false, ""},
      {"/a/../../x", false, ""},
      {"/a//b", false, ""},
      {"/./a", false, ""},
      {"/%2E%2E/x", false, ""},
      {"/a/%00b", false, ""},
  };
  // The refused "/%2E%2E/x" shows that the dot-dot check must see decoded names, and "/a/%00b"
  // that an encoded null byte is refused as well.
  for (const auto& c : kCases) {
    // The root node "/" is expected to give an empty path, so starting from other text proves that
    // the call wrote its result.
    std::string relative = "unchanged";
    EXPECT_EQ(relativePathOfNode(c.node, relative), c.ok) << c.node;
    if (c.ok) {
      EXPECT_EQ(relative, c.relative) << c.node;
    }
  }
  // In the other direction the question mark is escaped while the slash stays a separator.
  EXPECT_EQ(nodeOfRelativePath("a?b/c"), "/a%3Fb/c");
}

TEST(CliText, TaskUidsAreStableAndSafe) {
  static const struct {
    const char* name;
    bool kept;
  } kCases[] = {
      {"docs", true},
      {"photos-2024_v1.0", true},
      {"..", false},
      {".", false},
      {"a/b", false},
      {"../../etc", false},
      {"my docs", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    const std::string uid = taskUidForName(c.name);
    // A name that is already fit for a uid is kept as it is; the others must come back changed.
    EXPECT_EQ(uid == c.name, c.kept) << c.name;
    EXPECT_EQ(uid.find('/'), std::string::npos) << c.name;
    EXPECT_NE(uid, "..") << c.name;
    EXPECT_LE(uid.size(), 64u) << c.name;
    EXPECT_EQ(taskUidForName(c.name), uid) << c.name;
  }
  // One character over the 64 allowed, though each is acceptable by itself, so length alone forces
  // the replacement uid.
  EXPECT_EQ(taskUidForName(std::string(65, 'a')).size(), 33u);
}

TEST(CliText, Md5MatchesKnownDigests) {
  static const struct {
    std::string input;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const auto& c : kCases) EXPECT_EQ(md5Hex(c.input), c.digest) << c.input.size();

  // Fed in uneven pieces, the digest is the same.
  Md5 pieces;
  const std::string text(1000, 'a');
  // The pieces are 1, 3, 7 and so on up to 255 bytes, 502 in total, and the next step of 511 is
  // cut to the remaining 498. They fall below, across and above MD5's 64-byte block, which
  // exercises the buffering between updates.
  for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step * 2 + 1) {
    pieces.update(text.data() + at, std::min(step, text.size() - at));
  }
  EXPECT_EQ(pieces.finishHex(), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

TEST(CliText, WideCopyCutsAndTerminates) {
  // Room for three characters and the terminator: "abc" just fits, while "abcdef" is cut to the
  // same text and reported as false.
  wchar_t small[4];
  EXPECT_TRUE(copyToWide(small, "abc"));
  EXPECT_EQ(std::wstring(small), L"abc");
  EXPECT_FALSE(copyToWide(small, "abcdef"));
  EXPECT_EQ(std::wstring(small), L"abc");
  EXPECT_EQ(toUtf8(toWide("caf\xC3\xA9")), "caf\xC3\xA9");
  EXPECT_EQ(toUtf8(nullptr), "");
}

}  // namespace
}  // namespace zelkdb::cli
