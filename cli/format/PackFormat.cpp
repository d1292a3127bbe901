/*
 * Writes and reads packs: object frames back to back from offset 0, then a sealed index of them,
 * then a fixed-size footer that locates the index. PackWriter sends every byte through one write()
 * that also keeps the running size and digest; add() is called per object, and finish() once at
 * the end, where the digest of the whole pack becomes its name. Reading goes backwards, from
 * footer to index frame to entries, and each step is checked against the pack's size before the
 * next uses it. A single object is then fetched through its entry alone.
 */
#include "PackFormat.h"

#include <algorithm>
#include <string>

#include "BinaryCodec.h"

namespace zelkdb::cli::format {
namespace {

constexpr std::uint64_t kIndexVersion = 2;
// The last character is the format's version; the prefix without it recognises packs of other
// versions.
constexpr std::string_view kMagic = "zelkpak2";
constexpr std::string_view kMagicPrefix = "zelkpak";
// The smallest frame of an object, and the smallest index entry.
constexpr std::uint64_t kMinFrameBytes = kNoneOverhead + 2;
// A digest and three varints of at least one byte each.
constexpr std::uint64_t kMinEntryBytes = kDigestBytes + 3;
// The index frame's bound: every entry of a pack of the largest count.
constexpr std::uint64_t kMaxIndexPlainBytes = kMaxObjectPlainBytes;
constexpr std::uint64_t kMaxIndexFrameBytes = kMaxIndexPlainBytes + 64;

// Returns the raw digest bytes, not hex, as the footer stores them.
std::string digestOf(std::string_view bytes) {
  unsigned char digest[kDigestBytes];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

FormatCode readFailed(unsigned int code, std::string& error) {
  error = "the pack could not be read (error " + std::to_string(code) + ")";
  return FormatCode::kReadFailed;
}

// The footer's fields, checked against the pack's size.
FormatCode readFooter(ReaderAt& pack, std::uint64_t& indexOffset, std::uint64_t& indexLength,
                      std::string& indexDigest, std::string& error) {
  const std::uint64_t size = pack.size();
  std::string footer;
  // Also keeps size - kPackFooterBytes from wrapping around.
  if (size < kPackFooterBytes) {
    error = "the pack is shorter than its footer";
    return FormatCode::kDamaged;
  }
  if (unsigned int code = pack.readAt(size - kPackFooterBytes, kPackFooterBytes, footer)) {
    return readFailed(code, error);
  }
  BinaryReader in(footer);
  // If a field before it cannot be read, the chain below stops and magic stays empty, so the magic
  // test catches that too.
  std::string_view digest, magic;
  (void)(in.fixed64(indexOffset) && in.fixed64(indexLength) && in.raw(kDigestBytes, digest) &&
         in.raw(kMagic.size(), magic));
  if (magic != kMagic) {
    // "zelkpak3" would be reported as unsupported, anything without the prefix as damaged.
    const bool otherVersion = magic.substr(0, kMagicPrefix.size()) == kMagicPrefix;
    error = otherVersion ? "the pack is of another format" : "the pack has no pack footer";
    return otherVersion ? FormatCode::kUnsupported : FormatCode::kDamaged;
  }
  indexDigest.assign(digest);
  // The index must fill exactly the gap between the objects and the footer: with 1000 bytes before
  // the footer and an offset of 900, only a length of 100 passes. The offset is tested first so
  // that the subtraction cannot wrap around.
  if (indexLength > kMaxIndexFrameBytes || indexOffset > size - kPackFooterBytes ||
      indexLength != size - kPackFooterBytes - indexOffset) {
    error = "the pack's footer does not match its size";
    return indexLength > kMaxIndexFrameBytes ? FormatCode::kTooLarge : FormatCode::kDamaged;
  }
  return FormatCode::kOk;
}

}  // namespace

PackWriter::PackWriter(Writer& out, ObjectCodec& codec) : out_(out), codec_(codec) {
  crypto_generichash_init(&digest_, nullptr, 0, kDigestBytes);
}

FormatCode PackWriter::write(std::string_view bytes) {
  // A failure is final. Part of the bytes may have reached out_, so size_ and digest_ would no
  // longer describe what was written.
  if (failed_) return FormatCode::kWriteFailed;
  if (out_.write(bytes.data(), bytes.size()) != 0) {
    failed_ = true;
    return FormatCode::kWriteFailed;
  }
  crypto_generichash_update(&digest_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
  size_ += bytes.size();
  return FormatCode::kOk;
}

FormatCode PackWriter::add(std::string_view name, std::string_view frame,
                           std::uint64_t plainSize) {
  if (finished_ || !isDigestHex(name) || frame.size() < kMinFrameBytes ||
      frame.size() > kMaxObjectFrameBytes || plainSize > kMaxObjectPlainBytes) {
    return FormatCode::kInvalidArgument;
  }
  if (entries_.size() >= kMaxPackEntries) return FormatCode::kTooLarge;
  // Taken before write(), which advances size_ past the frame.
  const std::uint64_t offset = size_;
  if (FormatCode code = write(frame); code != FormatCode::kOk) return code;
  // Recorded only after the write succeeded, so the index never lists a frame that failed.
  entries_.push_back({std::string(name), offset, frame.size(), plainSize});
  return FormatCode::kOk;
}

FormatCode PackWriter::finish(std::string& packName) {
  if (finished_) return FormatCode::kInvalidArgument;
  // Set before the steps that can fail: a failed finish() cannot be repeated, and add() is refused
  // from here on.
  finished_ = true;
  const std::string plain = encodePackIndex(entries_);
  if (plain.size() > kMaxIndexPlainBytes) return FormatCode::kTooLarge;
  std::string frame;
  if (FormatCode code = codec_.seal(kPackIndexContext, plain, frame); code != FormatCode::kOk) {
    return code;
  }
  std::string footer;
  BinaryWriter out(footer);
  // size_ is still the end of the objects here, which is the index's offset; after frames of 100
  // and 200 bytes it is 300. The footer must therefore be built before the index frame is written.
  out.fixed64(size_);
  out.fixed64(frame.size());
  // The digest is of the sealed frame, so a reader can check it before opening the frame.
  out.raw(digestOf(frame));
  out.raw(kMagic);
  if (FormatCode code = write(frame); code != FormatCode::kOk) return code;
  if (FormatCode code = write(footer); code != FormatCode::kOk) return code;
  unsigned char digest[kDigestBytes];
  // Covers the objects, the index frame and the footer, so the name depends on every byte of the
  // pack.
  crypto_generichash_final(&digest_, digest, sizeof digest);
  packName = toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  return FormatCode::kOk;
}

// Keeps the order in which objects were added. parsePackIndex depends on it, since each offset
// must continue where the previous frame ended.
std::string encodePackIndex(const std::vector<PackEntry>& entries) {
  std::string plain;
  BinaryWriter out(plain);
  out.varint(kIndexVersion);
  out.varint(entries.size());
  for (const PackEntry& e : entries) {
    out.digest(e.name);
    out.varint(e.offset);
    out.varint(e.length);
    out.varint(e.plainSize);
  }
  return plain;
}

FormatCode parsePackIndex(std::string_view plain, std::uint64_t indexOffset,
                          std::vector<PackEntry>& entries, std::string& error) {
  entries.clear();
  BinaryReader in(plain);
  std::uint64_t version = 0, count = 0;
  if (!in.varint(version) || version != kIndexVersion) {
    error = "the pack index is of another version";
    // A version that was read but differs is unsupported; one that could not be read is damage.
    return in.ok() ? FormatCode::kUnsupported : FormatCode::kDamaged;
  }
  // The count is also limited by the bytes left, so a false count cannot make the reserve below
  // large. With 32-byte digests an entry takes at least 35 bytes, and 70 remaining bytes allow 2
  // entries.
  if (!in.varint(count, std::min<std::uint64_t>(kMaxPackEntries, in.remaining() / kMinEntryBytes))) {
    error = "the pack index's count of objects does not match its size";
    return FormatCode::kDamaged;
  }
  entries.reserve(static_cast<std::size_t>(count));
  // Where the next frame must start. It never passes indexOffset, so indexOffset - end below
  // cannot wrap around.
  std::uint64_t end = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    PackEntry e;
    // Frames must follow one another without gaps or overlaps: after an entry at 0 of length 100,
    // only offset 100 is accepted.
    if (!in.digest(e.name) || !in.varint(e.offset) || !in.varint(e.length, kMaxObjectFrameBytes) ||
        !in.varint(e.plainSize, kMaxObjectPlainBytes) || e.offset != end ||
        e.length < kMinFrameBytes || e.length > indexOffset - end) {
      entries.clear();
      error = "entry " + std::to_string(i) + " of the pack index is damaged";
      return FormatCode::kDamaged;
    }
    end += e.length;
    entries.push_back(std::move(e));
  }
  // Refuses bytes left after the last entry and a gap between the last object and the index. An
  // empty pack passes with no entries and indexOffset 0.
  if (!in.atEnd() || end != indexOffset) {
    entries.clear();
    error = "the pack index does not cover the pack's objects";
    return FormatCode::kDamaged;
  }
  return FormatCode::kOk;
}

FormatCode readPackIndex(ReaderAt& pack, ObjectCodec& codec, std::vector<PackEntry>& entries,
                         std::string& error) {
  entries.clear();
  std::uint64_t indexOffset = 0, indexLength = 0;
  std::string indexDigest, frame, plain;
  if (FormatCode code = readFooter(pack, indexOffset, indexLength, indexDigest, error);
      code != FormatCode::kOk) {
    return code;
  }
  // readFooter has bounded indexLength, so the cast and the read's size are fine.
  if (unsigned int code = pack.readAt(indexOffset, static_cast<std::size_t>(indexLength), frame)) {
    return readFailed(code, error);
  }
  if (digestOf(frame) != indexDigest) {
    error = "the pack index fails its digest";
    return FormatCode::kDamaged;
  }
  if (FormatCode code = codec.open(kPackIndexContext, frame, kMaxIndexPlainBytes, plain, error);
      code != FormatCode::kOk) {
    error = "the pack index: " + error;
    return code;
  }
  return parsePackIndex(plain, indexOffset, entries, error);
}

FormatCode readPackedObject(ReaderAt& pack, const PackEntry& entry, ObjectCodec& codec,
                            std::string& plain, std::string& error) {
  std::string frame;
  plain.clear();
  // The entry comes from the caller, so its length is bounded again before it sizes a read.
  if (entry.length > kMaxObjectFrameBytes) {
    error = "the object's entry is larger than an object can be";
    return FormatCode::kTooLarge;
  }
  if (unsigned int code = pack.readAt(entry.offset, static_cast<std::size_t>(entry.length), frame)) {
    return readFailed(code, error);
  }
  FormatCode code = codec.decodeObject(entry.name, frame, plain, error);
  // decodeObject verifies the frame itself; this also holds the index to the size it recorded.
  if (code == FormatCode::kOk && plain.size() != entry.plainSize) {
    plain.clear();
    error = "the object's size differs from the pack index";
    code = FormatCode::kDamaged;
  }
  return code;
}

}  // namespace zelkdb::cli::format
