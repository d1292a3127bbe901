// Text and path utilities shared by every layer: conversions between the
// client's wide text and the databases' UTF-8, bounded copies into fixed wide
// buffers, formatting, splitting, replacing, decimal conversions, and folder
// and file maintenance. None throws on ordinary input.
#ifndef ZELKDB_COMMON_TEXTUTILS_H_
#define ZELKDB_COMMON_TEXTUTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

// ---- conversions -----------------------------------------------------------
// Every bound counts wchar_t units (UTF-16 units on Windows) and never cuts a
// surrogate pair apart: a pair that does not fit is left out whole.

// Wide text to UTF-8; a lone surrogate or a value above U+10FFFF becomes U+FFFD
// (the system's converter, see Platform.h).
std::string toUtf8(std::wstring_view text);
// Copies at most count - 1 units of `text` (stopping at its terminator), then
// converts. A null text gives "". The task uid uses count 65.
std::string toUtf8Bounded(const wchar_t* text, std::size_t count);
// Strict decoder: false and `out` unchanged when the input is malformed.
[[nodiscard]] bool toWide(std::string_view utf8, std::wstring* out);
std::wstring toWideOrEmpty(std::string_view utf8);
// toWide (malformed counts as empty), then copies at most count - 1 units into
// `buffer` and terminates it; nothing when buffer is null or count is 0.
void toWideBounded(std::string_view utf8, wchar_t* buffer, std::size_t count);
// Lenient decoder (the system's converter): bad bytes become U+FFFD; false
// when the result is empty.
[[nodiscard]] bool toWideWin(std::string_view utf8, std::wstring* out);
// Copies at most count - 1 bytes of UTF-8 into a char buffer, never cutting a
// character apart, and terminates it.
void copyUtf8Bounded(std::string_view utf8, char* buffer, std::size_t count);
// The longest prefix of `utf8` of at most maxBytes bytes that ends on a
// character boundary.
std::string_view utf8Prefix(std::string_view utf8, std::size_t maxBytes);
// Appends one code point as wide units: a surrogate pair above U+FFFF where
// wchar_t holds UTF-16 units, otherwise the value itself.
void appendWideCodePoint(char32_t c, std::wstring* out);

// ---- formatting --------------------------------------------------------------
std::string formatText(const char* format, ...) ZELKDB_PRINTF_FORMAT(1, 2);
// Wide text arguments take "%ls" here; "%s" expects narrow text.
std::wstring formatTextW(const wchar_t* format, ...);

// ---- other text operations ---------------------------------------------------
// "a,,b" gives {a, "", b}; "" gives {""}.
std::vector<std::string> splitText(const std::string& text, const std::string& delimiter);
std::string replaceAll(std::string text, std::string_view from, std::string_view to);
std::wstring replaceAll(std::wstring text, std::wstring_view from, std::wstring_view to);
// Every "/" becomes "\" where the system separates with backslashes; the
// identity on Linux.
std::string toBackslashes(std::string path);
std::wstring toBackslashes(std::wstring path);

// ---- decimal conversions -----------------------------------------------------
// Strict: optional sign, then digits only; "" gives 0. False and the
// destination unchanged on any other character. No overflow check.
[[nodiscard]] bool textToInt64(std::string_view text, std::int64_t* out);
[[nodiscard]] bool textToInt32(std::string_view text, std::int32_t* out);
[[nodiscard]] bool textToUInt32(std::string_view text, std::uint32_t* out);
[[nodiscard]] bool textToBool(std::string_view text, bool* out);
// Lenient (atoi/atoll): leading blanks, optional sign, digits up to the first
// non-digit; no digits gives 0. Null gives 0.
std::int32_t lenientToInt32(const char* text);
std::int64_t lenientToInt64(const char* text);

// ---- paths and files ---------------------------------------------------------
// Paths are UTF-8; the separator is kPathSeparator ("/" on Linux, "\" on
// Windows). The file calls go through the platform layer (platform/Files.h).

// left + separator + right, without the separator when left is empty or ends
// in "/" or "\".
std::string joinPath(const std::string& left, const std::string& right);
std::wstring joinPath(const std::wstring& left, const std::wstring& right);
// Parent and last component, cut at the last separator (after toBackslashes);
// no separator gives the path as both. A separator in front is the root "/"
// on Linux; on Windows the path is not cut there.
void splitPath(const std::string& path, std::string* parent, std::string* last);
// The long-path form (see longPathForm in platform/Files.h): identity on Linux.
std::string toLongPath(const std::string& path);
bool isFolder(const std::string& path);
bool isFile(const std::string& path);
// Creates missing parents, then the folder; true when it is then readable and
// writable.
bool ensureFolder(const std::string& path);
bool deleteFile(const std::string& path);
bool removeFolderTree(const std::string& path);
bool deletePath(const std::string& path);

}  // namespace zelkdb

#endif  // ZELKDB_COMMON_TEXTUTILS_H_
