/*
 * Converts numbers, byte strings and digests to the store's binary forms and back, and bytes to
 * hex and back. BinaryWriter appends to a string, while BinaryReader walks a view and mirrors each
 * form. In the reader only byte and raw move at_ and test bounds; varint, fixed64, bytes and
 * digest go through them and so share one failure state.
 */
#include "BinaryCodec.h"

#include <algorithm>
#include <iterator>

namespace zelkdb::cli::format {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Takes both cases, unlike lowerHexValue, so fromHex accepts upper-case text that isDigestHex
// refuses.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isDigestHex(std::string_view text) {
  if (text.size() != kDigestHexLength) return false;
  // Every value is 0..15 or -1: their OR is negative when one is not a digit.
  int all = 0;
  for (char c : text) all |= lowerHexValue(c);
  return all >= 0;
}

bool digestBytesOf(std::string_view text, std::uint8_t* out) {
  if (text.size() != kDigestHexLength) return false;
  int all = 0;
  for (std::size_t i = 0; i < kDigestBytes; ++i) {
    const int high = lowerHexValue(text[2 * i]);
    const int low = lowerHexValue(text[2 * i + 1]);
    // A bad digit is -1 and its sign bit stays in all, so the loop can fill out to the end and
    // judge once.
    all |= high | low;
    out[i] = static_cast<std::uint8_t>((high & 0x0f) << 4 | (low & 0x0f));
  }
  return all >= 0;
}

std::string toHex(std::string_view bytes) {
  std::string hex(2 * bytes.size(), '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast a byte from 0x80 up is negative where char is signed, and b >> 4 would
    // index before the table.
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = kHexDigits[b >> 4];
    hex[2 * i + 1] = kHexDigits[b & 0xF];
  }
  return hex;
}

bool fromHex(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) {
      bytes.clear();
      return false;
    }
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return true;
}

// Seven bits go out per byte, lowest first, with 0x80 marking that more follow: 300 becomes AC 02.
void BinaryWriter::varint(std::uint64_t value) {
  while (value >= 0x80) {
    out_.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<char>(value));
}

// Folds the sign into bit 0 so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3.
void BinaryWriter::signedVarint(std::int64_t value) {
  const auto u = static_cast<std::uint64_t>(value);
  varint((u << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

void BinaryWriter::fixed64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void BinaryWriter::bytes(std::string_view value) {
  varint(value.size());
  out_.append(value);
}

void BinaryWriter::digest(std::string_view hex) {
  std::uint8_t raw[kDigestBytes];
  // Text that is no digest still takes 32 bytes, as zeros, so the fields after it keep their
  // places.
  if (!digestBytesOf(hex, raw)) std::fill(std::begin(raw), std::end(raw), 0);
  out_.append(reinterpret_cast<const char*>(raw), kDigestBytes);
}

bool BinaryReader::byte(std::uint8_t& value) {
  value = 0;
  if (!ok_ || at_ >= in_.size()) return fail();
  value = static_cast<std::uint8_t>(in_[at_++]);
  return true;
}

bool BinaryReader::varint(std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t b = 0;
    // The tenth byte holds the top bit only; a longer or overlong form is
    // not one this writer makes.
    if (!byte(b) || (shift == 63 && b > 1) || (b == 0 && shift > 0)) break;
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  value = 0;
  return fail();
}

bool BinaryReader::varint(std::uint64_t& value, std::uint64_t max) {
  if (!varint(value)) return false;
  if (value > max) {
    value = 0;
    return fail();
  }
  return true;
}

bool BinaryReader::signedVarint(std::int64_t& value) {
  std::uint64_t u = 0;
  value = 0;
  if (!varint(u)) return false;
  // The right-hand term is 0 for an even u and all ones for an odd one: 3 gives 1 ^ all ones,
  // which is -2.
  value = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
  return true;
}

bool BinaryReader::fixed64(std::uint64_t& value) {
  std::string_view bytes;
  value = 0;
  if (!raw(8, bytes)) return false;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return true;
}

bool BinaryReader::raw(std::size_t size, std::string_view& value) {
  value = {};
  // at_ never passes the input's size, so this subtraction cannot wrap, as at_ + size could. The
  // view answered points into the input and lives no longer than it.
  if (!ok_ || size > in_.size() - at_) return fail();
  value = in_.substr(at_, size);
  at_ += size;
  return true;
}

bool BinaryReader::bytes(std::string& value, std::size_t maxSize) {
  std::uint64_t size = 0;
  std::string_view view;
  value.clear();
  if (!varint(size, maxSize) || !raw(static_cast<std::size_t>(size), view)) return false;
  value.assign(view);
  return true;
}

bool BinaryReader::digest(std::string& hex) {
  std::string_view bytes;
  hex.clear();
  if (!raw(kDigestBytes, bytes)) return false;
  hex = toHex(bytes);
  return true;
}

}  // namespace zelkdb::cli::format
