// How an object's bytes are framed in DEST.
//
//   inner  = kind (1 byte: 0 raw, 1 zstd) | plaintext size (varint) | payload
//   sealed = nonce (24 bytes) | XChaCha20-Poly1305(inner, associated data)
//   none   = inner | BLAKE2b-128(length of the associated data (varint),
//            the associated data, inner)
//
// The associated data of an object is its name (64 hex digits), so that a
// blob put under another name fails its tag; a pack index or a version
// record uses a fixed text of its own. Each object is compressed on its own
// with zstd and kept raw when that does not shrink it. Decoding checks the
// tag (or, unencrypted, the check digest and the object's name against the
// digest of its plaintext), and decompresses into exactly the plaintext
// size the frame records, which is bounded: damaged or hostile bytes cost
// no more memory than the bound.
#ifndef ZELKDB_CLI_FORMAT_OBJECTCODEC_H_
#define ZELKDB_CLI_FORMAT_OBJECTCODEC_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "FormatStatus.h"
#include "StoreKeys.h"

namespace zelkdb::cli::format {

// The largest plaintext of one object (a chunk, a catalog object, a pack
// index, a version record).
constexpr std::size_t kMaxObjectPlainBytes = std::size_t{16} << 20;
// What a frame adds to its inner bytes.
constexpr std::size_t kSealedOverhead = 24 + 16;
constexpr std::size_t kNoneOverhead = 16;

struct Compression {
  enum class Kind { kAuto, kNone, kZstd };
  Kind kind = Kind::kAuto;
  int level = 0;  // kZstd only
};

// zstd's level for "auto": fast, and data that a sample shows to be
// incompressible is not compressed at all.
constexpr int kAutoZstdLevel = 1;
constexpr int kMaxZstdLevel = 19;

// Parses "auto", "none", "zstd" (level 3) or "zstd:LEVEL" (1 to 19); false
// with a message for anything else.
[[nodiscard]] bool parseCompression(std::string_view text, Compression& compression,
                                    std::string& error);
std::string compressionText(const Compression& compression);

// Encodes and decodes frames with one store's keys. Holds zstd contexts for
// reuse: one codec per thread.
class ObjectCodec {
 public:
  // keys: not owned, must outlive the codec.
  ObjectCodec(const StoreKeys& keys, Compression compression);
  ~ObjectCodec();
  ObjectCodec(const ObjectCodec&) = delete;
  ObjectCodec& operator=(const ObjectCodec&) = delete;

  // The frame of an object named name (keys.objectName of plain): kOk, or
  // kTooLarge past kMaxObjectPlainBytes, or kCryptoFailed.
  [[nodiscard]] FormatCode encodeObject(std::string_view name, std::string_view plain,
                                        std::string& out);
  // The plaintext of an object's frame: kOk, or kDamaged with a message
  // (tag, check digest, name, framing, size).
  [[nodiscard]] FormatCode decodeObject(std::string_view name, std::string_view frame,
                                        std::string& plain, std::string& error);
  // The same framing under any associated data, with a bound of the
  // plaintext size on decode (at most kMaxObjectPlainBytes).
  [[nodiscard]] FormatCode seal(std::string_view ad, std::string_view plain, std::string& out);
  [[nodiscard]] FormatCode open(std::string_view ad, std::string_view frame, std::size_t maxPlain,
                                std::string& plain, std::string& error);

 private:
  struct Contexts;
  // The inner bytes of plain into inner_.
  FormatCode buildInner(std::string_view plain);
  bool worthCompressing(std::string_view plain);
  FormatCode readInner(std::string_view inner, std::size_t maxPlain, std::string& plain,
                       std::string& error);

  const StoreKeys& keys_;
  Compression compression_;
  std::unique_ptr<Contexts> contexts_;
  std::string inner_;
  std::string scratch_;
};

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_OBJECTCODEC_H_
