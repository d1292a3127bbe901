#include "ZELKDB/TaskDB/TaskUid.h"

#include <sodium.h>

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

namespace {

// The longest name SQLite puts beside a database file ("-wal" and "-shm"
// are shorter).
constexpr std::string_view kLongestSideSuffix = ".db-journal";
constexpr std::string_view kDigestMark = "..";
constexpr std::size_t kDigestBytes = 16;

bool fits(std::size_t tailBytes, std::size_t stemBytes) {
  return tailBytes + stemBytes + kLongestSideSuffix.size() <= kMaxFileNameBytes;
}

std::string digestHex(std::string_view uid) {
  unsigned char digest[kDigestBytes];
  // BLAKE2b needs no library initialisation; it cannot fail for these sizes.
  (void)crypto_generichash(digest, sizeof digest,
                           reinterpret_cast<const unsigned char*>(uid.data()), uid.size(),
                           nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kDigestBytes);
  for (unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool isSafeTaskUid(std::string_view uid) {
  // The empty uid names the file ".db" inside the folder, which is harmless.
  if (uid.find("..") != std::string_view::npos) return false;
  for (char c : uid) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || isReservedInFileName(c)) return false;
  }
  return true;
}

std::string taskDbFileStem(std::string_view folderTail, std::string_view uid) {
  // Existing files are named after the uid itself: keep that whenever it fits.
  if (fits(folderTail.size(), uid.size())) return std::string(uid);
  const std::size_t fixed = kDigestMark.size() + 2 * kDigestBytes;
  std::size_t prefix = 0;
  if (fits(folderTail.size(), fixed)) {
    prefix = kMaxFileNameBytes - kLongestSideSuffix.size() - folderTail.size() - fixed;
    if (prefix > uid.size()) prefix = uid.size();
    // Never cut a character in two.
    while (prefix > 0 && prefix < uid.size() && isContinuationByte(uid[prefix])) --prefix;
  }
  std::string stem(uid.substr(0, prefix));
  stem += kDigestMark;
  stem += digestHex(uid);
  return stem;
}

}  // namespace zelkdb
