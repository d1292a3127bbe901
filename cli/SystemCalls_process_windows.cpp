// The Windows system calls of the tool's process: the machine's data folder,
// the command line as UTF-8, the console (UTF-8 output, control sequences,
// secret input), the local time, the host name, the environment, and the
// lock file that tells the runs on one store apart.
#include "SystemCalls.h"

// Only the core of the system headers; what else is needed is named below.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>

#include "SystemCallsWindows.h"

namespace zelkdb::cli::sys {

using namespace win;

std::string commonDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  // The call the library makes for its data folder, so that both name the
  // same one.
  if (!::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, TRUE)) return {};
  std::string text = utf8Of(folder, std::wcslen(folder));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // "C:/" keeps its separator: "C:" alone means the drive's current folder.
  while (text.size() > 1 && text.back() == '/' && !(text.size() == 3 && text[1] == ':')) {
    text.pop_back();
  }
  return text;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return arguments;
}

namespace {

// What setUpConsole changed, given back at exit: the console outlives the
// tool, and its other programs expect it as it was.
struct ConsoleState {
  UINT codePage = 0;
  HANDLE handles[2] = {nullptr, nullptr};
  DWORD modes[2] = {0, 0};
};
ConsoleState g_console;

void restoreConsole() {
  for (int i = 0; i < 2; ++i) {
    if (g_console.handles[i] != nullptr) ::SetConsoleMode(g_console.handles[i], g_console.modes[i]);
  }
  if (g_console.codePage != 0) ::SetConsoleOutputCP(g_console.codePage);
}

}  // namespace

void setUpConsole() {
  bool console = false;
  const DWORD streams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    HANDLE handle = ::GetStdHandle(streams[i]);
    DWORD mode = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
      console = true;
      g_console.handles[i] = handle;
      g_console.modes[i] = mode;
      // The progress line erases itself with a control sequence.
      ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
  if (!console) return;
  // The tool writes UTF-8.
  g_console.codePage = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  std::atexit(restoreConsole);
}

bool isTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  DWORD mode = 0;
  return handle != -1 && ::GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

bool localTime(std::int64_t seconds, std::tm& out) {
  const std::time_t secs = static_cast<std::time_t>(seconds);
  return ::localtime_s(&out, &secs) == 0;
}

// The console's input with the echo off, read as UTF-16.
unsigned int readSecretLine(const std::string& prompt, std::string& line) {
  line.clear();
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (in == INVALID_HANDLE_VALUE) return EIO;
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(in, &mode) != 0;
  if (console) ::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::wstring wide;
  unsigned int code = 0;
  for (;;) {
    wchar_t c = 0;
    DWORD got = 0;
    if (!::ReadConsoleW(in, &c, 1, &got, nullptr)) code = EIO;
    if (code != 0 || got == 0 || c == L'\n') break;
    if (c != L'\r') wide.push_back(c);
  }
  if (console) ::SetConsoleMode(in, mode);
  ::CloseHandle(in);
  std::fputs("\n", stderr);
  line = utf8Of(wide.data(), wide.size());
  ::SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return code;
}

std::string hostName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) {
    return "localhost";
  }
  return utf8Of(name, size);
}

int processId() { return static_cast<int>(::GetCurrentProcessId()); }

// The process's own environment block, not the C runtime's copy of it made
// at start-up.
bool environmentValue(const char* name, std::string& value) {
  std::wstring key;
  if (!wideOf(name, key)) return false;
  const DWORD needed = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return false;
  std::wstring wide(needed, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(key.c_str(), wide.data(), needed);
  value = utf8Of(wide.data(), got);
  ::SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  return true;
}

FileLock::~FileLock() {
  // Closing the handle releases its lock.
  if (handle_ != -1) ::CloseHandle(asHandle(handle_));
}

bool FileLock::tryLock(const std::string& path, bool exclusive) {
  if (handle_ == -1) {
    handle_ = fromHandle(openPath(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL));
  }
  // A store on read-only media still takes a shared lock through a
  // read-only handle.
  if (handle_ == -1 && !exclusive) {
    handle_ = fromHandle(
        openPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  }
  if (handle_ == -1) return false;
  // Locks of one handle stack on Windows: the held one goes first, so that
  // the call changes the lock's mode as flock does.
  if (held_) {
    OVERLAPPED firstByte{};
    ::UnlockFileEx(asHandle(handle_), 0, 1, 0, &firstByte);
    held_ = false;
  }
  OVERLAPPED firstByte{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  held_ = ::LockFileEx(asHandle(handle_), flags, 0, 1, 0, &firstByte) != 0;
  return held_;
}

}  // namespace zelkdb::cli::sys
