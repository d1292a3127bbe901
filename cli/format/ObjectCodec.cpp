/*
 * Frames a plaintext for storage and takes it apart again. On the way out the plaintext is
 * compressed if that pays, put behind a small header in inner_, then either encrypted or followed
 * by a check digest, depending on whether the store's keys encrypt. On the way in the tag or
 * digest is verified before the header is parsed or anything is decompressed. inner_, scratch_ and
 * the zstd contexts are reused by successive calls, so two calls on one codec must not overlap.
 */
#include "ObjectCodec.h"

#include <sodium.h>
#include <zstd.h>

#include "BinaryCodec.h"

namespace zelkdb::cli::format {
namespace {

// These values are stored in every frame; renumbering them would make existing objects unreadable.
constexpr std::uint8_t kKindRaw = 0;
constexpr std::uint8_t kKindZstd = 1;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kDefaultZstdLevel = 3;
// "auto" compresses samples of this size first when the object is larger
// than four of them, and stores it raw unless one of them shrinks.
constexpr std::size_t kSampleBytes = 16 * 1024;

// The header spells the overhead as plain numbers so that it need not include sodium.h; this ties
// them to the library's sizes.
static_assert(kSealedOverhead == kNonceBytes + kTagBytes);

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The check digest of an unencrypted frame.
void noneCheck(std::string_view ad, std::string_view inner, unsigned char* out) {
  // The length in front keeps the border between ad and inner part of the digest. Without it, ad
  // "ab" with inner "c" would hash like ad "a" with inner "bc".
  std::string length;
  BinaryWriter(length).varint(ad.size());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kNoneOverhead);
  crypto_generichash_update(&state, bytesOf(length), length.size());
  crypto_generichash_update(&state, bytesOf(ad), ad.size());
  crypto_generichash_update(&state, bytesOf(inner), inner.size());
  crypto_generichash_final(&state, out, kNoneOverhead);
}

}  // namespace

// Defined here so that the header does not need zstd.h. The free functions accept null.
struct ObjectCodec::Contexts {
  ZSTD_CCtx* compress = ZSTD_createCCtx();
  ZSTD_DCtx* decompress = ZSTD_createDCtx();
  ~Contexts() {
    ZSTD_freeCCtx(compress);
    ZSTD_freeDCtx(decompress);
  }
};

bool parseCompression(std::string_view text, Compression& compression, std::string& error) {
  compression = Compression();
  if (text == "auto") return true;
  if (text == "none") {
    compression.kind = Compression::Kind::kNone;
    return true;
  }
  compression.kind = Compression::Kind::kZstd;
  compression.level = kDefaultZstdLevel;
  if (text == "zstd") return true;
  // Six or seven characters leave one or two for the level after "zstd:".
  if (text.substr(0, 5) == "zstd:" && text.size() >= 6 && text.size() <= 7) {
    int level = 0;
    // A character that is no digit makes the level so negative that a digit after it cannot bring
    // it back: "zstd:x9" gives -1000, then -9991, and fails the range test.
    for (char c : text.substr(5)) level = (c >= '0' && c <= '9') ? level * 10 + (c - '0') : -1000;
    // The test for '0' refuses "zstd:05", so that each level has one spelling.
    if (level >= 1 && level <= kMaxZstdLevel && text[5] != '0') {
      compression.level = level;
      return true;
    }
  }
  // A refused text leaves the default, auto, and not a half-parsed zstd setting.
  compression = Compression();
  error = "--compression takes auto, none, zstd or zstd:LEVEL (LEVEL 1 to " +
          std::to_string(kMaxZstdLevel) + "), not \"" + std::string(text) + "\"";
  return false;
}

// The result can be parsed again to the same setting; a plain "zstd" comes back as "zstd:3".
std::string compressionText(const Compression& compression) {
  switch (compression.kind) {
    case Compression::Kind::kAuto: return "auto";
    case Compression::Kind::kNone: return "none";
    case Compression::Kind::kZstd: return "zstd:" + std::to_string(compression.level);
  }
  return "auto";
}

ObjectCodec::ObjectCodec(const StoreKeys& keys, Compression compression)
    : keys_(keys), compression_(compression), contexts_(std::make_unique<Contexts>()) {}

// Must stay in this file: unique_ptr can delete Contexts only where the type is complete.
ObjectCodec::~ObjectCodec() = default;

bool ObjectCodec::worthCompressing(std::string_view plain) {
  if (compression_.kind == Compression::Kind::kNone || plain.empty()) return false;
  // Up to 64 KiB, trying the whole object is cheap enough. True only means "try": buildInner still
  // keeps the raw bytes if the result is no smaller.
  if (compression_.kind == Compression::Kind::kZstd || plain.size() <= 4 * kSampleBytes) {
    return true;
  }
  // Three samples (start, middle, end): compressing is worth it when one of
  // them shrinks by 1/32 at least.
  scratch_.resize(ZSTD_compressBound(kSampleBytes));
  // Above 64 KiB the three samples stay in bounds and do not overlap: for 100 KiB they start at 0,
  // 50 and 84 KiB.
  const std::size_t spots[] = {0, plain.size() / 2, plain.size() - kSampleBytes};
  for (std::size_t at : spots) {
    const std::size_t size = ZSTD_compressCCtx(contexts_->compress, scratch_.data(),
                                               scratch_.size(), plain.data() + at, kSampleBytes,
                                               kAutoZstdLevel);
    // A sample of 16384 bytes must come out below 15872. An error from zstd counts as not
    // shrinking.
    if (!ZSTD_isError(size) && size < kSampleBytes - kSampleBytes / 32) return true;
  }
  return false;
}

FormatCode ObjectCodec::buildInner(std::string_view plain) {
  if (plain.size() > kMaxObjectPlainBytes) return FormatCode::kTooLarge;
  inner_.clear();
  BinaryWriter header(inner_);
  std::size_t packed = 0;
  if (worthCompressing(plain)) {
    const int level = compression_.kind == Compression::Kind::kZstd ? compression_.level
                                                                     : kAutoZstdLevel;
    // With an output buffer of ZSTD_compressBound bytes, zstd cannot run out of room. The samples'
    // output in scratch_ is no longer needed and is overwritten.
    scratch_.resize(ZSTD_compressBound(plain.size()));
    packed = ZSTD_compressCCtx(contexts_->compress, scratch_.data(), scratch_.size(), plain.data(),
                               plain.size(), level);
    // A failed compression is not an error for the caller; zero selects the raw form below.
    if (ZSTD_isError(packed)) packed = 0;
  }
  // A tie goes to raw, so the payload is never longer than the plaintext.
  const bool compressed = packed > 0 && packed < plain.size();
  header.byte(compressed ? kKindZstd : kKindRaw);
  header.varint(plain.size());
  if (compressed) inner_.append(scratch_.data(), packed);
  else inner_.append(plain);
  return FormatCode::kOk;
}

// plain is copied into inner_ before out changes, but ad is read afterwards, so ad must not point
// into out.
FormatCode ObjectCodec::seal(std::string_view ad, std::string_view plain, std::string& out) {
  if (FormatCode code = buildInner(plain); code != FormatCode::kOk) return code;
  if (!keys_.encrypted()) {
    out.assign(inner_);
    out.resize(inner_.size() + kNoneOverhead);
    noneCheck(ad, inner_, reinterpret_cast<unsigned char*>(out.data() + inner_.size()));
    return FormatCode::kOk;
  }
  out.resize(kNonceBytes + inner_.size() + kTagBytes);
  // Taken after the resize, which may move the buffer.
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // A fresh random nonce for each frame, so sealing the same plaintext twice gives different
  // bytes. 24 bytes are long enough to pick at random without keeping a counter.
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long sealedSize = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &sealedSize, bytesOf(inner_),
                                                 inner_.size(), bytesOf(ad), ad.size(), nullptr,
                                                 nonce, keys_.objectKey()) != 0) {
    return FormatCode::kCryptoFailed;
  }
  return FormatCode::kOk;
}

// Parses inner bytes that open() has already verified. The checks here still matter, because the
// sizes steer allocation and decompression.
FormatCode ObjectCodec::readInner(std::string_view inner, std::size_t maxPlain,
                                  std::string& plain, std::string& error) {
  BinaryReader in(inner);
  std::uint8_t kind = 0;
  std::uint64_t size = 0;
  if (!in.byte(kind) || !in.varint(size) || (kind != kKindRaw && kind != kKindZstd)) {
    error = "the object's header is damaged";
    return FormatCode::kDamaged;
  }
  // Has to come before the resize below, so that a claimed size cannot allocate more than the
  // caller's bound.
  if (size > maxPlain) {
    error = "the object claims " + std::to_string(size) + " bytes, more than its bound";
    return FormatCode::kTooLarge;
  }
  // What the reader has not consumed is the payload: of 10 inner bytes with a 2-byte header, 8
  // remain and the payload starts at 2.
  const std::string_view payload = inner.substr(inner.size() - in.remaining());
  if (kind == kKindRaw) {
    if (payload.size() != size) {
      error = "the object's size does not match its bytes";
      return FormatCode::kDamaged;
    }
    plain.assign(payload);
    return FormatCode::kOk;
  }
  // The size in zstd's own header must agree with ours, and one zstd frame must fill the payload,
  // which refuses trailing bytes. zstd reports unknown sizes and errors as huge values, which
  // cannot match either.
  if (ZSTD_getFrameContentSize(payload.data(), payload.size()) != size ||
      ZSTD_findFrameCompressedSize(payload.data(), payload.size()) != payload.size()) {
    error = "the object's compressed bytes are damaged";
    return FormatCode::kDamaged;
  }
  plain.resize(static_cast<std::size_t>(size));
  const std::size_t got = ZSTD_decompressDCtx(contexts_->decompress, plain.data(), plain.size(),
                                              payload.data(), payload.size());
  if (ZSTD_isError(got) || got != size) {
    plain.clear();
    error = "the object's compressed bytes are damaged";
    return FormatCode::kDamaged;
  }
  return FormatCode::kOk;
}

FormatCode ObjectCodec::open(std::string_view ad, std::string_view frame, std::size_t maxPlain,
                             std::string& plain, std::string& error) {
  plain.clear();
  if (maxPlain > kMaxObjectPlainBytes) maxPlain = kMaxObjectPlainBytes;
  const std::size_t overhead = keys_.encrypted() ? kSealedOverhead : kNoneOverhead;
  // The 2 are the kind and at least one byte of size, so the least is 42 bytes sealed and 18
  // unencrypted. The subtractions below rely on this to not wrap around.
  if (frame.size() < overhead + 2) {
    error = "the object is too short to be one";
    return FormatCode::kDamaged;
  }
  if (!keys_.encrypted()) {
    const std::string_view inner = frame.substr(0, frame.size() - kNoneOverhead);
    unsigned char check[kNoneOverhead];
    noneCheck(ad, inner, check);
    if (sodium_memcmp(check, frame.data() + inner.size(), kNoneOverhead) != 0) {
      error = "the object fails its check digest";
      return FormatCode::kDamaged;
    }
    return readInner(inner, maxPlain, plain, error);
  }
  inner_.resize(frame.size() - overhead);
  const auto* nonce = bytesOf(frame);
  // A changed nonce, ciphertext, tag or ad, or another key, all fail here in the same way, so the
  // message cannot say which it was.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(inner_.data()), nullptr, nullptr, nonce + kNonceBytes,
          frame.size() - kNonceBytes, bytesOf(ad), ad.size(), nonce, keys_.objectKey()) != 0) {
    error = "the object fails its authentication (damaged, or not the object of its name)";
    return FormatCode::kDamaged;
  }
  return readInner(inner_, maxPlain, plain, error);
}

FormatCode ObjectCodec::encodeObject(std::string_view name, std::string_view plain,
                                     std::string& out) {
  return seal(name, plain, out);
}

FormatCode ObjectCodec::decodeObject(std::string_view name, std::string_view frame,
                                     std::string& plain, std::string& error) {
  FormatCode code = open(name, frame, kMaxObjectPlainBytes, plain, error);
  // The check digest has no key and covers only the name given as ad, so the plaintext is hashed
  // again to tie the content to its name. With encryption the keyed tag already binds the two.
  if (code == FormatCode::kOk && !keys_.encrypted() && keys_.objectName(plain.data(), plain.size()) != name) {
    plain.clear();
    error = "the object's bytes do not match its name";
    code = FormatCode::kDamaged;
  }
  return code;
}

}  // namespace zelkdb::cli::format
