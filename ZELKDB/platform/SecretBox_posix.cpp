// Linux implementation of the secret protection (see SecretBox.h and
// SecretBoxKeyFile.h).
#include "ZELKDB/platform/SecretBox.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Platform.h"
#include "ZELKDB/platform/SecretBoxKeyFile.h"

namespace zelkdb {

namespace {

// Sizes of the parts of a sealed value, which is laid out as nonce, cipher text, tag and then
// encoded as base64. With a 24-byte nonce and a 16-byte tag, a secret of 5 bytes becomes 24 + 5 +
// 16 = 45 bytes, 60 base64 characters, and 77 characters once the 17-character marker stands in
// front.
constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kKeyFileBytes = 32;
// Part of the hash input of the machine key: changing this text changes the key, and values
// already stored would no longer open.
constexpr std::string_view kKeyContext = "zelkdb machine secret key v1";
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

static_assert(kKeyBytes == 32, "the test seam takes 32-byte keys");

using Key = std::array<unsigned char, kKeyBytes>;

// The mutex guards all the other fields. machineKeyLoaded is true only while machineKey holds a
// value, and testKey, when set, takes precedence without disturbing the machine key.
struct KeyState {
  std::mutex mutex;
  bool machineKeyLoaded = false;
  std::optional<Key> machineKey;
  std::optional<Key> testKey;
  bool ignoreMachineId = false;
  bool unavailable = false;
};

// Never destroyed, so that a secret written by a late static destructor still
// finds the key.
KeyState& keyState() {
  static auto* state = new KeyState;
  return *state;
}

// sodium_init returns 0 the first time, 1 when the library was already initialised and -1 on
// failure. The result is kept for the life of the process, so a failure is not retried. currentKey
// calls this before any other sodium function runs.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Keeps the line end of an id file out of the key: "ab12\n" and "ab12" must give the same
// material.
std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// An empty file yields an empty string, not nullopt, so callers check the content themselves.
std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// A file that is missing, unreadable or blank passes the turn to the next path.
std::optional<std::string> machineId() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto content = readSmallFile(path)) {
      std::string id = trimmed(std::move(*content));
      if (!id.empty()) return id;
    }
  }
  return std::nullopt;
}

// write may take fewer bytes than asked: if 20 of 32 are taken, the loop goes on with the
// remaining 12. A call interrupted by a signal is repeated.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The machine's random key material, created once. The bytes are written to a
// private temporary file first and then linked into place, so that a process
// racing with this one either wins or reads the complete file of the winner.
std::optional<std::string> keyFileMaterial() {
  const std::string appData = commonAppDataFolder();
  if (appData.empty()) return std::nullopt;
  const std::string folder = joinPath(appData, "Stowvia");
  if (!ensureFolder(folder)) return std::nullopt;
  const std::string path = secretKeyFilePath();

  if (!isFile(path)) {
    unsigned char material[kKeyFileBytes];
    randombytes_buf(material, sizeof material);
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd >= 0) {
      const bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, material, sizeof material) &&
                      ::fsync(fd) == 0;
      ::close(fd);
      // link fails when the target exists, where rename would replace it. A key file that other
      // processes may already have used is thus never overwritten.
      if (ok) (void)::link(temp.c_str(), path.c_str());  // EEXIST: another process won
      ::unlink(temp.c_str());
    }
    sodium_memzero(material, sizeof material);
  }
  // Read back from the final path even after creating the file, since the bytes there may be
  // another process's and not those generated above.
  auto content = readSmallFile(path);
  // A key file of another length is refused and left in place, so no key can be had from it.
  if (!content || content->size() != kKeyFileBytes) return std::nullopt;
  return content;
}

std::optional<Key> deriveMachineKey(bool ignoreMachineId) {
  std::optional<std::string> material;
  if (!ignoreMachineId) material = machineId();
  if (!material) material = keyFileMaterial();
  if (!material) return std::nullopt;
  Key key{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, key.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kKeyContext.data()),
                            kKeyContext.size());
  // The zero byte marks where the context ends and the material begins.
  const unsigned char separator = 0;
  crypto_generichash_update(&state, &separator, 1);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(material->data()),
                            material->size());
  crypto_generichash_final(&state, key.data(), key.size());
  sodium_memzero(material->data(), material->size());
  return key;
}

// Returns a copy, so callers use the key without holding the lock. The order of the checks
// matters: unavailability overrides the test key, which overrides the machine key. Derivation runs
// under the lock, so threads that arrive together wait for one result; nothing it calls may lock
// this state again.
std::optional<Key> currentKey() {
  if (!sodiumReady()) return std::nullopt;
  KeyState& state = keyState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.unavailable) return std::nullopt;
  if (state.testKey) return state.testKey;
  if (!state.machineKeyLoaded) {
    state.machineKey = deriveMachineKey(state.ignoreMachineId);
    // A failed derivation is retried on the next call: the data folder may
    // become writable later.
    state.machineKeyLoaded = state.machineKey.has_value();
  }
  return state.machineKey;
}

const unsigned char* markerBytes() {
  return reinterpret_cast<const unsigned char*>(kSecretMarker.data());
}

}  // namespace

// substr shortens its count to the text's length, so a text shorter than the marker simply
// compares unequal.
bool isProtectedSecret(std::string_view stored) {
  return stored.substr(0, kSecretMarker.size()) == kSecretMarker;
}

bool protectSecret(std::string_view plain, std::string* sealedOut) {
  if (sealedOut == nullptr) return false;
  sealedOut->clear();
  if (plain.empty()) return true;
  const std::optional<Key> key = currentKey();
  if (!key) return false;

  std::vector<unsigned char> sealed(kNonceBytes + plain.size() + kTagBytes);
  unsigned char* nonce = sealed.data();
  // A fresh random nonce for each call, stored in front of the cipher text because opening needs
  // it. Protecting the same text twice therefore gives two different values, which cannot be
  // compared to see whether the secrets match.
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long cipherLength = 0;
  // The marker is the associated data: a sealed value only opens behind it.
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data() + kNonceBytes, &cipherLength,
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), markerBytes(),
      kSecretMarker.size(), nullptr, nonce, key->data());
  sealed.resize(kNonceBytes + static_cast<std::size_t>(cipherLength));

  // The length sodium reports includes a terminating zero: 61 for 45 sealed bytes.
  std::string encoded(sodium_base64_encoded_len(sealed.size(), kBase64Variant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(),
                    kBase64Variant);
  encoded.resize(encoded.size() - 1);  // the terminator sodium writes
  *sealedOut = std::string(kSecretMarker) + encoded;
  return true;
}

std::string unprotectSecret(std::string_view stored) {
  if (!isProtectedSecret(stored)) return std::string(stored);
  const std::optional<Key> key = currentKey();
  if (!key) return std::string(stored);

  const std::string_view encoded = stored.substr(kSecretMarker.size());
  if (encoded.empty()) return std::string(stored);
  // Base64 decodes to fewer bytes than it has characters, so the encoded length is always room
  // enough.
  std::vector<unsigned char> sealed(encoded.size());
  std::size_t sealedLength = 0;
  // With no end pointer given, sodium rejects text that has anything left over after the base64.
  // The length check keeps the subtractions below from wrapping around: 40 bytes is the least, and
  // leaves an empty plain text.
  if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                        &sealedLength, nullptr, kBase64Variant) != 0 ||
      sealedLength < kNonceBytes + kTagBytes) {
    return std::string(stored);
  }
  const std::size_t cipherLength = sealedLength - kNonceBytes;
  std::string plain(cipherLength - kTagBytes, '\0');
  unsigned long long plainLength = 0;
  // The tag is verified here; a wrong key, a changed byte or a different marker makes the call
  // fail.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr,
          sealed.data() + kNonceBytes, cipherLength, markerBytes(), kSecretMarker.size(),
          sealed.data(), key->data()) != 0) {
    return std::string(stored);
  }
  plain.resize(static_cast<std::size_t>(plainLength));
  return plain;
}

// Reads exactly 32 bytes from the pointer and keeps its own copy.
void setSecretKeyForTesting(const unsigned char* key) {
  KeyState& state = keyState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (key == nullptr) {
    state.testKey.reset();
    return;
  }
  Key copy{};
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = key[i];
  state.testKey = copy;
}

// Leaves both keys in place, so switching back restores the key that was in force.
void setSecretKeyUnavailableForTesting(bool unavailable) {
  KeyState& state = keyState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.unavailable = unavailable;
}

// Dropping the cached key is what makes the new setting take effect. A test key still in force
// goes on hiding the machine key.
void setMachineIdIgnoredForTesting(bool ignored) {
  KeyState& state = keyState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ignoreMachineId = ignored;
  state.machineKeyLoaded = false;
  state.machineKey.reset();
}

// Only builds the path and creates nothing; empty when there is no common application data folder.
std::string secretKeyFilePath() {
  const std::string appData = commonAppDataFolder();
  if (appData.empty()) return std::string();
  return joinPath(joinPath(appData, "Stowvia"), "ZELK.key");
}

}  // namespace zelkdb
