// The helpers that the Windows system calls (SystemCalls_windows.cpp) share
// with the Windows item calls (SystemCalls_items_windows.cpp) and process
// calls (SystemCalls_process_windows.cpp). Internal to those files; include
// it after <windows.h>.
#ifndef ZELKDB_CLI_SYSTEMCALLSWINDOWS_H_
#define ZELKDB_CLI_SYSTEMCALLSWINDOWS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "SystemCalls.h"

namespace zelkdb::cli::sys::win {

// 100 ns units from 1601-01-01 (FILETIME) to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
// The attributes SetFileAttributesW sets; the others are the file system's.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Every sharing mode: other handles may read, write and delete meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Largest piece one ReadFile or WriteFile call moves.
constexpr std::size_t kMaxTransfer = 1u << 30;

// A handle closed when it goes.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A system error in errno's numbering; lastError() of GetLastError().
unsigned int errnoOf(DWORD error);
unsigned int lastError();
// UTF-16 of UTF-8 text; false for bytes that are not UTF-8.
bool wideOf(const std::string& utf8, std::wstring& wide);
// UTF-8 of wide text (units of it).
std::string utf8Of(const wchar_t* wide, std::size_t units);
// The wide path of a UTF-8 path (the long-path form where it is needed).
bool nativeOf(const std::string& path, std::wstring& out);
HANDLE openPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags);
// A handle to read or set an item's attributes, of the link itself unless
// followLinks.
HANDLE openForAttributes(const std::string& path, DWORD access, bool followLinks);
HANDLE asHandle(std::intptr_t handle);
std::intptr_t fromHandle(HANDLE handle);
std::int64_t nanosOf(std::int64_t ticks);
std::int64_t nanosOf(const FILETIME& time);
unsigned int statusOfHandle(HANDLE handle, FileStatus& out);
// The reparse tag of the item native names itself; 0 when it is no reparse
// point or cannot be read.
DWORD reparseTagAt(const std::wstring& native);
// Clears the read-only attribute of a file; true when it was set and is gone.
bool clearReadOnly(const std::wstring& native);

}  // namespace zelkdb::cli::sys::win

#endif  // ZELKDB_CLI_SYSTEMCALLSWINDOWS_H_
