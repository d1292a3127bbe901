// The operating-system services the library needs, behind plain functions with
// one implementation per system (Platform_posix.cpp, Platform_windows.cpp; the
// build picks the file): the machine-wide application-data folder, the path of
// the running executable, sleeping, calendar time, the system's conversions of
// wide text, and the few constants in which the systems differ. Nothing above
// this folder asks which system it runs on.
//
// Paths are UTF-8 on both systems. Wide text is UTF-32 where wchar_t has 32
// bits (Linux) and UTF-16 where it has 16 (Windows).
#ifndef ZELKDB_PLATFORM_PLATFORM_H_
#define ZELKDB_PLATFORM_PLATFORM_H_

#include <ctime>
#include <string>
#include <string_view>

// printf-style checks of a function's format (1-based argument positions),
// where the compiler has them (GCC and Clang). mingw maps plain "printf" to
// the Microsoft runtime's rules, which reject "%zu"; the library formats
// through the C99 functions, so ask for those.
#if defined(__MINGW32__)
#define ZELKDB_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#elif defined(__GNUC__)
#define ZELKDB_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZELKDB_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

namespace zelkdb {

#if defined(_WIN32)
// The separator the library puts between path components.
inline constexpr char kPathSeparator = '\\';
// Every character that separates path components when a path is cut.
inline constexpr std::string_view kPathSeparators = "\\/";
// Whether a path made of one separator names the root ("/" does; a leading
// "\" only means "on the current drive", so a path is never cut there).
inline constexpr bool kSeparatorAloneIsRoot = false;
// How a file written in text mode (the log) ends its lines.
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr bool kSeparatorAloneIsRoot = true;
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// ---- folders ----------------------------------------------------------------

// The machine's common application-data folder, UTF-8, without a trailing
// separator; empty when it cannot be determined. It is not created here.
//   Linux:   $XDG_DATA_HOME when set and not empty; else /var/lib when this
//            process may write it; else $HOME/.local/share (home taken from
//            the password database when HOME is unset).
//   Windows: the shell's common application-data folder (CSIDL_COMMON_APPDATA,
//            created when missing).
std::string commonAppDataFolder();

// Test seam: commonAppDataFolder() answers `folder` from now on; the empty
// text returns to the system's own answer.
void setCommonAppDataFolderForTesting(const std::string& folder);

// The folder of this user's own where the log goes when the folder beside the
// executable cannot hold it, UTF-8; empty where there is none.
//   Linux:   $XDG_STATE_HOME/zelkdb/log when XDG_STATE_HOME is an absolute
//            path; else $HOME/.local/state/zelkdb/log.
//   Windows: empty (the log stays beside the executable).
std::string userLogFolder();

// Full path of the running executable; empty when it cannot be read.
std::string executablePath();

// ---- time -------------------------------------------------------------------

// Blocks the calling thread for `milliseconds` (nothing for 0 or less).
void sleepMs(int milliseconds);

// The calendar parts of `time` in UTC; false when it cannot be converted.
bool utcTime(std::time_t time, std::tm* parts);

// ---- wide text --------------------------------------------------------------

// Wide text to UTF-8 for the whole text; a lone surrogate or a value above
// U+10FFFF becomes U+FFFD. Windows: WideCharToMultiByte with UTF-8.
std::string wideToUtf8(std::wstring_view text);

// UTF-8 to wide text, every ill-formed byte sequence replaced by U+FFFD.
// Windows: MultiByteToWideChar with UTF-8.
std::wstring utf8ToWideLenient(std::string_view text);

// ---- file names ---------------------------------------------------------------

// Whether `c` may not appear in a file name the library makes from outside
// text (a task uid): the separators, and on Windows also : * ? " < > |.
bool isReservedInFileName(char c);

}  // namespace zelkdb

#endif  // ZELKDB_PLATFORM_PLATFORM_H_
