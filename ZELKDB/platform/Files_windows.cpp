// Windows implementation of the file-system calls (see Files.h): every call
// takes the wide long-path form of its UTF-8 path.
#include "ZELKDB/platform/Files.h"

#include <windows.h>
#include <io.h>

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

std::wstring longForm(std::wstring path) {
  if (path.empty() || path.starts_with(kLongPrefix) || path.front() == L'\\') return path;
  // The absolute form of a path ending in a device name is the device
  // ("\\.\nul"): such a name is put behind its folder's absolute form.
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut != std::wstring::npos && cut + 1 < path.size() && cut > 0 &&
      isDeviceName(wideToUtf8(std::wstring_view(path).substr(cut + 1)))) {
    std::wstring folder = longForm(path.substr(0, cut));
    if (!folder.starts_with(kLongPrefix)) return path;
    if (folder.back() != L'\\') folder += L'\\';
    return folder + path.substr(cut + 1);
  }
  // "X:" alone names the drive's current folder; the drive's root is meant.
  if (path.size() == 2 && path[1] == L':') path += L'\\';
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return std::wstring(kLongPrefix) + full;
}

std::wstring longWide(const std::string& path) { return longForm(utf8ToWideLenient(path)); }

DWORD attributesOf(const std::wstring& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
}

}  // namespace

PathKind lookAt(const std::string& path) {
  const std::wstring wide = longWide(path);
  DWORD attributes = attributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: what it points at decides, as stat() follows a link.
    HANDLE handle = ::CreateFileW(wide.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Access 0 is enough to read attributes, and FILE_FLAG_BACKUP_SEMANTICS is what allows a
    // folder to be opened. A link whose target is gone fails here and counts as missing.
    if (handle == INVALID_HANDLE_VALUE) return PathKind::kMissing;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!read) return PathKind::kMissing;
    // From here on the target's attributes replace those of the link, so the last line serves both
    // cases.
    attributes = info.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

PathKind entryAt(const std::string& path) {
  const DWORD attributes = attributesOf(longWide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  // Tested before the folder bit, because a junction or a link to a folder carries both bits and
  // must be reported as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

bool makeFolder(const std::string& path) {
  const std::wstring wide = longWide(path);
  return ::CreateDirectoryW(wide.c_str(), nullptr) != 0 ||
         ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool mayReadAndWrite(const std::string& path) {
  const std::wstring wide = longWide(path);
  return ::_waccess(wide.c_str(), 6) == 0;
}

bool removeEntry(const std::string& path) {
  const std::wstring wide = longWide(path);
  const DWORD attributes = attributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A link to a folder is removed as a folder entry; its target stays.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           ::RemoveDirectoryW(wide.c_str()) != 0;
  }
  // DeleteFileW on a symbolic link to a file deletes the link and leaves the target.
  return ::DeleteFileW(wide.c_str()) != 0;
}

bool removeEmptyFolder(const std::string& path) {
  const std::wstring wide = longWide(path);
  return ::RemoveDirectoryW(wide.c_str()) != 0;
}

bool listFolder(const std::string& path, std::vector<std::string>* names) {
  std::wstring pattern = longWide(path);
  if (pattern.empty()) return false;
  // A drive root already ends in a backslash, and a doubled one would not be folded behind the
  // long prefix. "\\?\C:\data" gives the pattern "\\?\C:\data\*", "\\?\C:\" gives "\\?\C:\*".
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names->push_back(wideToUtf8(name));
  } while (::FindNextFileW(find, &entry) != 0);
  // FindNextFileW returns 0 at the end and on failure alike, and only the last error separates
  // them. It is read before FindClose, which may change it.
  const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  return complete;
}

std::filesystem::path nativePath(const std::string& path) {
  return std::filesystem::path(utf8ToWideLenient(path));
}

std::string utf8Path(const std::filesystem::path& path) { return wideToUtf8(path.native()); }

std::string longPathForm(const std::string& path) {
  return wideToUtf8(longForm(utf8ToWideLenient(path)));
}

}  // namespace zelkdb
