// Windows implementation of the secret protection (see SecretBox.h): the
// system's data protection in its machine-wide scope. The database lies in a
// folder shared by every account of the computer, so every process of the
// computer must be able to open the value again; no other computer can.
#include "ZELKDB/platform/SecretBox.h"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <array>
#include <climits>
#include <mutex>
#include <optional>
#include <vector>

namespace zelkdb {

namespace {

using TestKey = std::array<unsigned char, 32>;

struct ProtectionState {
  std::mutex mutex;
  std::optional<TestKey> testKey;
  bool unavailable = false;
};

// Never destroyed, so that a secret written by a late static destructor still
// finds it.
ProtectionState& protectionState() {
  static auto* state = new ProtectionState;
  return *state;
}

// The additional entropy a value is protected with: the marker, so that a
// protected value only opens behind it, then the test key when one is set.
// nullopt while protection is unavailable.
std::optional<std::vector<unsigned char>> currentEntropy() {
  ProtectionState& state = protectionState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.unavailable) return std::nullopt;
  std::vector<unsigned char> entropy(kSecretMarker.begin(), kSecretMarker.end());
  if (state.testKey) entropy.insert(entropy.end(), state.testKey->begin(), state.testKey->end());
  return entropy;
}

DATA_BLOB blobOf(std::vector<unsigned char>& bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), bytes.data()};
}

std::string toBase64(const BYTE* data, DWORD size) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD length = 0;
  if (!::CryptBinaryToStringA(data, size, flags, nullptr, &length) || length == 0) return {};
  std::string text(length, '\0');
  if (!::CryptBinaryToStringA(data, size, flags, text.data(), &length)) return {};
  text.resize(length);  // without the terminator
  return text;
}

bool fromBase64(std::string_view text, std::vector<BYTE>* bytes) {
  if (text.empty() || text.size() > INT_MAX) return false;
  const auto length = static_cast<DWORD>(text.size());
  DWORD size = 0;
  if (!::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr)) {
    return false;
  }
  bytes->resize(size);
  return ::CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes->data(), &size,
                                nullptr, nullptr) != 0;
}

}  // namespace

bool isProtectedSecret(std::string_view stored) {
  return stored.substr(0, kSecretMarker.size()) == kSecretMarker;
}

bool protectSecret(std::string_view plain, std::string* sealedOut) {
  if (sealedOut == nullptr) return false;
  sealedOut->clear();
  if (plain.empty()) return true;
  std::optional<std::vector<unsigned char>> entropy = currentEntropy();
  if (!entropy || plain.size() > INT_MAX) return false;

  std::vector<unsigned char> plainBytes(plain.begin(), plain.end());
  DATA_BLOB in = blobOf(plainBytes);
  DATA_BLOB extra = blobOf(*entropy);
  DATA_BLOB out{};
  const BOOL sealed =
      ::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr,
                         CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out);
  ::SecureZeroMemory(plainBytes.data(), plainBytes.size());
  if (!sealed) return false;
  const std::string encoded = toBase64(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  if (encoded.empty()) return false;
  *sealedOut = std::string(kSecretMarker) + encoded;
  return true;
}

std::string unprotectSecret(std::string_view stored) {
  if (!isProtectedSecret(stored)) return std::string(stored);
  std::optional<std::vector<unsigned char>> entropy = currentEntropy();
  if (!entropy) return std::string(stored);

  std::vector<BYTE> sealed;
  if (!fromBase64(stored.substr(kSecretMarker.size()), &sealed) || sealed.empty()) {
    return std::string(stored);
  }
  DATA_BLOB in = blobOf(sealed);
  DATA_BLOB extra = blobOf(*entropy);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
    return std::string(stored);
  }
  std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return plain;
}

void setSecretKeyForTesting(const unsigned char* key) {
  ProtectionState& state = protectionState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (key == nullptr) {
    state.testKey.reset();
    return;
  }
  TestKey copy{};
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = key[i];
  state.testKey = copy;
}

void setSecretKeyUnavailableForTesting(bool unavailable) {
  ProtectionState& state = protectionState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.unavailable = unavailable;
}

}  // namespace zelkdb
