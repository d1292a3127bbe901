// Machine-scope protection of stored secrets (login tokens, cookies, session
// values, the proxy password), so that every process on the machine can read
// a value back and no other machine can. One implementation per system:
//   Windows (SecretBox_windows.cpp): the system's data protection in its
//     machine-wide scope (CryptProtectData / CryptUnprotectData with
//     CRYPTPROTECT_LOCAL_MACHINE).
//   Linux (SecretBox_posix.cpp): authenticated encryption (XChaCha20-Poly1305)
//     under a key bound to this machine (see SecretBoxKeyFile.h).
//
// A protected value is kSecretMarker followed by the base64 of what the
// system's protection made, so that a protected value can be told from one
// stored in clear. The markers of the two systems differ: a value protected on
// one system is not this system's form on the other and reads back as stored.
// All functions are thread-safe. Never log their input or output.
#ifndef ZELKDB_PLATFORM_SECRETBOX_H_
#define ZELKDB_PLATFORM_SECRETBOX_H_

#include <string>
#include <string_view>

namespace zelkdb {

#if defined(_WIN32)
inline constexpr std::string_view kSecretMarker = "zelkdb-dpapi:v1:";
#else
inline constexpr std::string_view kSecretMarker = "zelkdb-sealed:v1:";
#endif

// The protected form of `plain` into `sealed`; true on success. The empty
// text stays empty (an empty secret is stored as empty text) and needs no
// key. False, with `sealed` emptied, when no key can be had or `sealed` is
// null: the caller must then not store the value at all, since the only
// other form is clear.
[[nodiscard]] bool protectSecret(std::string_view plain, std::string* sealed);

// The plain text of a value made by protectSecret. A value without the marker
// is returned unchanged, and so is one that fails to decode or to open
// (written under another key or on another machine, or damaged).
std::string unprotectSecret(std::string_view stored);

// True when `stored` carries this system's marker of a protected value.
bool isProtectedSecret(std::string_view stored);

// Test seam: protect under the 32-byte `key` from now on, so that a value
// protected under one test key opens under that key only; a null key returns
// to the machine's own protection. (Windows hands the key to the data
// protection as additional entropy.)
void setSecretKeyForTesting(const unsigned char* key);

// Test seam: while `unavailable` is true, no key can be had, as on a machine
// whose protection fails: protectSecret refuses every non-empty value and
// unprotectSecret returns every value as stored.
void setSecretKeyUnavailableForTesting(bool unavailable);

}  // namespace zelkdb

#endif  // ZELKDB_PLATFORM_SECRETBOX_H_
