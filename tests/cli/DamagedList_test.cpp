// The list of damaged objects: a plaintext is read only when every line is
// an object name ended by "\n" (any order, as lists were written before),
// a list is written sorted and once per name, and the sealed form reads
// back under its own file name only, refusing damage with a message.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

#include "format/DamagedList.h"
#include "format/StoreKeys.h"

namespace zelkdb::cli::testing {
namespace {

using format::FormatCode;
using format::ObjectCodec;
using format::StoreKeys;

const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC = std::string(63, 'c') + "0";

TEST(DamagedList, APlaintextIsReadOnlyWhenEveryLineIsAnObjectName) {
  const struct {
    std::string plain;
    FormatCode code;
    std::vector<std::string> names;
    const char* why;
  } cases[] = {
      {"", FormatCode::kOk, {}, "empty: no name"},
      {kA + "\n", FormatCode::kOk, {kA}, "one name"},
      {kB + "\n" + kA + "\n" + kB + "\n", FormatCode::kOk, {kB, kA, kB}, "unsorted, twice"},
      {kA, FormatCode::kDamaged, {}, "no final newline"},
      {kA + "\n\n", FormatCode::kDamaged, {}, "an empty line"},
      {kA + "\r\n", FormatCode::kDamaged, {}, "a carriage return"},
      {kA.substr(1) + "\n", FormatCode::kDamaged, {}, "63 digits"},
      {std::string(64, 'A') + "\n", FormatCode::kDamaged, {}, "upper case"},
      {kA + "\n" + std::string(64, 'g') + "\n", FormatCode::kDamaged, {}, "not hex on line 2"},
      {std::string(64, '\0') + "\n", FormatCode::kDamaged, {}, "zero bytes"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names{"left over"};
    std::string error;
    EXPECT_EQ(format::decodeDamagedList(c.plain, names, error), c.code) << c.why;
    EXPECT_EQ(names, c.names) << c.why;
    EXPECT_EQ(error.empty(), c.code == FormatCode::kOk) << c.why << ": " << error;
  }
  EXPECT_EQ(format::encodeDamagedList({kC, kA, kC}), kA + "\n" + kC + "\n");
}

TEST(DamagedList, TheSealedListReadsBackUnderItsOwnNameOnly) {
  StoreKeys encrypted, none;
  unsigned char master[format::kKeyBytes];
  randombytes_buf(master, sizeof master);
  ASSERT_EQ(encrypted.setMaster(master), FormatCode::kOk);
  for (const StoreKeys* keys : {&encrypted, &none}) {
    SCOPED_TRACE(keys->encrypted() ? "sealed" : "none");
    ObjectCodec codec(*keys, {});
    format::StringWriter out;
    std::string error;
    ASSERT_EQ(format::writeDamagedList(out, codec, {kB, kA}, error), FormatCode::kOk) << error;
    std::vector<std::string> names;
    format::StringReaderAt in(out.bytes());
    ASSERT_EQ(format::readDamagedList(in, codec, names, error), FormatCode::kOk) << error;
    EXPECT_EQ(names, (std::vector<std::string>{kA, kB}));
    if (keys->encrypted()) {
      EXPECT_EQ(out.bytes().find(kA), std::string::npos);
    }

    // A byte changed, the list cut, or another file's frame in its place.
    std::string flipped = out.bytes();
    flipped[flipped.size() / 2] ^= 0x01;
    std::string other;
    ASSERT_EQ(codec.seal("versions/x/1", format::encodeDamagedList({kA}), other),
              FormatCode::kOk);
    for (const std::string& bad : {flipped, out.bytes().substr(0, out.bytes().size() - 1),
                                   std::string(), other}) {
      format::StringReaderAt damaged(bad);
      error.clear();
      names = {"left over"};
      EXPECT_NE(format::readDamagedList(damaged, codec, names, error), FormatCode::kOk);
      EXPECT_TRUE(names.empty());
      EXPECT_FALSE(error.empty());
    }
    // What the format cannot hold is not written.
    format::StringWriter refused;
    EXPECT_EQ(format::writeDamagedList(refused, codec, {kA, "not a name"}, error),
              FormatCode::kInvalidArgument);
    EXPECT_TRUE(refused.bytes().empty());
    format::StringWriter failing(0);
    EXPECT_EQ(format::writeDamagedList(failing, codec, {kA}, error), FormatCode::kWriteFailed);
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
