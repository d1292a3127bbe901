// The file-system calls of the library, one implementation per system
// (Files_posix.cpp, Files_windows.cpp). Paths are UTF-8; on Windows they are
// converted to wide text and to the long-path form before every call, so that
// names outside the ANSI code page and paths longer than 260 units work. The
// folder walks built on them (ensureFolder, removeFolderTree) live in
// common/TextUtils and are the same on both systems.
#ifndef ZELKDB_PLATFORM_FILES_H_
#define ZELKDB_PLATFORM_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelkdb {

// What a path names. lookAt() follows a symbolic link (Linux stat); entryAt()
// reports the link itself (lstat; on Windows a reparse point such as a
// symbolic link or a junction counts as a link).
enum class PathKind { kMissing, kFile, kFolder, kLink, kOther };
PathKind lookAt(const std::string& path);
PathKind entryAt(const std::string& path);

// Creates one folder whose parent exists; true also when the folder exists
// already. Linux: mode 0755 minus the umask.
bool makeFolder(const std::string& path);
// Whether the process may read and write in the folder (access R_OK|W_OK,
// _waccess mode 6).
bool mayReadAndWrite(const std::string& path);
// Removes a file or a link (never what a link points at); false for a folder.
bool removeEntry(const std::string& path);
// Removes an empty folder.
bool removeEmptyFolder(const std::string& path);
// The names in a folder, "." and ".." left out; false when it cannot be read.
bool listFolder(const std::string& path, std::vector<std::string>* names);

// The std::filesystem form of a UTF-8 path (built from wide text on Windows,
// where a narrow path would be read in the ANSI code page), and back.
std::filesystem::path nativePath(const std::string& path);
std::string utf8Path(const std::filesystem::path& path);

// The long-path form of a path: the identity on Linux. On Windows a path that
// starts with neither "\\?\" nor "\" becomes "\\?\" followed by its absolute,
// normalised form (a bare drive "X:" first gets its "\"); other paths, and
// paths whose absolute form cannot be had, stay as they are. A last component
// that is a device name (see isDeviceName) is kept as it is behind its
// folder's absolute form.
std::string longPathForm(const std::string& path);

// True for a file name that Windows takes for a device wherever it stands in
// an ordinary path: nul, con, prn, aux, com1 to com9 and lpt1 to lpt9 in any
// letter case, alone or before a dot ("nul.db"; spaces before the dot do not
// count). The long-path form of a path ending in such a name names a file.
bool isDeviceName(std::string_view name);

}  // namespace zelkdb

#endif  // ZELKDB_PLATFORM_FILES_H_
