// Windows implementation of the platform services (see Platform.h): the shell
// and kernel calls the library was designed around.
#include "ZELKDB/platform/Platform.h"

#include <windows.h>
#include <shlobj.h>

#include <climits>
#include <mutex>
#include <vector>

namespace zelkdb {

namespace {

// Longest path the kernel hands out (in UTF-16 units, terminator included).
constexpr DWORD kMaxPathUnits = 32768;
// What GetModuleFileNameW is asked with first; longer paths grow the buffer.
constexpr DWORD kModulePathUnits = 520;

std::string withoutTrailingSeparators(std::string path) {
  // "C:\" keeps its separator: "C:" alone means the drive's current folder.
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  return path;
}

std::mutex& overrideMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& appDataOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

// ---- folders ----------------------------------------------------------------

std::string commonAppDataFolder() {
  {
    std::lock_guard<std::mutex> guard(overrideMutex());
    if (!appDataOverride().empty()) return appDataOverride();
  }
  wchar_t folder[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, TRUE)) return {};
  return withoutTrailingSeparators(wideToUtf8(folder));
}

void setCommonAppDataFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> guard(overrideMutex());
  appDataOverride() = withoutTrailingSeparators(folder);
}

std::string userLogFolder() { return {}; }

std::string executablePath() {
  std::vector<wchar_t> buffer(kModulePathUnits);
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A path that fills the buffer was cut: try again with a larger one.
    if (length < buffer.size()) return wideToUtf8(std::wstring_view(buffer.data(), length));
    if (buffer.size() >= kMaxPathUnits) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// ---- time -------------------------------------------------------------------

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  ::Sleep(static_cast<DWORD>(milliseconds));
}

bool utcTime(std::time_t time, std::tm* parts) {
  return parts != nullptr && ::gmtime_s(parts, &time) == 0;
}

// ---- wide text --------------------------------------------------------------

std::string wideToUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // No flags: a lone surrogate becomes U+FFFD.
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring utf8ToWideLenient(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // No flags: an ill-formed sequence becomes U+FFFD.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), units);
  return out;
}

// ---- file names ---------------------------------------------------------------

bool isReservedInFileName(char c) {
  switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace zelkdb
