// Machine-scope protection of stored secrets (login tokens, cookies, session
// values, the proxy password): authenticated encryption (XChaCha20-Poly1305)
// under a key bound to this machine, so that every process on the machine can
// read a value back and no other machine can. The key is derived from the
// machine id (/etc/machine-id, else /var/lib/dbus/machine-id); where neither
// exists, from a random key file created once with mode 0600 beside the data
// folder (<common application data>/Stowvia/ZELK.key).
//
// A protected value is kSecretMarker followed by the base64 of nonce and
// ciphertext. All functions are thread-safe. Never log their input or output.
#ifndef ZELKDB_PLATFORM_SECRETBOX_H_
#define ZELKDB_PLATFORM_SECRETBOX_H_

#include <string>
#include <string_view>

namespace zelkdb {

inline constexpr std::string_view kSecretMarker = "zelkdb-sealed:v1:";

// The protected form of `plain` into `sealed`; true on success. The empty
// text stays empty (an empty secret is stored as empty text) and needs no
// key. False, with `sealed` emptied, when no key can be had (no machine id
// and no key file can be read or created) or `sealed` is null: the caller
// must then not store the value at all, since the only other form is clear.
[[nodiscard]] bool protectSecret(std::string_view plain, std::string* sealed);

// The plain text of a value made by protectSecret. A value without the marker
// is returned unchanged, and so is one that fails to decode or to decrypt
// (written under another key, or damaged).
std::string unprotectSecret(std::string_view stored);

// True when `stored` carries the marker of a protected value.
bool isProtectedSecret(std::string_view stored);

// Test seam: use the 32-byte `key` instead of the machine key from now on; a
// null key returns to the machine key.
void setSecretKeyForTesting(const unsigned char* key);

// Test seam: derive the machine key as on a machine without a machine id
// (from the key file) while `ignored` is true. Either way the key is derived
// afresh at the next use.
void setMachineIdIgnoredForTesting(bool ignored);

// Where the key file lives (or would be created) for the current data folder.
std::string secretKeyFilePath();

}  // namespace zelkdb

#endif  // ZELKDB_PLATFORM_SECRETBOX_H_
