// The POSIX (Linux) implementation of the item calls of SystemCalls.h:
// what a backup keeps of an item beside its content (kind, owner, times,
// links, extended attributes, data extents of sparse files) and how a
// restore makes them again.
#include "SystemCalls.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelkdb::cli::sys {
namespace {

unsigned int lastError() { return errno != 0 ? static_cast<unsigned int>(errno) : EIO; }

std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

ItemKind itemKindOf(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return ItemKind::kRegular;
    case S_IFDIR: return ItemKind::kFolder;
    case S_IFLNK: return ItemKind::kSymlink;
    case S_IFIFO: return ItemKind::kFifo;
    case S_IFSOCK: return ItemKind::kSocket;
    case S_IFCHR: return ItemKind::kCharDevice;
    case S_IFBLK: return ItemKind::kBlockDevice;
    default: return ItemKind::kMissing;
  }
}

// A buffer size for getpwuid_r and its kin, grown while they answer ERANGE.
std::size_t firstLookupBufferSize() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  return size > 0 ? static_cast<std::size_t>(size) : 1024;
}

// Calls lookup(buffer, size, result) until the buffer is large enough;
// lookup answers getpwuid_r's code. False when there is no such entry.
template <typename Lookup>
bool lookUpEntry(Lookup lookup) {
  std::vector<char> buffer(firstLookupBufferSize());
  for (;;) {
    void* found = nullptr;
    const int code = lookup(buffer.data(), buffer.size(), &found);
    if (code == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return code == 0 && found != nullptr;
  }
}

std::string lookUpUserName(std::uint32_t uid) {
  std::string name;
  lookUpEntry([&](char* buf, std::size_t size, void** found) {
    struct passwd entry{};
    struct passwd* result = nullptr;
    const int code = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buf, size, &result);
    if (code == 0 && result != nullptr) name = result->pw_name;
    *found = result;
    return code;
  });
  return name;
}

std::string lookUpGroupName(std::uint32_t gid) {
  std::string name;
  lookUpEntry([&](char* buf, std::size_t size, void** found) {
    struct group entry{};
    struct group* result = nullptr;
    const int code = ::getgrgid_r(static_cast<gid_t>(gid), &entry, buf, size, &result);
    if (code == 0 && result != nullptr) name = result->gr_name;
    *found = result;
    return code;
  });
  return name;
}

// Names of ids, each looked up once: a tree has few owners and many items,
// and a lookup may ask a directory service.
class NameCache {
 public:
  template <typename LookUp>
  std::string nameOf(std::uint32_t id, LookUp lookUp) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = names_.find(id);
    if (found != names_.end()) return found->second;
    return names_.emplace(id, lookUp(id)).first->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::string> names_;
};

NameCache& userNames() {
  static NameCache cache;
  return cache;
}

NameCache& groupNames() {
  static NameCache cache;
  return cache;
}

struct timespec timespecOf(std::int64_t ns) {
  struct timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    t.tv_sec -= 1;
  }
  return t;
}

// Splits the NUL-separated names that llistxattr answers.
std::vector<std::string> splitNames(const std::vector<char>& list, std::size_t size) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (list[i] != '\0') continue;
    if (i > start) names.emplace_back(list.data() + start, i - start);
    start = i + 1;
  }
  return names;
}

// Calls query(buffer, size) (an l*xattr call answering a length or -1) with
// a buffer large enough for its answer; the answer may grow between the
// call that sizes the buffer and the one that fills it.
template <typename Query>
unsigned int queryGrowing(Query query, std::vector<char>& buffer, std::size_t& got) {
  for (;;) {
    const ssize_t needed = query(nullptr, 0);
    if (needed < 0) return lastError();
    buffer.resize(static_cast<std::size_t>(needed) + 1);
    const ssize_t n = query(buffer.data(), buffer.size());
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != ERANGE) return lastError();
  }
}

}  // namespace

unsigned int notSupportedCode() { return EOPNOTSUPP; }

bool isNotSupported(unsigned int code) { return code == EOPNOTSUPP || code == ENOTSUP; }

bool runsPrivileged() { return ::geteuid() == 0; }

unsigned int itemFactsOf(const std::string& path, ItemFacts& out) {
  out = ItemFacts{};
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return lastError();
  out.kind = itemKindOf(st.st_mode);
  out.size = static_cast<std::int64_t>(st.st_size);
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.uid = static_cast<std::uint32_t>(st.st_uid);
  out.gid = static_cast<std::uint32_t>(st.st_gid);
  out.userName = userNameOf(out.uid);
  out.groupName = groupNameOf(out.gid);
  out.mtimeNs = nanos(st.st_mtim);
  out.ctimeNs = nanos(st.st_ctim);
  out.atimeNs = nanos(st.st_atim);
  out.rdev = static_cast<std::uint64_t>(st.st_rdev);
  out.linkCount = static_cast<std::uint64_t>(st.st_nlink);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

std::string userNameOf(std::uint32_t uid) { return userNames().nameOf(uid, lookUpUserName); }

std::string groupNameOf(std::uint32_t gid) { return groupNames().nameOf(gid, lookUpGroupName); }

bool userIdOf(const std::string& name, std::uint32_t& uid) {
  return !name.empty() && lookUpEntry([&](char* buf, std::size_t size, void** found) {
    struct passwd entry{};
    struct passwd* result = nullptr;
    const int code = ::getpwnam_r(name.c_str(), &entry, buf, size, &result);
    if (code == 0 && result != nullptr) uid = static_cast<std::uint32_t>(result->pw_uid);
    *found = result;
    return code;
  });
}

bool groupIdOf(const std::string& name, std::uint32_t& gid) {
  return !name.empty() && lookUpEntry([&](char* buf, std::size_t size, void** found) {
    struct group entry{};
    struct group* result = nullptr;
    const int code = ::getgrnam_r(name.c_str(), &entry, buf, size, &result);
    if (code == 0 && result != nullptr) gid = static_cast<std::uint32_t>(result->gr_gid);
    *found = result;
    return code;
  });
}

unsigned int readLinkTarget(const std::string& path, std::string& target) {
  target.clear();
  // The link's size is a hint only (some file systems answer 0): the buffer
  // grows until the target fits with room to spare, which proves it whole.
  struct stat st{};
  std::size_t size = ::lstat(path.c_str(), &st) == 0 && st.st_size > 0
                         ? static_cast<std::size_t>(st.st_size) + 1
                         : 256;
  for (;;) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return lastError();
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      target = std::move(buffer);
      return 0;
    }
    if (size >= (1u << 24)) return ENAMETOOLONG;
    size *= 2;
  }
}

unsigned int makeSymlink(const std::string& target, const std::string& path) {
  // A target with a NUL byte would be cut short by the call.
  if (target.find('\0') != std::string::npos) return EINVAL;
  return ::symlink(target.c_str(), path.c_str()) == 0 ? 0 : lastError();
}

unsigned int makeHardLink(const std::string& existing, const std::string& path) {
  // No AT_SYMLINK_FOLLOW: a link names the symbolic link itself.
  return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) == 0 ? 0
                                                                              : lastError();
}

unsigned int makeFifo(const std::string& path, std::uint32_t mode) {
  return ::mkfifo(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : lastError();
}

unsigned int makeDevice(const std::string& path, ItemKind kind, std::uint32_t mode,
                        std::uint64_t rdev) {
  if (kind != ItemKind::kCharDevice && kind != ItemKind::kBlockDevice) return EINVAL;
  const mode_t type = kind == ItemKind::kCharDevice ? S_IFCHR : S_IFBLK;
  const mode_t bits = static_cast<mode_t>(mode & 07777);
  return ::mknod(path.c_str(), type | bits, static_cast<dev_t>(rdev)) == 0 ? 0 : lastError();
}

unsigned int setOwner(const std::string& path, std::uint32_t uid, std::uint32_t gid) {
  return ::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0
             ? 0
             : lastError();
}

unsigned int setItemTimes(const std::string& path, std::int64_t atimeNs, std::int64_t mtimeNs) {
  const struct timespec times[2] = {timespecOf(atimeNs), timespecOf(mtimeNs)};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : lastError();
}

unsigned int setItemPermissions(const std::string& path, std::uint32_t mode) {
  // The C library changes the item itself, and answers EOPNOTSUPP for a
  // symbolic link, whose bits Linux does not keep.
  const mode_t bits = static_cast<mode_t>(mode & 07777);
  if (::fchmodat(AT_FDCWD, path.c_str(), bits, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  const unsigned int code = lastError();
  // Without /proc the C library answers EOPNOTSUPP for every item: one that
  // is no link is changed by chmod, which has nothing to follow then.
  struct stat st{};
  if (isNotSupported(code) && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    return ::chmod(path.c_str(), bits) == 0 ? 0 : lastError();
  }
  return code;
}

unsigned int listAttributes(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list;
  std::size_t got = 0;
  const unsigned int code = queryGrowing(
      [&](char* buf, std::size_t size) { return ::llistxattr(path.c_str(), buf, size); }, list,
      got);
  if (code == 0) names = splitNames(list, got);
  return code;
}

unsigned int getAttribute(const std::string& path, const std::string& name,
                          std::string& value) {
  value.clear();
  std::vector<char> bytes;
  std::size_t got = 0;
  const unsigned int code = queryGrowing(
      [&](char* buf, std::size_t size) {
        return ::lgetxattr(path.c_str(), name.c_str(), buf, size);
      },
      bytes, got);
  if (code == 0) value.assign(bytes.data(), got);
  return code;
}

unsigned int setAttribute(const std::string& path, const std::string& name,
                          const std::string& value) {
  return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0
             ? 0
             : lastError();
}

namespace {

// The data extents of an open regular file from SEEK_DATA and SEEK_HOLE.
// False when the system cannot tell (the caller takes the whole file).
bool seekExtents(int descriptor, std::int64_t size, std::vector<Extent>& out,
                 unsigned int& code) {
  code = 0;
  off_t at = 0;
  while (at < size) {
    const off_t data = ::lseek(descriptor, at, SEEK_DATA);
    if (data < 0) {
      // ENXIO: no data from at on, the rest is a hole.
      if (errno == ENXIO) return true;
      if (errno == EINVAL || errno == EOPNOTSUPP) return false;
      code = lastError();
      return true;
    }
    const off_t hole = ::lseek(descriptor, data, SEEK_HOLE);
    if (hole < 0) {
      code = lastError();
      return true;
    }
    // The file may have grown since its size was read: the extents stay
    // within that size, as the rest of the backup reads it.
    const off_t end = hole < size ? hole : static_cast<off_t>(size);
    if (end > data) out.push_back(Extent{data, end - data});
    at = hole;
  }
  return true;
}

}  // namespace

unsigned int dataExtentsOf(const std::string& path, std::vector<Extent>& out,
                           std::int64_t& size) {
  out.clear();
  size = 0;
  // Opening a device may act on it (a tape rewinds): only regular files are
  // opened, and the handle's own status confirms it.
  struct stat before{};
  if (::lstat(path.c_str(), &before) != 0) return lastError();
  if (S_ISLNK(before.st_mode)) return ELOOP;
  if (!S_ISREG(before.st_mode)) return notRegularCode();
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return lastError();
  struct stat st{};
  unsigned int code = 0;
  if (::fstat(descriptor, &st) != 0) {
    code = lastError();
  } else if (!S_ISREG(st.st_mode)) {
    code = notRegularCode();
  } else {
    size = static_cast<std::int64_t>(st.st_size);
    if (!seekExtents(descriptor, size, out, code)) {
      out.clear();
      if (size > 0) out.push_back(Extent{0, size});
    }
  }
  ::close(descriptor);
  if (code != 0) {
    out.clear();
    size = 0;
  }
  return code;
}

SparseFile::~SparseFile() {
  if (handle_ >= 0) ::close(fd(handle_));
}

unsigned int SparseFile::create(const std::string& path) {
  if (handle_ >= 0) ::close(fd(handle_));
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  end_ = 0;
  return handle_ < 0 ? lastError() : 0;
}

unsigned int SparseFile::createNew(const std::string& path) {
  if (handle_ >= 0) ::close(fd(handle_));
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  end_ = 0;
  return handle_ < 0 ? lastError() : 0;
}

unsigned int SparseFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd(handle_), bytes, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  end_ = std::max(end_, offset);
  return 0;
}

unsigned int SparseFile::finish(std::int64_t size) {
  const int descriptor = fd(handle_);
  handle_ = -1;
  if (descriptor < 0) return EBADF;
  // ftruncate extends without allocating: the trailing hole stays a hole.
  // A file whose last bytes were written has its size already (it was
  // made empty).
  unsigned int code =
      size == end_ || ::ftruncate(descriptor, static_cast<off_t>(size)) == 0 ? 0 : lastError();
  if (::close(descriptor) != 0 && code == 0) code = lastError();
  return code;
}

}  // namespace zelkdb::cli::sys
