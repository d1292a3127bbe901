/*
 * Turns the digest bytes from the platform's finish into hex text, with a one-call form for a text
 * in memory.
 */
#include "Md5.h"

namespace zelkdb::cli {

std::string Md5::finishHex() {
  unsigned char digest[kDigestBytes];
  // An empty string means no digest could be had.
  if (!finish(digest)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(kDigestBytes * 2);
  for (unsigned char b : digest) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 0x0f]);
  }
  return hex;
}

std::string md5Hex(const std::string& bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finishHex();
}

}  // namespace zelkdb::cli
