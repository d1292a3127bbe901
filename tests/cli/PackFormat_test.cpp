// Packs of format 2: objects read back from the index the writer made, in
// either kind of store; a changed or cut pack is refused with a code (never
// read as another pack), an index whose entries do not tile the objects is
// refused, and a failed write fails the pack.
#include <gtest/gtest.h>

#include <sodium.h>

#include <random>
#include <string>
#include <vector>

#include "format/BinaryCodec.h"
#include "format/ByteIO.h"
#include "format/PackFormat.h"

namespace zelkdb::cli::testing {
namespace {

using format::FormatCode;
using format::ObjectCodec;
using format::PackEntry;
using format::StoreKeys;

// Four letters carry 2 bits per byte, so longer results can shrink to about a quarter. The
// generator is taken by reference and moves on, so successive calls give different bytes.
std::string someBytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + rng() % 4);  // compressible
  return bytes;
}

// A pack of objects written with codec; objects receives their plaintexts.
std::string writePack(const StoreKeys& keys, ObjectCodec& codec, std::vector<std::string>& objects,
                      std::string& packName) {
  // The objects are only read here. Each is encoded under its name and added in turn, and their
  // order becomes the order of the index entries, which lets the tests match entries[i] with
  // objects[i].
  format::StringWriter out;
  format::PackWriter pack(out, codec);
  for (const std::string& plain : objects) {
    std::string frame;
    EXPECT_EQ(codec.encodeObject(keys.objectName(plain.data(), plain.size()), plain, frame),
              FormatCode::kOk);
    EXPECT_EQ(pack.add(keys.objectName(plain.data(), plain.size()), frame, plain.size()),
              FormatCode::kOk);
  }
  // finish has to come before the bytes are taken, as it completes the pack and sets packName. The
  // size the pack reports is compared while the writer still holds everything written.
  EXPECT_EQ(pack.finish(packName), FormatCode::kOk);
  EXPECT_EQ(pack.size(), out.bytes().size());
  return out.take();
}

// Keys for both kinds of store and six plaintexts that are the same on each run, thanks to the
// fixed seed. The master key is random, so sealed packs still differ between runs. The tests refer
// to objects by position: 3 is the one of 5,000 bytes and 4 the one of 70,000.
struct Fixture {
  StoreKeys encrypted, none;
  std::mt19937 rng{11};
  std::vector<std::string> objects;
  Fixture() {
    unsigned char master[format::kKeyBytes];
    randombytes_buf(master, sizeof master);
    EXPECT_EQ(encrypted.setMaster(master), FormatCode::kOk);
    for (std::size_t size : {0, 1, 100, 5000, 70000, 3}) objects.push_back(someBytes(rng, size));
  }
};

TEST(PackFormat, ObjectsReadBackThroughTheIndex) {
  Fixture f;
  for (const StoreKeys* keys : {&f.encrypted, &f.none}) {
    SCOPED_TRACE(keys->encrypted() ? "sealed" : "none");
    ObjectCodec codec(*keys, {});
    std::string packName;
    const std::string bytes = writePack(*keys, codec, f.objects, packName);
    unsigned char digest[32];
    // A pack's name is the hex of an unkeyed 32-byte digest of all its bytes, in an encrypted
    // store as well, so it can be checked without the keys.
    crypto_generichash(digest, 32, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    EXPECT_EQ(packName, format::toHex(std::string(reinterpret_cast<char*>(digest), 32)));

    format::StringReaderAt reader(bytes);
    std::vector<PackEntry> entries;
    std::string error;
    // ASSERT, since the loop below indexes objects by the position of each entry and needs both
    // lists to be equally long.
    ASSERT_EQ(format::readPackIndex(reader, codec, entries, error), FormatCode::kOk) << error;
    ASSERT_EQ(entries.size(), f.objects.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string& want = f.objects[i];
      EXPECT_EQ(entries[i].name, keys->objectName(want.data(), want.size()));
      EXPECT_EQ(entries[i].plainSize, want.size());
      std::string plain;
      ASSERT_EQ(format::readPackedObject(reader, entries[i], codec, plain, error), FormatCode::kOk)
          << error;
      EXPECT_EQ(plain, want);
    }
    // An empty pack is a pack too.
    std::vector<std::string> none;
    const std::string empty = writePack(*keys, codec, none, packName);
    format::StringReaderAt emptyReader(empty);
    // entries still holds the six of the previous pack, so finding it empty afterwards shows that
    // reading an index replaces what the vector held.
    EXPECT_EQ(format::readPackIndex(emptyReader, codec, entries, error), FormatCode::kOk) << error;
    EXPECT_TRUE(entries.empty());
  }
}

TEST(PackFormat, ADamagedOrCutPackIsRefused) {
  Fixture f;
  for (const StoreKeys* keys : {&f.encrypted, &f.none}) {
    SCOPED_TRACE(keys->encrypted() ? "sealed" : "none");
    ObjectCodec codec(*keys, {});
    std::string packName, error;
    const std::string bytes = writePack(*keys, codec, f.objects, packName);
    std::vector<PackEntry> entries;
    format::StringReaderAt whole(bytes);
    ASSERT_EQ(format::readPackIndex(whole, codec, entries, error), FormatCode::kOk);
    // The entries tile the objects from offset 0, so the end of the last one is where the index
    // starts.
    const std::uint64_t indexOffset = entries.back().offset + entries.back().length;
    // Any byte of the index or the footer changed.
    for (std::size_t at = indexOffset; at < bytes.size(); ++at) {
      std::string damaged = bytes;
      damaged[at] ^= 0x01;
      format::StringReaderAt reader(damaged);
      std::vector<PackEntry> got;
      error.clear();
      // Any refusal will do here. The flip may land in the sealed index, in its position or in the
      // closing tag, and these need not give the same code.
      const FormatCode code = format::readPackIndex(reader, codec, got, error);
      EXPECT_NE(code, FormatCode::kOk) << "byte " << at;
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(got.empty());
    }
    // Cut anywhere, or grown.
    for (std::size_t size = 0; size < bytes.size(); size += 13) {
      const std::string cut = bytes.substr(0, size);
      format::StringReaderAt reader(cut);
      EXPECT_NE(format::readPackIndex(reader, codec, entries, error), FormatCode::kOk) << size;
    }
    // A byte added in front leaves the end of the file as it was, but moves everything by one
    // against the recorded positions. It must be refused as damaged, not read one byte off.
    const std::string grown = "x" + bytes;
    format::StringReaderAt grownReader(grown);
    EXPECT_EQ(format::readPackIndex(grownReader, codec, entries, error), FormatCode::kDamaged);
    // A changed object: the index reads, that object does not.
    std::string damaged = bytes;
    // Read again from the intact pack, because the refused reads above were given the same vector
    // and its contents can no longer be relied on.
    ASSERT_EQ(format::readPackIndex(whole, codec, entries, error), FormatCode::kOk);
    // Only bytes inside the frame of object 3 change. Reading the index does not check the
    // objects, so it still succeeds; the damage shows when that object is read, and its neighbour
    // is unaffected.
    damaged[entries[3].offset + 10] ^= 0x40;
    format::StringReaderAt reader(damaged);
    ASSERT_EQ(format::readPackIndex(reader, codec, entries, error), FormatCode::kOk);
    std::string plain;
    EXPECT_EQ(format::readPackedObject(reader, entries[3], codec, plain, error), FormatCode::kDamaged);
    EXPECT_EQ(format::readPackedObject(reader, entries[4], codec, plain, error), FormatCode::kOk);
  }
}

TEST(PackFormat, AnotherFormatIsNamedAsSuch) {
  StoreKeys none;
  ObjectCodec codec(none, {});
  std::string bytes(100, '\0');
  // The tag is the last eight bytes, 92 to 99 here. Nothing before it forms a valid pack, so the
  // tag must be looked at first for the answer to be kUnsupported and not kDamaged.
  bytes.replace(bytes.size() - 8, 8, "zelkpak1");
  format::StringReaderAt reader(bytes);
  std::vector<PackEntry> entries;
  std::string error;
  EXPECT_EQ(format::readPackIndex(reader, codec, entries, error), FormatCode::kUnsupported);
}

// An index of entries given as (offset, length), over objects that end at 100.
std::string indexOf(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& spans,
                    std::uint64_t count, const std::string& tail = "") {
  // Written field by field, without encodePackIndex, so that wrong values can be put in. The count
  // is separate from the spans so that it can disagree with them, and tail adds stray bytes at the
  // end. Every entry has the same well-formed name and plain size 7, so the spans alone decide.
  std::string plain;
  format::BinaryWriter out(plain);
  out.varint(2);
  out.varint(count);
  for (const auto& [offset, length] : spans) {
    out.digest(std::string(64, 'c'));
    out.varint(offset);
    out.varint(length);
    out.varint(7);
  }
  return plain + tail;
}

TEST(PackFormat, IndexEntriesMustTileTheObjects) {
  // Each entry must start where the one before ended, and the last must end at 100. So {0, 40},
  // {40, 60} passes, as 40 + 60 = 100, while a second offset of 50 leaves a gap and 30 overlaps.
  // {0, 90}, {90, 10} tiles exactly and is refused only because 10 bytes cannot hold a frame. The
  // count of 2^40 must be refused from the bytes at hand, not by making room for that many
  // entries.
  const struct {
    const char* what;
    std::string plain;
    FormatCode code;
  } kCases[] = {
      {"two objects up to the index", indexOf({{0, 40}, {40, 60}}, 2), FormatCode::kOk},
      {"a gap", indexOf({{0, 40}, {50, 50}}, 2), FormatCode::kDamaged},
      {"an overlap", indexOf({{0, 40}, {30, 70}}, 2), FormatCode::kDamaged},
      {"past the index", indexOf({{0, 40}, {40, 61}}, 2), FormatCode::kDamaged},
      {"short of the index", indexOf({{0, 40}, {40, 59}}, 2), FormatCode::kDamaged},
      {"a frame too short to be one", indexOf({{0, 90}, {90, 10}}, 2), FormatCode::kDamaged},
      {"more objects counted than held", indexOf({{0, 100}}, 2), FormatCode::kDamaged},
      {"a count past what the bytes can hold", indexOf({}, 1ull << 40), FormatCode::kDamaged},
      {"bytes after the last entry", indexOf({{0, 100}}, 1, "x"), FormatCode::kDamaged},
      {"another version", std::string("\x03\x00", 2), FormatCode::kUnsupported},
      {"empty", "", FormatCode::kDamaged},
  };
  for (const auto& c : kCases) {
    std::vector<PackEntry> entries;
    std::string error;
    EXPECT_EQ(format::parsePackIndex(c.plain, 100, entries, error), c.code) << c.what;
    if (c.code == FormatCode::kOk) {
      // Encoding the parsed entries must give back the handwritten bytes, which ties the encoder
      // and the parser to the same layout.
      EXPECT_EQ(format::encodePackIndex(entries), c.plain);
    } else {
      EXPECT_TRUE(entries.empty()) << c.what;
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }
}

TEST(PackFormat, AFailedWriteFailsThePack) {
  StoreKeys none;
  ObjectCodec codec(none, {});
  const std::string plain(1000, 'z');
  const std::string name = none.objectName(plain.data(), plain.size());
  std::string frame, packName;
  ASSERT_EQ(codec.encodeObject(name, plain, frame), FormatCode::kOk);
  // The writer takes one frame and 10 bytes more, so the first add fits and the second runs out of
  // room partway.
  format::StringWriter out(static_cast<std::int64_t>(frame.size() + 10));
  format::PackWriter pack(out, codec);
  EXPECT_EQ(pack.add(name, frame, plain.size()), FormatCode::kOk);
  EXPECT_EQ(pack.add(name, frame, plain.size()), FormatCode::kWriteFailed);
  // The failure sticks: finish reports it too and gives no name, so a caller cannot store a partly
  // written pack as a finished one.
  EXPECT_EQ(pack.finish(packName), FormatCode::kWriteFailed);
  EXPECT_TRUE(packName.empty());
  // Arguments the format cannot hold.
  format::StringWriter other;
  format::PackWriter second(other, codec);
  // Refused arguments, unlike a failed write, leave the pack usable: finish still succeeds, with
  // no objects added. After finish even a valid object is refused.
  EXPECT_EQ(second.add("not a name", frame, plain.size()), FormatCode::kInvalidArgument);
  EXPECT_EQ(second.add(name, "", 0), FormatCode::kInvalidArgument);
  EXPECT_EQ(second.finish(packName), FormatCode::kOk);
  EXPECT_EQ(second.add(name, frame, plain.size()), FormatCode::kInvalidArgument);
}

TEST(PackFormat, APackHoldsABoundedNumberOfObjects) {
  StoreKeys none;
  ObjectCodec codec(none, {});
  // One empty object is added again and again, which keeps the frames tiny while the count climbs
  // to the limit. A pack accepts a repeated name.
  const std::string name = none.objectName("", 0);
  std::string frame, packName, error;
  ASSERT_EQ(codec.encodeObject(name, "", frame), FormatCode::kOk);
  format::StringWriter out;
  format::PackWriter pack(out, codec);
  for (std::size_t i = 0; i < format::kMaxPackEntries; ++i) {
    ASSERT_EQ(pack.add(name, frame, 0), FormatCode::kOk);
  }
  // One object too many is refused without spoiling the pack, which can still be finished with
  // those it already holds.
  EXPECT_EQ(pack.add(name, frame, 0), FormatCode::kTooLarge);
  ASSERT_EQ(pack.finish(packName), FormatCode::kOk);
  format::StringReaderAt reader(out.bytes());
  std::vector<PackEntry> entries;
  // The reader must accept a pack filled exactly to the writer's limit; a lower limit on its side
  // would make full packs unreadable.
  ASSERT_EQ(format::readPackIndex(reader, codec, entries, error), FormatCode::kOk) << error;
  EXPECT_EQ(entries.size(), format::kMaxPackEntries);
}

}  // namespace
}  // namespace zelkdb::cli::testing
