#include "ItemPaths.h"

#include "ObjectDigest.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

constexpr char kLongNodeMarker[] = "//#";
constexpr std::size_t kLongNodeMarkerLength = sizeof kLongNodeMarker - 1;
// What a long node keeps of the start of its path: all the room that "/",
// the marker and the digest leave.
constexpr std::size_t kLongNodePrefixUnits =
    kMaxStoredText - 1 - kLongNodeMarkerLength - kObjectNameLength;

// Bytes and wide units of the character or %XX escape at text[i] of an
// encoded path (valid UTF-8: encodeForStore escapes every other byte).
void unitAt(const std::string& text, std::size_t i, std::size_t& bytes, std::size_t& units) {
  const auto lead = static_cast<unsigned char>(text[i]);
  units = 1;
  if (lead == '%') {
    bytes = 3;
    units = 3;
  } else if (lead < 0x80) {
    bytes = 1;
  } else if (lead < 0xE0) {
    bytes = 2;
  } else if (lead < 0xF0) {
    bytes = 3;
  } else {
    bytes = 4;
    // Outside the basic plane: a surrogate pair where wide text is UTF-16.
    if constexpr (sizeof(wchar_t) == 2) units = 2;
  }
  if (i + bytes > text.size()) bytes = text.size() - i;
}

// The longest start of an encoded path within `room` wide units, cut
// between characters and escapes, without trailing "/".
std::string prefixWithin(const std::string& encoded, std::size_t room) {
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < encoded.size()) {
    std::size_t bytes = 0;
    std::size_t units = 0;
    unitAt(encoded, end, bytes, units);
    if (used + units > room) break;
    used += units;
    end += bytes;
  }
  while (end > 0 && encoded[end - 1] == '/') --end;
  return encoded.substr(0, end);
}

bool isLowerHex(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string nodeOfRelativePath(const std::string& relative) {
  const std::string encoded = encodeForStore(relative);
  std::string node = "/" + encoded;
  if (wideLength(node) <= kMaxStoredText) return node;
  node = "/" + prefixWithin(encoded, kLongNodePrefixUnits);
  node += kLongNodeMarker;
  node += objectNameOf(relative.data(), relative.size());
  return node;
}

bool isLongNode(const std::string& node) {
  const std::size_t tail = kLongNodeMarkerLength + kObjectNameLength;
  if (node.size() < 1 + tail || node[0] != '/') return false;
  const std::size_t marker = node.size() - tail;
  return node.compare(marker, kLongNodeMarkerLength, kLongNodeMarker) == 0 &&
         isLowerHex(node, marker + kLongNodeMarkerLength);
}

bool isPathComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool relativePathOfNode(const std::string& node, std::string& relative) {
  if (node.empty() || node[0] != '/') return false;
  const std::string decoded = decodeStored(node.substr(1));
  if (decoded.empty()) {
    relative.clear();
    return true;
  }
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    if (!isPathComponent(decoded.substr(start, end - start))) return false;
    start = end + 1;
  }
  relative = decoded;
  return true;
}

std::string underFolder(const std::string& folder, const std::string& relative) {
  if (relative.empty()) return folder;
  if (!folder.empty() && folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

}  // namespace zelkdb::cli
