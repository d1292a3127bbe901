// Object framing: every object reads back as it was written, compressed
// only where that shrinks it, sealed under its own name (a blob put under
// another name, a changed byte, a recorded size past its bound are refused),
// and unencrypted frames checked against their name as well.
#include <gtest/gtest.h>

#include <sodium.h>

#include <random>
#include <string>

#include "format/BinaryCodec.h"
#include "format/ObjectCodec.h"
#include "format/StoreKeys.h"

namespace zelkdb::cli::testing {
namespace {

using format::Compression;
using format::FormatCode;
using format::ObjectCodec;
using format::StoreKeys;

// The generator's output is fixed by the standard, so a given size and seed give the same bytes on
// every run and a failure repeats. The low 8 bits of each draw are kept, which covers 0 to 255
// evenly and leaves a compressor nothing to gain.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// The line numbers keep the lines distinct while the rest repeats, so the text compresses well.
// The loop may overshoot by part of a line and the resize cuts it to length, so a shorter text is
// always the start of a longer one: textBytes(10001) is textBytes(10000) plus one byte.
std::string textBytes(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  }
  text.resize(size);
  return text;
}

// The two kinds of store: encrypted (with a fresh master key) and none.
struct Stores {
  StoreKeys encrypted;
  StoreKeys none;
  // EXPECT rather than ASSERT, because a failing ASSERT returns from its function and does not
  // compile in a constructor. The keys in none are left without a master, which is what makes that
  // store unencrypted.
  Stores() {
    unsigned char master[format::kKeyBytes];
    randombytes_buf(master, sizeof master);
    EXPECT_EQ(encrypted.setMaster(master), FormatCode::kOk);
  }
};

// For options known to be valid: a refused one fails the test here, but the caller still gets a
// Compression back and goes on.
Compression compressionOf(const char* text) {
  Compression c;
  std::string error;
  EXPECT_TRUE(format::parseCompression(text, c, error)) << error;
  return c;
}

// A level is a plain decimal from 1 to 19 with a single spelling, so "03", "-1" and "1x" are
// refused, and "zstd" alone means level 3. In the refused rows kind and level are fillers that are
// not compared.
TEST(ObjectCodec, ParsesCompressionOptions) {
  const struct {
    const char* text;
    bool ok;
    Compression::Kind kind;
    int level;
  } kCases[] = {
      {"auto", true, Compression::Kind::kAuto, 0},   {"none", true, Compression::Kind::kNone, 0},
      {"zstd", true, Compression::Kind::kZstd, 3},   {"zstd:1", true, Compression::Kind::kZstd, 1},
      {"zstd:19", true, Compression::Kind::kZstd, 19}, {"zstd:0", false, {}, 0},
      {"zstd:20", false, {}, 0},                     {"zstd:", false, {}, 0},
      {"zstd:03", false, {}, 0},                     {"zstd:-1", false, {}, 0},
      {"zstd:1x", false, {}, 0},                     {"lz4", false, {}, 0},
      {"", false, {}, 0},                            {"AUTO", false, {}, 0},
  };
  for (const auto& c : kCases) {
    Compression out;
    std::string error;
    EXPECT_EQ(format::parseCompression(c.text, out, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out.kind, c.kind) << c.text;
      EXPECT_EQ(out.level, c.level) << c.text;
      // The text written for a parsed option must itself be accepted; the second result is not
      // compared with the first.
      Compression again;
      EXPECT_TRUE(format::parseCompression(format::compressionText(out), again, error));
    } else {
      EXPECT_NE(error.find(c.text), std::string::npos) << error;
    }
  }
}

TEST(ObjectCodec, RoundTripsAndCompressesOnlyWhatShrinks) {
  Stores stores;
  const struct {
    const char* what;
    std::string plain;
    bool compressible;
  } kPlains[] = {
      {"empty", "", false},
      {"short text", "hello", false},
      {"4 MiB of text", textBytes(4 << 20), true},
      {"1 MiB random", randomBytes(1 << 20, 1), false},
      {"random then text", randomBytes(200 << 10, 2) + textBytes(200 << 10), true},
  };
  for (const StoreKeys* keys : {&stores.encrypted, &stores.none}) {
    for (const char* option : {"auto", "none", "zstd:9"}) {
      ObjectCodec codec(*keys, compressionOf(option));
      for (const auto& p : kPlains) {
        // Names the object, option and store in each failure below, which the three nested loops
        // would otherwise leave unclear.
        SCOPED_TRACE(std::string(p.what) + ", " + option + (keys->encrypted() ? ", sealed" : ""));
        const std::string name = keys->objectName(p.plain.data(), p.plain.size());
        std::string frame, plain, error;
        ASSERT_EQ(codec.encodeObject(name, p.plain, frame), FormatCode::kOk);
        ASSERT_EQ(codec.decodeObject(name, frame, plain, error), FormatCode::kOk) << error;
        EXPECT_EQ(plain, p.plain);
        // The most a frame kept raw may take: the plaintext, the sealing overhead and 12 bytes for
        // the inner framing. The same bound serves both kinds of store.
        const std::size_t raw = p.plain.size() + format::kSealedOverhead + 12;
        // Text under the option "none" takes the other branch, as it must stay raw too. For
        // "random then text" the limit is 307,200 of 409,600 bytes: the 204,800 random ones do not
        // shrink, so the text must fit in under 102,400. With the random half first, a codec that
        // judged by the opening bytes alone would fail here.
        if (p.compressible && std::string(option) != "none") {
          EXPECT_LT(frame.size(), p.plain.size() * 3 / 4);
        } else {
          EXPECT_LE(frame.size(), raw);  // kept raw: the framing only
        }
      }
    }
  }
}

TEST(ObjectCodec, SealedFramesHideTheirBytesAndTheirSameness) {
  Stores stores;
  // Compression is off so that a missing phrase in the frame is due to the sealing and not to
  // compressed bytes.
  ObjectCodec codec(stores.encrypted, compressionOf("none"));
  const std::string plain = "a phrase to look for in DEST";
  const std::string name = stores.encrypted.objectName(plain.data(), plain.size());
  std::string first, second;
  ASSERT_EQ(codec.encodeObject(name, plain, first), FormatCode::kOk);
  ASSERT_EQ(codec.encodeObject(name, plain, second), FormatCode::kOk);
  EXPECT_EQ(first.find("phrase"), std::string::npos);
  EXPECT_NE(first, second);  // a fresh nonce each time
}

TEST(ObjectCodec, RefusesDamageAndOtherNames) {
  Stores stores;
  for (const StoreKeys* keys : {&stores.encrypted, &stores.none}) {
    SCOPED_TRACE(keys->encrypted() ? "sealed" : "none");
    ObjectCodec codec(*keys, compressionOf("auto"));
    const std::string a = textBytes(10000), b = textBytes(10001);
    const std::string nameA = keys->objectName(a.data(), a.size());
    const std::string nameB = keys->objectName(b.data(), b.size());
    std::string frame, plain, error;
    ASSERT_EQ(codec.encodeObject(nameA, a, frame), FormatCode::kOk);
    // The frame of A put under the name of B.
    EXPECT_EQ(codec.decodeObject(nameB, frame, plain, error), FormatCode::kDamaged);
    EXPECT_TRUE(plain.empty());
    // One bit flipped anywhere, or the frame cut.
    for (std::size_t at = 0; at < frame.size(); at += 7) {
      // Each round damages a new copy of the intact frame, so a single bit differs from what was
      // written.
      std::string damaged = frame;
      damaged[at] ^= 0x10;
      // Cleared so that the message checked below must come from this call and not from an earlier
      // refusal.
      error.clear();
      EXPECT_EQ(codec.decodeObject(nameA, damaged, plain, error), FormatCode::kDamaged) << at;
      EXPECT_FALSE(error.empty());
    }
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, frame.size() - 1}) {
      EXPECT_EQ(codec.decodeObject(nameA, frame.substr(0, size), plain, error),
                FormatCode::kDamaged);
    }
    // A plaintext past the caller's bound is refused before it is made.
    std::string sealed;
    // seal and open take any label, not just an object's name. The bound is inclusive: with 10,000
    // bytes of plaintext, 9,999 is refused and 10,000 accepted. The label is part of what is
    // checked, so "other" cannot open a frame sealed as "record".
    ASSERT_EQ(codec.seal("record", a, sealed), FormatCode::kOk);
    EXPECT_EQ(codec.open("record", sealed, a.size() - 1, plain, error), FormatCode::kTooLarge);
    EXPECT_EQ(codec.open("record", sealed, a.size(), plain, error), FormatCode::kOk);
    EXPECT_EQ(codec.open("other", sealed, a.size(), plain, error), FormatCode::kDamaged);
  }
}

// An unencrypted frame made by hand: inner bytes and their check digest, as
// the format describes them.
std::string noneFrame(const std::string& ad, const std::string& inner) {
  // The length of ad goes into the digest first, so that moving bytes between ad and inner changes
  // the check: "ab" with "c" differs from "a" with "bc". Neither ad nor its length is stored; the
  // reader has to supply the same ad.
  std::string length;
  format::BinaryWriter(length).varint(ad.size());
  const std::string all = length + ad + inner;
  unsigned char check[format::kNoneOverhead];
  crypto_generichash(check, sizeof check, reinterpret_cast<const unsigned char*>(all.data()),
                     all.size(), nullptr, 0);
  return inner + std::string(reinterpret_cast<const char*>(check), sizeof check);
}

TEST(ObjectCodec, UnencryptedFramesAreCheckedAgainstTheirNameAndSize) {
  StoreKeys none;
  ObjectCodec codec(none, compressionOf("zstd"));
  const std::string plain = textBytes(50000);
  const std::string name = none.objectName(plain.data(), plain.size());
  std::string frame, out, error;
  // A frame whose check holds, under a name that is not its bytes' digest.
  const std::string other(64, 'a');
  // seal does not compare the name with the plaintext, so this frame is consistent in itself. Only
  // decodeObject, which digests the plaintext again, can tell that the name is wrong.
  ASSERT_EQ(codec.seal(other, plain, frame), FormatCode::kOk);
  EXPECT_EQ(codec.decodeObject(other, frame, out, error), FormatCode::kDamaged);
  EXPECT_NE(error.find("name"), std::string::npos) << error;
  ASSERT_EQ(codec.seal(name, plain, frame), FormatCode::kOk);
  ASSERT_EQ(codec.decodeObject(name, frame, out, error), FormatCode::kOk);
  ASSERT_EQ(frame[0], 1);  // zstd
  // Recorded sizes that disagree with the compressed bytes, or pass the bound.
  const std::string payload = frame.substr(4, frame.size() - 4 - format::kNoneOverhead);
  // Puts a chosen size in front of the real compressed bytes. The payload starts at offset 4
  // because the frame opens with the kind byte and the varint of 50,000, which takes three bytes
  // at 7 bits each.
  auto inner = [&](std::uint64_t size) {
    std::string bytes(1, '\x01');
    format::BinaryWriter(bytes).varint(size);
    return bytes + payload;
  };
  // The control case: with the true size the handmade frame opens, so the refusals that follow
  // come from the size and not from a badly built check.
  ASSERT_EQ(codec.open(name, noneFrame(name, inner(plain.size())), 1 << 20, out, error),
            FormatCode::kOk);
  EXPECT_EQ(codec.open(name, noneFrame(name, inner(plain.size() + 1)), 1 << 20, out, error),
            FormatCode::kDamaged);
  // 2^40 is past the bound of 2^20, so the code is kTooLarge; the size 50,001 above is within it
  // and fails for disagreeing with the payload.
  EXPECT_EQ(codec.open(name, noneFrame(name, inner(1ull << 40)), 1 << 20, out, error),
            FormatCode::kTooLarge);
  EXPECT_EQ(codec.open(name, noneFrame(name, "\x02\x00"), 1 << 20, out, error),
            FormatCode::kDamaged);  // an unknown kind
}

}  // namespace
}  // namespace zelkdb::cli::testing
