// The POSIX (Linux) implementation of SystemCalls.h.
#include "SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zelkdb::cli::sys {
namespace {

// Never answers 0, which the callers take for success: a failure that left errno at 0 becomes EIO.
// It has to run before any other call that may change errno.
unsigned int lastError() { return errno != 0 ? static_cast<unsigned int>(errno) : EIO; }

// Also right before 1970, where tv_nsec still counts upwards: second -1 with 999999999 ns gives
// -1.
std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void fill(const struct stat& st, FileStatus& out) {
  if (S_ISREG(st.st_mode)) {
    out.kind = Kind::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    out.kind = Kind::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    out.kind = Kind::kLink;
  } else {
    out.kind = Kind::kOther;
  }
  out.size = static_cast<std::int64_t>(st.st_size);
  out.mtimeNs = nanos(st.st_mtim);
  out.ctimeNs = nanos(st.st_ctim);
  out.fileId = static_cast<std::uint64_t>(st.st_ino);
  // Only the permission, set-id and sticky bits are kept, as kind already holds the file type:
  // 0100644 becomes 0644.
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.linkCount = static_cast<std::uint64_t>(st.st_nlink);
}

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The root "/" keeps its slash and an empty path stays empty; "/data//" becomes "/data".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

unsigned int statusOf(const std::string& path, bool followLinks, FileStatus& out) {
  struct stat st{};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  out = FileStatus{};
  if (rc != 0) {
    const unsigned int code = lastError();
    return code;
  }
  fill(st, out);
  return 0;
}

// Entries are appended to out in the order the system answers them, unsorted. When reading breaks
// off, out keeps those read so far.
unsigned int listFolder(const std::string& path, std::vector<FolderEntry>& out) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) return lastError();
  // This descriptor belongs to dir, and closedir closes it. Looking names up through it avoids
  // building a full path for each entry.
  const int fd = ::dirfd(dir.get());
  for (;;) {
    // readdir answers null both at the end and on an error; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return lastError();
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FolderEntry e;
    e.name = name;
    struct stat st{};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry whose status can't be read, such as one deleted since readdir named it, stays in
      // the list with its error, and the listing goes on.
      e.error = lastError();
    } else {
      fill(st, e.status);
    }
    out.push_back(std::move(e));
  }
  return 0;
}

File::~File() {
  if (isOpen()) ::close(fd(handle_));
}

// The source gives up the descriptor, so that its destructor can't close a number that this
// object, or a later open, is using.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::close(fd(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

unsigned int notRegularCode() { return ENXIO; }

unsigned int File::openRead(const std::string& path) {
  if (isOpen()) ::close(fd(handle_));
  // O_NONBLOCK: a FIFO must not block the open; regular files ignore it.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Stored before the check, so that a failed open doesn't leave the number of the descriptor
  // closed above in handle_.
  handle_ = opened;
  if (opened < 0) return lastError();
  struct stat st{};
  const bool statusRead = ::fstat(opened, &st) == 0;
  if (!statusRead || !S_ISREG(st.st_mode)) {
    // The code is taken before the close, which could change errno. A failed fstat reports its own
    // error, not that the item is no regular file.
    const unsigned int code = statusRead ? notRegularCode() : lastError();
    ::close(opened);
    handle_ = kNoHandle;
    return code;
  }
  ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

unsigned int File::create(const std::string& path) {
  if (isOpen()) ::close(fd(handle_));
  // An existing file is emptied and keeps its mode; 0600, less the umask, applies only to a new
  // one.
  const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  handle_ = opened;
  return opened < 0 ? lastError() : 0;
}

// One read, which may bring less than size; success with got at 0 means the end of the file when
// size is not 0. A signal only repeats the call.
unsigned int File::read(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(fd(handle_), data, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return lastError();
  }
}

// Success with got below size means the file ended: asked for 10 bytes with 7 left, it reads 7,
// then 0, and answers got = 7. After an error, got counts the bytes that arrived before it.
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

// pread leaves the descriptor's own position alone, so this doesn't disturb a sequence of read
// calls.
unsigned int File::readAt(std::int64_t offset, void* data, std::size_t size,
                          std::size_t& got) {
  got = 0;
  auto* bytes = static_cast<char*>(data);
  while (got < size) {
    const ssize_t n = ::pread(fd(handle_), bytes + got, size - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// write may take only part of the data, so the loop goes on with the rest. After an error, some of
// the bytes may already be in the file.
unsigned int File::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd(handle_), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

unsigned int File::status(FileStatus& out) const {
  struct stat st{};
  out = FileStatus{};
  if (::fstat(fd(handle_), &st) != 0) return lastError();
  fill(st, out);
  return 0;
}

unsigned int File::flush() { return ::fsync(fd(handle_)) == 0 ? 0 : lastError(); }

unsigned int File::close() {
  const bool open = isOpen();
  const int descriptor = fd(handle_);
  // Cleared before the result is known: Linux frees the descriptor even when close reports an
  // error, so a second try could hit another file. Closing again answers 0.
  handle_ = kNoHandle;
  return (open && ::close(descriptor) != 0) ? lastError() : 0;
}

// The group's flush (syncfs) writes the data out.
unsigned int File::closeForGroup() { return close(); }

unsigned int renameReplace(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : lastError();
}

// A file that is already gone counts as removed.
unsigned int removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : lastError();
}

unsigned int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  const unsigned int code = lastError();
  struct stat st{};
  // A folder that is already there counts as made, and so does a link to one, because stat follows
  // it. Missing parents are not made.
  if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return code == EEXIST ? static_cast<unsigned int>(ENOTDIR) : code;
}

unsigned int flushGroup(const std::string& folder) {
  // The descriptor only tells syncfs which file system to write out.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return lastError();
  // One call writes out every file of the batch and the renames that named
  // them, where a flush per file would wait for the disk once per object.
  const unsigned int code = ::syncfs(descriptor) == 0 ? 0 : lastError();
  ::close(descriptor);
  return code;
}

unsigned int setPermissions(const std::string& path, std::uint32_t mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : lastError();
}

unsigned int letOwnerWriteInto(const std::string& folder) {
  if (::geteuid() == 0) return 0;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return lastError();
  // 0300 is the owner's write and search permission, both needed to make entries. A folder of 0555
  // becomes 0755; a link or another kind of item is left as it is. Root returned earlier, as these
  // bits don't hold it back.
  if (!S_ISDIR(st.st_mode) || (st.st_mode & 0300) == 0300) return 0;
  return setPermissions(folder, (st.st_mode & 07777) | 0300);
}

unsigned int setModifiedTime(const std::string& path, std::int64_t mtimeNs) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtimeNs / 1000000000);
  times[1].tv_nsec = static_cast<long>(mtimeNs % 1000000000);
  // Division rounds towards zero, but tv_nsec must not be negative. For -1 ns it gives 0 s and -1
  // ns, which becomes -1 s and 999999999 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_nsec += 1000000000;
    times[1].tv_sec -= 1;
  }
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : lastError();
}

// A used-up disk quota counts as a full disk.
bool isNoSpace(unsigned int code) { return code == ENOSPC || code == EDQUOT; }

std::string errorText(unsigned int code) { return std::strerror(static_cast<int>(code)); }

// Device and inode, as in "2049:131", so different paths to one folder give the same text. Empty
// when the path can't be read or is no folder.
std::string folderIdentity(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// Making an entry in a folder takes both write and search permission.
bool canWrite(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// The first that applies: XDG_DATA_HOME, /var/lib if this user can write there, then .local/share
// under HOME. An empty variable counts as unset, and an empty answer means no folder was found.
std::string commonDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] != '\0') return withoutTrailingSlash(xdg);
  if (canWrite("/var/lib")) return "/var/lib";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return withoutTrailingSlash(home) + "/.local/share";
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void setUpConsole() {}

bool isTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

bool localTime(std::int64_t seconds, std::tm& out) {
  const std::time_t secs = static_cast<std::time_t>(seconds);
  return ::localtime_r(&secs, &out) != nullptr;
}

// The controlling terminal, not stdin: a passphrase is asked even when
// stdin is a pipe, and never read from one.
unsigned int readSecretLine(const std::string& prompt, std::string& line) {
  line.clear();
  // O_NOCTTY keeps the open from making this the process's controlling terminal.
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return static_cast<unsigned int>(errno);
  termios before{};
  // The settings are kept to be put back after the input; where they can't be read, the echo is
  // left alone.
  const bool echoOff = ::tcgetattr(fd, &before) == 0;
  if (echoOff) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt.data(), prompt.size());
  unsigned int code = 0;
  for (char c = 0;;) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) code = static_cast<unsigned int>(errno);
    // End of input also ends the line, with code 0 and whatever was typed so far.
    if (got <= 0 || c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  if (echoOff) (void)::tcsetattr(fd, TCSAFLUSH, &before);
  (void)!::write(fd, "\n", 1);
  ::close(fd);
  return code;
}

std::string hostName() {
  char buf[256] = {};
  // The last byte is held back and stays 0, so even a cut name is terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

int processId() { return static_cast<int>(::getpid()); }

bool environmentValue(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  // An unset variable leaves value untouched; one set to nothing answers true with an empty value.
  if (text == nullptr) return false;
  value = text;
  return true;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(fd(handle_));
}

// Never waits: a lock held elsewhere answers false at once. The descriptor stays open then, so a
// later call tries again on the same file. A refused change of mode can lose the lock held before,
// which is why held_ follows the last call.
bool FileLock::tryLock(const std::string& path, bool exclusive) {
  if (handle_ < 0) handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A store on read-only media still takes a shared lock through a read-only
  // handle.
  if (handle_ < 0 && !exclusive) handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle_ < 0) return false;
  // flock changes the mode of a lock this descriptor holds.
  held_ = ::flock(fd(handle_), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
  return held_;
}

}  // namespace zelkdb::cli::sys
