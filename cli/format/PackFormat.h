// Packs of format 2: many objects in one file.
//
//   frame of object 1 | frame of object 2 | ... | index frame | footer
//
// Each object's frame is the ObjectCodec frame it would have on its own.
// The index is one frame (sealed like an object, under the associated data
// kPackIndexContext) of: format version (varint), number of objects
// (varint), then per object its 32-byte name, offset, length of its frame
// and plaintext size (varints). The objects lie one after another from
// offset 0 to the index, in the index's order. The footer, kPackFooterBytes
// long: index offset and index length (8-byte little-endian), the
// BLAKE2b-256 of the index frame, and the magic "zelkpak2". A pack is named
// by the BLAKE2b-256 of its whole file.
//
// The reader refuses a pack whose footer, index or entries do not hold, with
// a code and a message; what it allocates is bounded by the pack's size and
// the format's bounds.
#ifndef ZELKDB_CLI_FORMAT_PACKFORMAT_H_
#define ZELKDB_CLI_FORMAT_PACKFORMAT_H_

#include <sodium.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ByteIO.h"
#include "FormatStatus.h"
#include "ObjectCodec.h"

namespace zelkdb::cli::format {

constexpr std::size_t kPackFooterBytes = 8 + 8 + 32 + 8;
constexpr const char* kPackIndexContext = "zelkdb pack index 2";
// The largest frame of one object (its plaintext bound, raw, framed).
constexpr std::uint64_t kMaxObjectFrameBytes = kMaxObjectPlainBytes + 64;
// The most objects of one pack (their index stays within an object's bound).
constexpr std::size_t kMaxPackEntries = 262144;

struct PackEntry {
  std::string name;  // 64 hex digits
  std::uint64_t offset = 0;
  std::uint64_t length = 0;     // of the frame
  std::uint64_t plainSize = 0;  // of the object's plaintext
};

// Writes a pack over out, object by object. Neither out nor codec is owned;
// both outlive the writer.
class PackWriter {
 public:
  PackWriter(Writer& out, ObjectCodec& codec);
  PackWriter(const PackWriter&) = delete;
  PackWriter& operator=(const PackWriter&) = delete;

  // Appends an object's frame: kOk, kInvalidArgument (a name that is not
  // 64 hex digits, a frame past its bound, a finished writer), kTooLarge
  // when the pack holds kMaxPackEntries objects already (finish it and
  // start another), or kWriteFailed (the writer is then failed for good).
  [[nodiscard]] FormatCode add(std::string_view name, std::string_view frame,
                               std::uint64_t plainSize);
  // Writes the index and the footer; packName receives the pack's name.
  [[nodiscard]] FormatCode finish(std::string& packName);

  std::uint64_t size() const { return size_; }
  const std::vector<PackEntry>& entries() const { return entries_; }

 private:
  FormatCode write(std::string_view bytes);

  Writer& out_;
  ObjectCodec& codec_;
  crypto_generichash_state digest_;
  std::vector<PackEntry> entries_;
  std::uint64_t size_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

// The plaintext of an index, and its reader (indexOffset: where the objects
// end). The reader checks every entry against the offsets before it.
std::string encodePackIndex(const std::vector<PackEntry>& entries);
[[nodiscard]] FormatCode parsePackIndex(std::string_view plain, std::uint64_t indexOffset,
                                        std::vector<PackEntry>& entries, std::string& error);

// Reads the footer and the index of a pack: kOk, kUnsupported (a pack of
// another format), kDamaged or kTooLarge with a message, kReadFailed.
[[nodiscard]] FormatCode readPackIndex(ReaderAt& pack, ObjectCodec& codec,
                                       std::vector<PackEntry>& entries, std::string& error);
// Reads and decodes one object of a pack, an entry of its index.
[[nodiscard]] FormatCode readPackedObject(ReaderAt& pack, const PackEntry& entry,
                                          ObjectCodec& codec, std::string& plain,
                                          std::string& error);

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_PACKFORMAT_H_
