// The binary forms the store's records share: varints round-trip and are
// read only in the form the writer makes, every read stays in its bounds,
// and a failed read leaves the reader failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "format/BinaryCodec.h"

namespace zelkdb::cli::testing {
namespace {

using format::BinaryReader;
using format::BinaryWriter;

// These tests write values through a BinaryWriter into a caller's string and read them back with a
// BinaryReader over the same bytes. Reads here repeat the order and kind of the writes. A failed
// read shows in its false result, in an emptied output and in the state of the reader, so the
// tests look at more than the return value.
TEST(BinaryCodec, NumbersRoundTrip) {
  const std::uint64_t kUnsigned[] = {0, 1, 127, 128, 300, 1ull << 32, 1ull << 63,
                                     std::numeric_limits<std::uint64_t>::max()};
  const std::int64_t kSigned[] = {0, 1, -1, 63, -64, 64, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()};
  std::string bytes;
  BinaryWriter out(bytes);
  // Varints alternate with fixed64 fields, so a varint read one byte short or long would also
  // spoil the field after it.
  for (std::uint64_t v : kUnsigned) out.varint(v), out.fixed64(v);
  for (std::int64_t v : kSigned) out.signedVarint(v);
  BinaryReader in(bytes);
  for (std::uint64_t v : kUnsigned) {
    std::uint64_t a = 0, b = 0;
    EXPECT_TRUE(in.varint(a) && in.fixed64(b)) << v;
    EXPECT_EQ(a, v);
    EXPECT_EQ(b, v);
  }
  for (std::int64_t v : kSigned) {
    std::int64_t a = 0;
    EXPECT_TRUE(in.signedVarint(a)) << v;
    EXPECT_EQ(a, v);
  }
  EXPECT_TRUE(in.atEnd());
  // Small magnitudes stay small on either side of zero.
  std::string small;
  // A varint byte carries seven bits of value. Cast straight to unsigned, -64 would take ten
  // bytes.
  BinaryWriter(small).signedVarint(-64);
  EXPECT_EQ(small.size(), 1u);
}

TEST(BinaryCodec, RefusesWhatTheWriterDoesNotMake) {
  const struct {
    const char* what;
    // Cases with a NUL inside pass an explicit length, since a plain literal would end there. In
    // the last case nine bytes already carry 63 bits, so the tenth may add only one, and 0x02
    // would set bit 64.
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"cut after a continuation byte", "\x80"},
      {"overlong zero", std::string("\x80\x00", 2)},
      {"overlong one", std::string("\x81\x00", 2)},
      {"eleven bytes", std::string(10, '\x80') + "\x01"},
      {"tenth byte past 64 bits", std::string(9, '\xFF') + "\x02"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BinaryReader in(c.bytes);
    // Starts nonzero, so the 0 expected below proves that the failed read cleared it.
    std::uint64_t value = 7;
    EXPECT_FALSE(in.varint(value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(in.ok());
  }
}

TEST(BinaryCodec, BytesAreBoundedAndAFailureSticks) {
  std::string bytes;
  BinaryWriter out(bytes);
  out.bytes("hello");
  out.bytes("world");
  {
    BinaryReader in(bytes);
    std::string value;
    EXPECT_TRUE(in.bytes(value, 5));
    EXPECT_EQ(value, "hello");
    EXPECT_FALSE(in.bytes(value, 4));  // longer than its bound
    EXPECT_TRUE(value.empty());
    std::uint8_t b = 0;
    EXPECT_FALSE(in.byte(b));  // inert after the failure
    EXPECT_EQ(in.remaining(), 0u);
  }
  // A length beyond the input fails without reading past the end.
  std::string huge;
  BinaryWriter(huge).varint(1ull << 40);
  BinaryReader in(huge);
  std::string value;
  EXPECT_FALSE(in.bytes(value, std::size_t{1} << 20));
  BinaryReader in2(huge);
  // With a 64-bit size_t this bound admits 2^40, so the refusal must come from the bytes left.
  EXPECT_FALSE(in2.bytes(value, std::numeric_limits<std::size_t>::max()));
}

TEST(BinaryCodec, DigestsAndHex) {
  const std::string hex(64, 'a');
  std::string bytes;
  BinaryWriter(bytes).digest(hex);
  EXPECT_EQ(bytes, std::string(32, '\xAA'));
  BinaryReader in(bytes);
  std::string back;
  EXPECT_TRUE(in.digest(back));
  EXPECT_EQ(back, hex);
  EXPECT_TRUE(format::isDigestHex(hex));
  EXPECT_FALSE(format::isDigestHex(std::string(64, 'A')));
  EXPECT_FALSE(format::isDigestHex(std::string(63, 'a')));
  std::string raw;
  EXPECT_TRUE(format::fromHex("00ff10", raw));
  EXPECT_EQ(raw, std::string("\x00\xff\x10", 3));
  EXPECT_EQ(format::toHex(raw), "00ff10");
  EXPECT_FALSE(format::fromHex("0g", raw));
  // An odd number of digits cannot fill whole bytes.
  EXPECT_FALSE(format::fromHex("abc", raw));
}

}  // namespace
}  // namespace zelkdb::cli::testing
