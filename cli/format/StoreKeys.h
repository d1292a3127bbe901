// The keys of a store and its key file.
//
// An encrypted store has a random 32-byte master key, kept in DEST only
// wrapped (XChaCha20-Poly1305) by a key that Argon2id derives from the
// passphrase. Three subkeys are derived from the master key: the object key
// (every object, pack index and version record is sealed with it), the name
// key (objects are named by BLAKE2b-256 keyed with it, so that a guess of a
// file's content cannot be confirmed from DEST) and the chunker seed (the
// gear table of the content-defined chunker). A store without encryption
// ("none") names objects by their unkeyed BLAKE2b-256 and chunks with a
// fixed seed; its key file holds no secret and records only the mode.
//
// Changing the passphrase rewraps the same master key: no object changes.
// Every secret is zeroed once it is no longer needed and none is ever part
// of a message.
#ifndef ZELKDB_CLI_FORMAT_STOREKEYS_H_
#define ZELKDB_CLI_FORMAT_STOREKEYS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FormatStatus.h"

namespace zelkdb::cli::format {

constexpr const char* kKeyFileName = "zelkdb-key.txt";
constexpr std::size_t kKeyBytes = 32;

enum class EncryptionMode { kNone, kXChaCha20Poly1305 };

// "none" or "xchacha20-poly1305", and back (false for any other text).
const char* encryptionModeName(EncryptionMode mode);
[[nodiscard]] bool parseEncryptionMode(std::string_view text, EncryptionMode& mode);

// Argon2id's work: passes over memlimit bytes.
struct KdfLimits {
  std::uint64_t opslimit = 0;
  std::size_t memlimit = 0;
};

// What a new store uses: 3 passes over 64 MiB (libsodium's moderate passes
// with its interactive memory), about half a second on a desktop core. The
// memory stays below what a backup run may hold at its peak.
KdfLimits defaultKdfLimits();
// libsodium's minimum (1 pass over 8 KiB): for tests only, which pass it
// explicitly; no user input reaches it.
KdfLimits minimumKdfLimits();
// The limits a key file may state; anything else is refused as damaged.
bool kdfLimitsAllowed(const KdfLimits& limits);

// The subkeys of an opened store.
class StoreKeys {
 public:
  StoreKeys();
  ~StoreKeys();
  StoreKeys(const StoreKeys&) = delete;
  StoreKeys& operator=(const StoreKeys&) = delete;

  EncryptionMode mode() const { return mode_; }
  bool encrypted() const { return mode_ != EncryptionMode::kNone; }
  // Unencrypted: unkeyed names, the fixed chunker seed.
  void setNone();
  // Derives the subkeys from a master key of kKeyBytes bytes.
  [[nodiscard]] FormatCode setMaster(const unsigned char* master);

  // kKeyBytes each; the object key is all zero for "none".
  const unsigned char* objectKey() const { return objectKey_; }
  const unsigned char* chunkerSeed() const { return chunkerSeed_; }
  // The name of an object of these bytes: 64 hex digits of BLAKE2b-256,
  // keyed with the name key when the store is encrypted.
  std::string objectName(const void* data, std::size_t size) const;

 private:
  EncryptionMode mode_ = EncryptionMode::kNone;
  unsigned char objectKey_[kKeyBytes];
  unsigned char nameKey_[kKeyBytes];
  unsigned char chunkerSeed_[kKeyBytes];
};

// The fields of a key file as it is stored (nothing here is secret).
struct KeyFile {
  EncryptionMode mode = EncryptionMode::kNone;
  KdfLimits limits;
  std::string salt;        // crypto_pwhash_SALTBYTES
  std::string nonce;       // XChaCha20-Poly1305 nonce
  std::string wrappedKey;  // master key + tag
};

// The text of a key file, and its reader: kOk, kUnsupported (another
// version or mode), or kDamaged with a message for anything else (a line
// out of place, a value out of bounds, a failed check digest).
std::string keyFileText(const KeyFile& file);
[[nodiscard]] FormatCode parseKeyFile(std::string_view text, KeyFile& file, std::string& error);

// A new store's keys: a random master key wrapped with passphrase (not
// empty) under limits, or the key file of mode "none" (passphrase unused).
[[nodiscard]] FormatCode createKeys(EncryptionMode mode, std::string_view passphrase,
                                    const KdfLimits& limits, std::string& text, StoreKeys& keys,
                                    std::string& error);
// Opens a key file: kOk, kWrongPassphrase when the file is whole but the
// passphrase does not unwrap its key, or the reader's code.
[[nodiscard]] FormatCode openKeys(std::string_view text, std::string_view passphrase,
                                  StoreKeys& keys, std::string& error);
// The key file of the same master key wrapped with newPassphrase (a new salt
// and nonce, under limits).
[[nodiscard]] FormatCode changePassphrase(std::string_view text, std::string_view oldPassphrase,
                                          std::string_view newPassphrase,
                                          const KdfLimits& limits, std::string& newText,
                                          std::string& error);

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_STOREKEYS_H_
