/*
 * Creates, reads and rewraps the key file of a store and turns its master key into the subkeys
 * that StoreKeys holds. createKeys goes from a random master through wrapMaster to the file's
 * text; openKeys goes back through parseKeyFile and unwrapMaster, and for an encrypted store both
 * end in setMaster. changePassphrase joins the unwrapping and wrapping halves without touching a
 * StoreKeys. headerText ties them together: its output is both the start of the file and the
 * associated data of the wrap, so writer and reader must build it byte for byte alike.
 */
#include "StoreKeys.h"

#include <sodium.h>

#include <limits>

#include "BinaryCodec.h"

namespace zelkdb::cli::format {
namespace {

constexpr const char* kMagicLine = "zelkdb store key 1";
constexpr std::string_view kMagicPrefix = "zelkdb store key ";
constexpr const char* kKdfName = "argon2id13";
constexpr std::size_t kMaxKeyFileBytes = 4096;
// Upper bounds on the Argon2id work. The limits read from a key file are spent before the wrap's
// tag can be checked, so parsing has to cap them first; the memory cap is 2^31 bytes, 2 GiB.
constexpr std::uint64_t kMaxOpslimit = 256;
constexpr std::size_t kMaxMemlimit = std::size_t{1} << 31;
// The context of crypto_kdf_derive_from_key, and the subkey ids.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "zelkstor";
// Distinct ids make the three subkeys independent of one another. Ids and context are part of the
// store format: with another value the same master key yields other subkeys, and existing objects
// no longer open or match their names.
constexpr std::uint64_t kObjectKeyId = 1;
constexpr std::uint64_t kNameKeyId = 2;
constexpr std::uint64_t kChunkerSeedId = 3;
// 32 key bytes plus the 16-byte tag: 48 bytes, written as 96 hex digits.
constexpr std::size_t kWrappedBytes = kKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;

static_assert(crypto_kdf_KEYBYTES == kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);

// Zeroes a secret buffer when it goes out of scope.
class Wiper {
 public:
  // Does not own the buffer. Declare it right after the buffer, so that it is destroyed first and
  // covers the early returns too.
  Wiper(void* data, std::size_t size) : data_(data), size_(size) {}
  ~Wiper() { sodium_memzero(data_, size_); }
  Wiper(const Wiper&) = delete;
  Wiper& operator=(const Wiper&) = delete;

 private:
  void* data_;
  std::size_t size_;
};

// The lines before the wrapped key: the associated data of the wrap, so that
// a changed limit, salt or mode cannot pass as the same file.
std::string headerText(const KeyFile& file) {
  std::string text = std::string(kMagicLine) + "\n";
  text += std::string("encryption: ") + encryptionModeName(file.mode) + "\n";
  // Mode "none" ends here: with no wrapped key there are no derivation fields to state.
  if (file.mode == EncryptionMode::kNone) return text;
  text += std::string("kdf: ") + kKdfName + "\n";
  text += "opslimit: " + std::to_string(file.limits.opslimit) + "\n";
  text += "memlimit: " + std::to_string(file.limits.memlimit) + "\n";
  text += "salt: " + toHex(file.salt) + "\n";
  text += "nonce: " + toHex(file.nonce) + "\n";
  return text;
}

// Unkeyed, so it tells a damaged file from a wrong passphrase before any key derivation;
// authenticity comes from the wrap's tag.
std::string checkDigest(std::string_view text) {
  unsigned char digest[kDigestBytes];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  return toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Reads the line "<key>: <value>\n" at the front of rest.
bool takeField(std::string_view& rest, std::string_view key, std::string_view& value) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view line = rest.substr(0, end);
  // The 2 is for ": ", so an empty value still passes. rest moves only on success, and value stays
  // a view into the caller's text.
  if (line.size() < key.size() + 2 || line.substr(0, key.size()) != key ||
      line.substr(key.size(), 2) != ": ") {
    return false;
  }
  value = line.substr(key.size() + 2);
  rest.remove_prefix(end + 1);
  return true;
}

// A decimal number without sign, spaces or leading zeros.
bool parseDecimal(std::string_view text, std::uint64_t& value) {
  value = 0;
  // 20 digits is the length of 2^64 - 1. Refusing leading zeros leaves one spelling per number, so
  // headerText rebuilds the line exactly as it was read.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. After
    // 1844674407370955161 a digit 5 still fits (the largest value), while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool parseHexField(std::string_view& rest, std::string_view key, std::size_t size,
                   std::string& bytes) {
  std::string_view value;
  if (!takeField(rest, key, value) || value.size() != 2 * size) return false;
  // Uppercase digits are refused, so the same bytes have one accepted spelling.
  for (char c : value) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return fromHex(value, bytes);
}

// Takes the lines in the order headerText and keyFileText write them; a missing or swapped line
// fails at the first takeField that meets it.
bool parseKdfFields(std::string_view& rest, KeyFile& file) {
  std::string_view value;
  std::uint64_t memlimit = 0;
  if (!takeField(rest, "kdf", value) || value != kKdfName) return false;
  if (!takeField(rest, "opslimit", value) || !parseDecimal(value, file.limits.opslimit)) {
    return false;
  }
  // Compared as 64 bits before the cast below, which could otherwise cut a large value down to an
  // allowed one where size_t is narrower.
  if (!takeField(rest, "memlimit", value) || !parseDecimal(value, memlimit) ||
      memlimit > kMaxMemlimit) {
    return false;
  }
  file.limits.memlimit = static_cast<std::size_t>(memlimit);
  // The && chain is also the reading order, since each parseHexField consumes its line from rest.
  return kdfLimitsAllowed(file.limits) &&
         parseHexField(rest, "salt", crypto_pwhash_SALTBYTES, file.salt) &&
         parseHexField(rest, "nonce", crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, file.nonce) &&
         parseHexField(rest, "wrapped-key", kWrappedBytes, file.wrappedKey);
}

// The key that wraps the master key, from the passphrase.
FormatCode deriveWrapKey(const KeyFile& file, std::string_view passphrase, unsigned char* key) {
  // Reads crypto_pwhash_SALTBYTES bytes of salt whatever the string's size, so file.salt must
  // already have that length; wrapMaster and parseKdfFields see to it. The usual cause of failure
  // is that memlimit bytes cannot be allocated.
  if (crypto_pwhash(key, kKeyBytes, passphrase.data(), passphrase.size(),
                    reinterpret_cast<const unsigned char*>(file.salt.data()),
                    file.limits.opslimit, file.limits.memlimit,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return FormatCode::kCryptoFailed;
  }
  return FormatCode::kOk;
}

// Fills a new salt and nonce and wraps master with passphrase.
FormatCode wrapMaster(const unsigned char* master, std::string_view passphrase,
                      const KdfLimits& limits, KeyFile& file) {
  // Mode, limits, salt and nonce must all be final before headerText runs below, because the tag
  // covers them. Changing one afterwards would make the key impossible to unwrap.
  file.mode = EncryptionMode::kXChaCha20Poly1305;
  file.limits = limits;
  file.salt.assign(crypto_pwhash_SALTBYTES, '\0');
  file.nonce.assign(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, '\0');
  randombytes_buf(file.salt.data(), file.salt.size());
  randombytes_buf(file.nonce.data(), file.nonce.size());
  unsigned char wrapKey[kKeyBytes];
  Wiper wipe(wrapKey, sizeof wrapKey);
  if (FormatCode code = deriveWrapKey(file, passphrase, wrapKey); code != FormatCode::kOk) {
    return code;
  }
  const std::string ad = headerText(file);
  file.wrappedKey.assign(kWrappedBytes, '\0');
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(file.wrappedKey.data()), nullptr, master, kKeyBytes,
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr,
      reinterpret_cast<const unsigned char*>(file.nonce.data()), wrapKey);
  return FormatCode::kOk;
}

// Unwraps the master key of a parsed file into master.
FormatCode unwrapMaster(const KeyFile& file, std::string_view passphrase, unsigned char* master) {
  unsigned char wrapKey[kKeyBytes];
  Wiper wipe(wrapKey, sizeof wrapKey);
  if (FormatCode code = deriveWrapKey(file, passphrase, wrapKey); code != FormatCode::kOk) {
    return code;
  }
  const std::string ad = headerText(file);
  // The tag fails alike for a wrong passphrase and for a header that differs from the one wrapped,
  // so both come back as kWrongPassphrase. On success it writes 48 - 16 = 32 bytes, which master
  // must have room for.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          master, nullptr, nullptr,
          reinterpret_cast<const unsigned char*>(file.wrappedKey.data()), file.wrappedKey.size(),
          reinterpret_cast<const unsigned char*>(ad.data()), ad.size(),
          reinterpret_cast<const unsigned char*>(file.nonce.data()), wrapKey) != 0) {
    return FormatCode::kWrongPassphrase;
  }
  return FormatCode::kOk;
}

}  // namespace

// These names are stored in key files and covered by the wrap's tag; renaming one would shut out
// existing files.
const char* encryptionModeName(EncryptionMode mode) {
  return mode == EncryptionMode::kNone ? "none" : "xchacha20-poly1305";
}

bool parseEncryptionMode(std::string_view text, EncryptionMode& mode) {
  if (text == "none") {
    mode = EncryptionMode::kNone;
  } else if (text == "xchacha20-poly1305") {
    mode = EncryptionMode::kXChaCha20Poly1305;
  } else {
    return false;
  }
  return true;
}

// Applies to new wraps only where the caller passes it on; opening a store uses the limits
// recorded in its key file.
KdfLimits defaultKdfLimits() {
  return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

KdfLimits minimumKdfLimits() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// Both ends are inclusive. A default-constructed KdfLimits is all zero and fails, so limits must
// be set explicitly before createKeys or changePassphrase wraps a key.
bool kdfLimitsAllowed(const KdfLimits& limits) {
  return limits.opslimit >= crypto_pwhash_OPSLIMIT_MIN && limits.opslimit <= kMaxOpslimit &&
         limits.memlimit >= crypto_pwhash_MEMLIMIT_MIN && limits.memlimit <= kMaxMemlimit;
}

StoreKeys::StoreKeys() {
  // sodium_init is idempotent and safe from any thread; it fails only when
  // the system has no source of randomness, which randombytes then reports.
  [[maybe_unused]] const int started = sodium_init();
  // The key arrays have no initializers, so this call is what gives them defined contents.
  setNone();
}

StoreKeys::~StoreKeys() {
  // sodium_memzero rather than memset, which a compiler may drop for memory that is about to die.
  sodium_memzero(objectKey_, sizeof objectKey_);
  sodium_memzero(nameKey_, sizeof nameKey_);
  sodium_memzero(chunkerSeed_, sizeof chunkerSeed_);
}

// Also the fallback of setMaster, so it must overwrite whatever a partial derivation left in the
// three arrays.
void StoreKeys::setNone() {
  mode_ = EncryptionMode::kNone;
  sodium_memzero(objectKey_, sizeof objectKey_);
  sodium_memzero(nameKey_, sizeof nameKey_);
  // The fixed seed of unencrypted stores: the BLAKE2b-256 of a constant.
  static constexpr char kSeedText[] = "zelkdb chunker seed, unencrypted store";
  // The terminating NUL is left out of the hash. Counting it, or editing the text, would change
  // the seed and so move the chunk boundaries of unencrypted stores.
  crypto_generichash(chunkerSeed_, sizeof chunkerSeed_,
                     reinterpret_cast<const unsigned char*>(kSeedText), sizeof kSeedText - 1,
                     nullptr, 0);
}

// Mode changes last, once the three derivations have succeeded. On failure the object is back in
// the unencrypted state, so a caller must stop on the code and not go on naming objects. The
// caller keeps, and wipes, master.
FormatCode StoreKeys::setMaster(const unsigned char* master) {
  if (crypto_kdf_derive_from_key(objectKey_, kKeyBytes, kObjectKeyId, kKdfContext, master) != 0 ||
      crypto_kdf_derive_from_key(nameKey_, kKeyBytes, kNameKeyId, kKdfContext, master) != 0 ||
      crypto_kdf_derive_from_key(chunkerSeed_, kKeyBytes, kChunkerSeedId, kKdfContext, master) !=
          0) {
    setNone();
    return FormatCode::kCryptoFailed;
  }
  mode_ = EncryptionMode::kXChaCha20Poly1305;
  return FormatCode::kOk;
}

// A null key of length 0 selects plain BLAKE2b. Equal bytes give equal names under the same keys,
// but the same bytes are named differently in stores with different master keys.
std::string StoreKeys::objectName(const void* data, std::size_t size) const {
  unsigned char digest[kDigestBytes];
  crypto_generichash(digest, sizeof digest, static_cast<const unsigned char*>(data), size,
                     encrypted() ? nameKey_ : nullptr, encrypted() ? kKeyBytes : 0);
  return toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string keyFileText(const KeyFile& file) {
  std::string text = headerText(file);
  // Stands outside headerText because the wrap needs its associated data before this value exists.
  // The check digest then covers this line as well.
  if (file.mode != EncryptionMode::kNone) text += "wrapped-key: " + toHex(file.wrappedKey) + "\n";
  text += "check: " + checkDigest(text) + "\n";
  return text;
}

FormatCode parseKeyFile(std::string_view text, KeyFile& file, std::string& error) {
  file = KeyFile();
  // Comes first, so the size of the text bounds the work of parsing and hashing.
  if (text.size() > kMaxKeyFileBytes) {
    error = "the key file is larger than a key file can be";
    return FormatCode::kDamaged;
  }
  std::string_view rest = text;
  std::string_view value;
  const std::size_t magicEnd = rest.find('\n');
  if (magicEnd == std::string_view::npos || rest.substr(0, magicEnd) != kMagicLine) {
    // A first line such as "zelkdb store key 2" is reported as an unknown version rather than as
    // damage, so the user is not told that an intact file is broken.
    const bool otherVersion = rest.substr(0, kMagicPrefix.size()) == kMagicPrefix;
    error = otherVersion ? "the key file is of a version this zelkdb does not know"
                         : "the file is not a zelkdb key file";
    return otherVersion ? FormatCode::kUnsupported : FormatCode::kDamaged;
  }
  rest.remove_prefix(magicEnd + 1);
  if (!takeField(rest, "encryption", value) || !parseEncryptionMode(value, file.mode)) {
    error = "the key file names no encryption this zelkdb knows";
    return FormatCode::kDamaged;
  }
  if (file.mode != EncryptionMode::kNone && !parseKdfFields(rest, file)) {
    error = "the key file's key derivation or wrapped key is damaged";
    return FormatCode::kDamaged;
  }
  // The bytes consumed so far, taken before the next takeField moves rest. The check line is 7 +
  // 64 + 1 = 72 bytes, so in a text of 400 bytes the body is the first 328. Hashing the original
  // bytes, not a re-encoding, catches a change in any of them.
  const std::string_view body = text.substr(0, text.size() - rest.size());
  // rest is tested after takeField has removed the check line, so text behind that line is refused
  // too.
  if (!takeField(rest, "check", value) || !rest.empty() || value != checkDigest(body)) {
    error = "the key file is damaged (its check digest does not match)";
    return FormatCode::kDamaged;
  }
  return FormatCode::kOk;
}

FormatCode createKeys(EncryptionMode mode, std::string_view passphrase, const KdfLimits& limits,
                      std::string& text, StoreKeys& keys, std::string& error) {
  KeyFile file;
  if (mode == EncryptionMode::kNone) {
    keys.setNone();
    text = keyFileText(file);
    return FormatCode::kOk;
  }
  // Tested before a master key is drawn; text and keys are still untouched on this return.
  if (passphrase.empty() || !kdfLimitsAllowed(limits)) {
    error = passphrase.empty() ? "the passphrase is empty" : "the key derivation limits are out of bounds";
    return FormatCode::kInvalidArgument;
  }
  unsigned char master[kKeyBytes];
  Wiper wipe(master, sizeof master);
  randombytes_buf(master, sizeof master);
  // Wrapping comes first, so keys changes only once a file for the same master exists. text is
  // written last, and a failure leaves it as it was.
  FormatCode code = wrapMaster(master, passphrase, limits, file);
  if (code == FormatCode::kOk) code = keys.setMaster(master);
  if (code != FormatCode::kOk) {
    error = "the key could not be derived (out of memory?)";
    return code;
  }
  text = keyFileText(file);
  return FormatCode::kOk;
}

FormatCode openKeys(std::string_view text, std::string_view passphrase, StoreKeys& keys,
                    std::string& error) {
  KeyFile file;
  // A damaged file is refused here, before the costly derivation and before keys changes.
  if (FormatCode code = parseKeyFile(text, file, error); code != FormatCode::kOk) return code;
  if (file.mode == EncryptionMode::kNone) {
    keys.setNone();
    return FormatCode::kOk;
  }
  unsigned char master[kKeyBytes];
  Wiper wipe(master, sizeof master);
  // A wrong passphrase leaves keys as it was, while a failing setMaster resets it to the
  // unencrypted state.
  FormatCode code = unwrapMaster(file, passphrase, master);
  if (code == FormatCode::kOk) code = keys.setMaster(master);
  if (code == FormatCode::kWrongPassphrase) error = "wrong passphrase";
  else if (code != FormatCode::kOk) error = "the key could not be derived (out of memory?)";
  return code;
}

FormatCode changePassphrase(std::string_view text, std::string_view oldPassphrase,
                            std::string_view newPassphrase, const KdfLimits& limits,
                            std::string& newText, std::string& error) {
  KeyFile file;
  if (FormatCode code = parseKeyFile(text, file, error); code != FormatCode::kOk) return code;
  if (file.mode == EncryptionMode::kNone || newPassphrase.empty() || !kdfLimitsAllowed(limits)) {
    error = file.mode == EncryptionMode::kNone ? "the store is not encrypted"
                                               : "the new passphrase is empty or the limits are out of bounds";
    return FormatCode::kInvalidArgument;
  }
  unsigned char master[kKeyBytes];
  Wiper wipe(master, sizeof master);
  FormatCode code = unwrapMaster(file, oldPassphrase, master);
  // file is reused: wrapMaster overwrites the old limits, salt, nonce and wrapped key, so the
  // unwrapping that needs them has to come first.
  if (code == FormatCode::kOk) code = wrapMaster(master, newPassphrase, limits, file);
  if (code == FormatCode::kWrongPassphrase) error = "wrong passphrase";
  else if (code != FormatCode::kOk) error = "the key could not be derived (out of memory?)";
  // newText is set on success only, so a caller cannot replace a working key file with a half-made
  // one.
  if (code == FormatCode::kOk) newText = keyFileText(file);
  return code;
}

}  // namespace zelkdb::cli::format
