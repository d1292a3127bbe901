// The compact binary forms the store's records share: unsigned LEB128
// varints (at most 10 bytes, no overlong last byte), zigzag varints for
// signed numbers, fixed little-endian numbers, length-prefixed byte strings
// and 32-byte digests kept as 64 hex digits in memory.
//
// BinaryReader reads over bytes it does not own. Every read checks its
// bounds; the first failure makes the reader inert (every later read fails
// too), so a decoder can read a whole record and check ok() once, and never
// reads past the end or allocates more than the input holds.
#ifndef ZELKDB_CLI_FORMAT_BINARYCODEC_H_
#define ZELKDB_CLI_FORMAT_BINARYCODEC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelkdb::cli::format {

constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kDigestHexLength = 2 * kDigestBytes;

// The value of a lower-case hex digit, or -1 for any other character. A
// table, because every object name met is checked and decoded.
inline constexpr auto kLowerHexValues = [] {
  std::array<std::int8_t, 256> table{};
  for (auto& value : table) value = -1;
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) table['a' + i] = static_cast<std::int8_t>(10 + i);
  return table;
}();
inline int lowerHexValue(char c) { return kLowerHexValues[static_cast<unsigned char>(c)]; }

// True for 64 lower-case hex digits (a digest as the store names it).
bool isDigestHex(std::string_view text);
// Writes the kDigestBytes bytes of a digest's 64 lower-case hex digits to
// out; false (out unspecified) for any other text.
[[nodiscard]] bool digestBytesOf(std::string_view text, std::uint8_t* out);
// Lower-case hex of bytes, and the bytes of hex (false when text is not an
// even count of hex digits).
std::string toHex(std::string_view bytes);
[[nodiscard]] bool fromHex(std::string_view text, std::string& bytes);

class BinaryWriter {
 public:
  // Appends to out, which the caller owns and keeps alive.
  explicit BinaryWriter(std::string& out) : out_(out) {}
  void byte(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void varint(std::uint64_t value);
  void signedVarint(std::int64_t value);
  void fixed64(std::uint64_t value);
  void raw(std::string_view bytes) { out_.append(bytes); }
  // A varint length, then the bytes.
  void bytes(std::string_view value);
  // 64 hex digits written as their 32 bytes; the caller passes a digest
  // (isDigestHex).
  void digest(std::string_view hex);

 private:
  std::string& out_;
};

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && at_ == in_.size(); }
  std::size_t remaining() const { return ok_ ? in_.size() - at_ : 0; }
  // Each answers ok() after the read; on failure the value is 0 or empty.
  bool byte(std::uint8_t& value);
  bool varint(std::uint64_t& value);
  // A varint no greater than max.
  bool varint(std::uint64_t& value, std::uint64_t max);
  bool signedVarint(std::int64_t& value);
  bool fixed64(std::uint64_t& value);
  bool raw(std::size_t size, std::string_view& value);
  // A length-prefixed string of at most maxSize bytes.
  bool bytes(std::string& value, std::size_t maxSize);
  // 32 bytes, answered as 64 hex digits.
  bool digest(std::string& hex);
  // Marks the reader failed (a decoder's own check did not hold).
  bool fail() { ok_ = false; return false; }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_BINARYCODEC_H_
