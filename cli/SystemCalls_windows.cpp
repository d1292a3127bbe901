// The Windows implementation of the file calls of SystemCalls.h: every path
// goes to a wide (UTF-16) call, and the system's error codes are answered in
// errno's numbering. The item calls and the process calls are in files of
// their own beside this one.
#include "SystemCalls.h"

// Only the core of the system headers; what else is needed is named below.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "SystemCallsWindows.h"

namespace zelkdb::cli::sys {
namespace win {

// Paths from this length on take the long-path form (CreateDirectoryW stops
// 12 units short of MAX_PATH).
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;

// ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers leave out.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The system's codes that the tool tells apart, in errno's numbering;
// anything else is EIO.
const struct {
  DWORD windows;
  int posix;
} kErrorCodes[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},        {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},         {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},          {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},     {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EPERM},     {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILE_EXISTS, EEXIST},           {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},      {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},      {kErrorDiskQuotaExceeded, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},          {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},          {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},     {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},   {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},  {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
    // A volume without hard links or symbolic links, as notSupportedCode().
    {ERROR_NOT_SUPPORTED, EOPNOTSUPP},
};

unsigned int errnoOf(DWORD error) {
  for (const auto& code : kErrorCodes) {
    if (code.windows == error) return static_cast<unsigned int>(code.posix);
  }
  return EIO;
}

unsigned int lastError() { return errnoOf(::GetLastError()); }

// UTF-16 of UTF-8 text; false (ERROR_NO_UNICODE_TRANSLATION) for bytes that
// are not UTF-8, such as a name a version made on Linux holds: replaced by
// U+FFFD, two such names would become one file.
bool wideOf(const std::string& utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int units =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (units <= 0) return false;
  wide.resize(static_cast<std::size_t>(units));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), units);
  return true;
}

std::string utf8Of(const wchar_t* wide, std::size_t units) {
  if (units == 0) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), nullptr, 0,
                                          nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), text.data(), bytes, nullptr,
                        nullptr);
  return text;
}

// The form of path that the wide calls take: backslashes, no doubled
// separator, and the long-path prefix on a long absolute path (which then
// must be normal: the tool's paths are). False, with the system's last
// error set, when path is not UTF-8.
bool nativeOf(const std::string& path, std::wstring& out) {
  std::wstring wide;
  if (!wideOf(path, wide)) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  out.clear();
  if (wide.starts_with(L"\\\\?\\")) {
    out = wide;
    return true;
  }
  out.reserve(wide.size() + 8);
  for (wchar_t c : wide) {
    if (c == L'/') c = L'\\';
    // A leading pair of separators begins a network path and stays.
    if (c == L'\\' && out.size() > 1 && out.back() == L'\\') continue;
    out += c;
  }
  if (out.size() >= kLongPathFrom) {
    if (out.size() > 2 && out[1] == L':' && out[2] == L'\\') {
      out = L"\\\\?\\" + out;
    } else if (out.starts_with(L"\\\\")) {
      out = L"\\\\?\\UNC\\" + out.substr(2);
    }
  }
  return true;
}

// CreateFileW on a path in the tool's form.
HANDLE openPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  std::wstring native;
  if (!nativeOf(path, native)) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(native.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t fromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

std::int64_t nanosOf(std::int64_t ticks) { return (ticks - kUnixEpochTicks) * 100; }
std::int64_t nanosOf(const FILETIME& time) {
  return nanosOf(static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                           time.dwLowDateTime));
}

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Kind and permission bits of a file's attributes. Symbolic links and
// junctions are links; other reparse points (cloud placeholders,
// deduplicated files) are the files or folders they stand for.
void fillKindAndMode(DWORD attributes, DWORD reparseTag, FileStatus& out) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkTag(reparseTag)) {
    out.kind = Kind::kLink;
  } else if (folder) {
    out.kind = Kind::kFolder;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    out.kind = Kind::kOther;
  } else {
    out.kind = Kind::kRegular;
  }
  const std::uint32_t all = folder ? 0777 : 0666;
  out.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? all & ~0222u : all;
}

// Status of an open handle: what GetFileInformationByHandle gives (size,
// modification time, volume and file index) and the change time from the
// basic information.
unsigned int statusOfHandle(HANDLE handle, FileStatus& out) {
  out = FileStatus{};
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return lastError();
  }
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagInfo, sizeof tagInfo)) {
      tag = tagInfo.ReparseTag;
    }
  }
  fillKindAndMode(info.dwFileAttributes, tag, out);
  if (out.kind == Kind::kRegular && ::GetFileType(handle) != FILE_TYPE_DISK) {
    out.kind = Kind::kOther;
  }
  out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow);
  out.mtimeNs = nanosOf(info.ftLastWriteTime);
  out.ctimeNs = nanosOf(basic.ChangeTime.QuadPart);
  out.fileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

// A handle for reading the status or setting the times of path, a folder
// or a file; the link itself unless followLinks.
HANDLE openForAttributes(const std::string& path, DWORD access, bool followLinks) {
  return openPath(path, access, kShareAll, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
}

// The reparse tag of the item native names itself (not what it points to);
// 0 when it is no reparse point or cannot be read.
DWORD reparseTagAt(const std::wstring& native) {
  ScopedHandle handle(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!handle.valid() ||
      !::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return 0;
  }
  return tag.ReparseTag;
}

// Clears the read-only attribute of a file, as a POSIX rename or unlink
// ignores the file's own permission bits; true when it was set and is gone.
bool clearReadOnly(const std::wstring& native) {
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  const DWORD kept =
      attributes & kSettableAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  return ::SetFileAttributesW(native.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
}

}  // namespace win

using namespace win;

unsigned int statusOf(const std::string& path, bool followLinks, FileStatus& out) {
  out = FileStatus{};
  ScopedHandle handle(openForAttributes(path, FILE_READ_ATTRIBUTES, followLinks));
  if (!handle.valid()) return lastError();
  return statusOfHandle(handle.get(), out);
}

unsigned int listFolder(const std::string& path, std::vector<FolderEntry>& out) {
  ScopedHandle folder(
      openPath(path, FILE_LIST_DIRECTORY, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!folder.valid()) return lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.get(), &info)) return lastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  // One call answers many entries with everything a status holds, where a
  // handle per entry would open every file.
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  for (;;) {
    if (!::GetFileInformationByHandleEx(folder.get(), FileIdBothDirectoryInfo, buffer.data(),
                                        bytes)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return 0;
      return lastError();
    }
    const char* at = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        FolderEntry e;
        e.name = utf8Of(name.data(), name.size());
        // For a reparse point the entry's EA size holds its tag.
        fillKindAndMode(entry->FileAttributes, entry->EaSize, e.status);
        e.status.size = entry->EndOfFile.QuadPart;
        e.status.mtimeNs = nanosOf(entry->LastWriteTime.QuadPart);
        e.status.ctimeNs = nanosOf(entry->ChangeTime.QuadPart);
        e.status.fileId = static_cast<std::uint64_t>(entry->FileId.QuadPart);
        out.push_back(std::move(e));
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

File::~File() {
  if (isOpen()) ::CloseHandle(asHandle(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::CloseHandle(asHandle(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

unsigned int notRegularCode() { return ENXIO; }

unsigned int File::openRead(const std::string& path) {
  if (isOpen()) ::CloseHandle(asHandle(handle_));
  // Backup semantics open a folder too, so that it is refused as one.
  HANDLE opened = openPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN);
  handle_ = fromHandle(opened);
  if (opened == INVALID_HANDLE_VALUE) return lastError();
  FileStatus st;
  const unsigned int code = statusOfHandle(opened, st);
  if (code != 0 || st.kind != Kind::kRegular) {
    ::CloseHandle(opened);
    handle_ = kNoHandle;
    return code != 0 ? code : notRegularCode();
  }
  return 0;
}

unsigned int File::create(const std::string& path) {
  if (isOpen()) ::CloseHandle(asHandle(handle_));
  HANDLE opened = openPath(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  handle_ = fromHandle(opened);
  return opened == INVALID_HANDLE_VALUE ? lastError() : 0;
}

unsigned int File::read(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD n = 0;
  if (!::ReadFile(asHandle(handle_), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                  nullptr)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : errnoOf(error);
  }
  got = n;
  return 0;
}

unsigned int File::readFull(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  auto* bytes = static_cast<char*>(data);
  while (got < size) {
    std::size_t n = 0;
    if (unsigned int code = read(bytes + got, size - got, n)) return code;
    if (n == 0) break;
    got += n;
  }
  return 0;
}

unsigned int File::readAt(std::int64_t offset, void* data, std::size_t size,
                          std::size_t& got) {
  got = 0;
  auto* bytes = static_cast<char*>(data);
  while (got < size) {
    // The offset of a synchronous handle's read comes with the call.
    const auto at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(asHandle(handle_), bytes + got,
                    static_cast<DWORD>(std::min(size - got, kMaxTransfer)), &n, &where)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return errnoOf(error);
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

unsigned int File::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD n = 0;
    if (!::WriteFile(asHandle(handle_), bytes, static_cast<DWORD>(std::min(size, kMaxTransfer)),
                     &n, nullptr)) {
      return lastError();
    }
    if (n == 0) return EIO;
    bytes += n;
    size -= n;
  }
  return 0;
}

unsigned int File::status(FileStatus& out) const { return statusOfHandle(asHandle(handle_), out); }

unsigned int File::flush() { return ::FlushFileBuffers(asHandle(handle_)) ? 0 : lastError(); }

unsigned int File::close() {
  const bool open = isOpen();
  HANDLE handle = asHandle(handle_);
  handle_ = kNoHandle;
  return (open && !::CloseHandle(handle)) ? lastError() : 0;
}

unsigned int File::closeForGroup() {
  const unsigned int flushed = isOpen() ? flush() : 0;
  const unsigned int closed = close();
  return flushed != 0 ? flushed : closed;
}

unsigned int renameReplace(const std::string& from, const std::string& to) {
  std::wstring source;
  std::wstring target;
  if (!nativeOf(from, source) || !nativeOf(to, target)) return lastError();
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return 0;
  DWORD error = ::GetLastError();
  // The code a read-only target fails with differs between systems that
  // run Windows programs: the attribute itself tells.
  if (clearReadOnly(target)) {
    if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return 0;
    error = ::GetLastError();
  }
  return errnoOf(error);
}

unsigned int removeFile(const std::string& path) {
  std::wstring native;
  if (!nativeOf(path, native)) return lastError();
  if (::DeleteFileW(native.c_str())) return 0;
  DWORD error = ::GetLastError();
  if (clearReadOnly(native)) {
    if (::DeleteFileW(native.c_str())) return 0;
    error = ::GetLastError();
  }
  // A link to a folder (a symbolic link or a junction) is a folder to the
  // system: it goes as one, the folder it points to untouched.
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      isLinkTag(reparseTagAt(native))) {
    if (::RemoveDirectoryW(native.c_str())) return 0;
    error = ::GetLastError();
  }
  const unsigned int code = errnoOf(error);
  return code == ENOENT ? 0 : code;
}

unsigned int makeFolder(const std::string& path) {
  std::wstring native;
  if (!nativeOf(path, native)) return lastError();
  if (::CreateDirectoryW(native.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return errnoOf(error);
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
             ? 0
             : static_cast<unsigned int>(ENOTDIR);
}

// Every file of a group was flushed through its own handle as it was closed
// and every rename wrote through: the group is on stable storage already.
// (Flushing a whole volume needs a handle on the volume, which only an
// administrator may open.)
unsigned int flushGroup(const std::string&) { return 0; }

unsigned int setPermissions(const std::string& path, std::uint32_t mode) {
  std::wstring native;
  if (!nativeOf(path, native)) return lastError();
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
  // The read-only attribute is all Windows keeps of the bits: set when the
  // owner may not write.
  DWORD wanted = attributes & kSettableAttributes;
  if ((mode & 0200) == 0) {
    wanted |= FILE_ATTRIBUTE_READONLY;
  } else {
    wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  if (wanted == (attributes & kSettableAttributes)) return 0;
  return ::SetFileAttributesW(native.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL)
             ? 0
             : lastError();
}

// The read-only attribute of a folder does not stop writes into it.
unsigned int letOwnerWriteInto(const std::string&) { return 0; }

unsigned int setModifiedTime(const std::string& path, std::int64_t mtimeNs) {
  ScopedHandle handle(openForAttributes(path, FILE_WRITE_ATTRIBUTES, false));
  if (!handle.valid()) return lastError();
  // Whole 100 ns ticks, rounded down; 0 would mean "leave as it is".
  std::int64_t ticks = mtimeNs / 100 - (mtimeNs % 100 < 0 ? 1 : 0) + kUnixEpochTicks;
  if (ticks < 1) ticks = 1;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ::SetFileTime(handle.get(), nullptr, nullptr, &time) ? 0 : lastError();
}

bool isNoSpace(unsigned int code) { return code == ENOSPC; }

std::string errorText(unsigned int code) {
  // The C runtime names the codes of its own table only and calls the rest
  // (those of links and of operations a volume lacks among them) "Unknown
  // error": these get the words POSIX gives them.
  static const struct {
    unsigned int code;
    const char* text;
  } kTexts[] = {
      {EOPNOTSUPP, "Operation not supported"},
      {ENOTSUP, "Not supported"},
      {ELOOP, "Too many levels of symbolic links"},
      {ENODATA, "No data available"},
  };
  for (const auto& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return std::strerror(static_cast<int>(code));
}

std::string folderIdentity(const std::string& path) {
  ScopedHandle handle(openForAttributes(path, FILE_READ_ATTRIBUTES, true));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

bool canWrite(const std::string& folder) {
  // Access lists decide, which no attribute tells: a probe that the system
  // deletes when it is closed (or the process ends).
  static std::atomic<unsigned int> counter{0};
  const std::string probe = folder + "/.zelkdb-probe-" + std::to_string(::GetCurrentProcessId()) +
                            "-" + std::to_string(counter++);
  HANDLE handle = openPath(probe, GENERIC_WRITE, 0, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

}  // namespace zelkdb::cli::sys
