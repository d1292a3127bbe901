// Text conversions of the command-line tool: UTF-8 to and from the wide text
// that the library's exports take, the reversible form in which the tool
// stores file names, and small formatting helpers for sizes and times.
#ifndef ZELKDB_CLI_TEXTCONV_H_
#define ZELKDB_CLI_TEXTCONV_H_

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

namespace zelkdb::cli {

// Wide text of valid UTF-8; a byte that starts no valid sequence becomes
// U+FFFD.
std::wstring toWide(const std::string& utf8);
// UTF-8 of wide text up to its terminator (null gives ""); a value that is
// not a Unicode scalar becomes U+FFFD.
std::string toUtf8(const wchar_t* wide);
std::string toUtf8(const std::wstring& wide);

// Copies utf8 into a fixed wide array of N elements, always terminated.
// Returns false (and stores a cut text) when it does not fit in N - 1 units.
template <std::size_t N>
bool copyToWide(wchar_t (&dst)[N], const std::string& utf8) {
  std::wstring wide = toWide(utf8);
  std::size_t n = wide.size() < N - 1 ? wide.size() : N - 1;
  wide.copy(dst, n);
  dst[n] = L'\0';
  return n == wide.size();
}

// Number of wide units utf8 occupies.
std::size_t wideLength(const std::string& utf8);

// The form in which file names and relative paths are handed to the
// library. The library replaces every "'" by "?" when it stores a name and
// every "?" by "'" when it reads one, and its text columns hold UTF-8; so
// "%", "?" and every byte that is not part of valid UTF-8 are written as
// %XX. decodeStored reverses it (and accepts "'" for an original "'").
std::string encodeForStore(const std::string& bytes);
std::string decodeStored(const std::string& stored);

// "1.5 MiB" style size.
std::string humanSize(std::int64_t bytes);
// "1:02:03" or "2:03" for a number of seconds.
std::string humanDuration(double seconds);
// Local "YYYY-MM-DD HH:MM:SS" of milliseconds since 1970 ("" for 0).
std::string formatTimeMs(std::int64_t ms);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_TEXTCONV_H_
