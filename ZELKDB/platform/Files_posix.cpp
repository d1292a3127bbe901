// Linux implementation of the file-system calls (see Files.h).
#include "ZELKDB/platform/Files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace zelkdb {

namespace {

// Only entryAt() can get kLink from this, because stat() has already followed the link by the time
// lookAt() calls it.
PathKind kindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return PathKind::kFile;
  if (S_ISDIR(info.st_mode)) return PathKind::kFolder;
  if (S_ISLNK(info.st_mode)) return PathKind::kLink;
  return PathKind::kOther;
}

}  // namespace

PathKind lookAt(const std::string& path) {
  struct stat info {};
  // Every stat failure counts as missing, so a dangling link or a folder on the way that may not
  // be searched reports kMissing too.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  return kindOf(info);
}

PathKind entryAt(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return PathKind::kMissing;
  return kindOf(info);
}

bool makeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool mayReadAndWrite(const std::string& path) {
  return ::access(path.c_str(), R_OK | W_OK) == 0;
}

bool removeEntry(const std::string& path) {
  const PathKind kind = entryAt(path);
  // entryAt() does not follow links, so a link to a folder passes this test and is unlinked while
  // its target stays.
  if (kind == PathKind::kMissing || kind == PathKind::kFolder) return false;
  return ::unlink(path.c_str()) == 0;
}

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool listFolder(const std::string& path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  bool ok = true;
  while (true) {
    // readdir() returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    const std::string name = entry->d_name;
    // Names are appended without clearing the vector, so those read before a failure stay in it.
    if (name != "." && name != "..") names->push_back(name);
  }
  ::closedir(dir);
  return ok;
}

std::filesystem::path nativePath(const std::string& path) { return std::filesystem::path(path); }

std::string utf8Path(const std::filesystem::path& path) { return path.string(); }

std::string longPathForm(const std::string& path) { return path; }

}  // namespace zelkdb
