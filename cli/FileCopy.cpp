/*
 * Copies, hashes and truncates files through POSIX descriptors and creates the folders they go
 * into. Both copy functions get the source from openSource and hand two descriptors to pump, which
 * writes each block at the offset it was read from and then feeds digest, limiter and progress.
 * They end with an explicit close, so that a late write error fails the copy. A failed copy leaves
 * in the destination what it had written.
 */
#include "FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "CliContext.h"
#include "Md5.h"
#include "Progress.h"

namespace zelkdb::cli {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failed close (a late write error).
  unsigned int close() {
    // The member is cleared first, so the destructor cannot close the number again after another
    // thread may have been given it.
    int fd = fd_;
    fd_ = -1;
    return (fd >= 0 && ::close(fd) != 0) ? static_cast<unsigned int>(errno) : 0;
  }

 private:
  int fd_;
};

// Keeps a failure from being reported as 0, which callers read as success.
unsigned int lastError() { return errno != 0 ? static_cast<unsigned int>(errno) : EIO; }

// Opens a source for reading; refuses anything but a regular file without
// blocking on a FIFO.
unsigned int openSource(const std::string& src, int& fd) {
  fd = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastError();
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    unsigned int code = lastError();
    ::close(fd);
    fd = -1;
    return code;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    return kCodeNotRegular;
  }
  // Back to blocking reads for the content.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

// pwrite may take only part of the data, so the loop moves on by what was written; EINTR repeats
// the same piece.
unsigned int writeAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

// Copies from offset until length bytes (or the end when length < 0).
unsigned int pump(int in, int out, std::int64_t offset, std::int64_t length, Md5* md5,
                  const CopyContext& ctx, std::int64_t& copied) {
  std::vector<char> buffer(kBufferSize);
  copied = 0;
  while (length < 0 || copied < length) {
    std::size_t want = buffer.size();
    // Shortens the last block: a range of 600 KiB is read as 256, 256 and 88 KiB.
    if (length >= 0 && static_cast<std::int64_t>(want) > length - copied) {
      want = static_cast<std::size_t>(length - copied);
    }
    ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(offset + copied));
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // The end of the source is no error here, even when the range is not filled; the caller
    // compares copied with length.
    if (n == 0) break;
    if (unsigned int code = writeAll(out, buffer.data(), static_cast<std::size_t>(n),
                                     offset + copied)) {
      return code;
    }
    if (md5 != nullptr) md5->update(buffer.data(), static_cast<std::size_t>(n));
    copied += n;
    if (ctx.limiter != nullptr) ctx.limiter->consume(n);
    if (ctx.progress != nullptr) ctx.progress->addBytes(n);
  }
  return 0;
}

}  // namespace

RateLimiter::RateLimiter(std::int64_t bytesPerSecond)
    : rate_(bytesPerSecond), start_(std::chrono::steady_clock::now()) {}

void RateLimiter::consume(std::int64_t bytes) {
  if (rate_ <= 0) return;
  consumed_ += bytes;
  // Works from the total since the start, not from this call alone: at 1000000 bytes per second,
  // 262144 bytes are due after 262144 microseconds, and a caller that is earlier sleeps for the
  // rest.
  const auto due = start_ + std::chrono::microseconds(consumed_ * 1000000 / rate_);
  const auto now = std::chrono::steady_clock::now();
  if (due > now) std::this_thread::sleep_for(due - now);
}

unsigned int copyWholeFile(const std::string& src, const std::string& dst, Md5& md5,
                           const CopyContext& ctx, std::int64_t& copied) {
  copied = 0;
  int inFd = -1;
  // Opened before the destination, so a source that cannot be opened leaves an existing
  // destination untruncated.
  if (unsigned int code = openSource(src, inFd)) return code;
  Fd in(inFd);
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) return lastError();
  if (unsigned int code = pump(in.get(), out.get(), 0, -1, &md5, ctx, copied)) return code;
  return out.close();
}

unsigned int copyRange(const std::string& src, const std::string& dst, std::int64_t offset,
                       std::int64_t length, const CopyContext& ctx) {
  int inFd = -1;
  if (unsigned int code = openSource(src, inFd)) return code;
  Fd in(inFd);
  // No O_TRUNC, since the destination may already hold other ranges of the same file.
  Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (out.get() < 0) return lastError();
  std::int64_t copied = 0;
  if (unsigned int code = pump(in.get(), out.get(), offset, length, nullptr, ctx, copied)) {
    return code;
  }
  if (copied != length) return kCodeChanged;
  return out.close();
}

unsigned int truncateFile(const std::string& path, std::int64_t size) {
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0 ? 0 : lastError();
}

unsigned int hashFile(const std::string& path, std::string& md5Hex, std::int64_t& size) {
  int fd = -1;
  if (unsigned int code = openSource(path, fd)) return code;
  Fd in(fd);
  Md5 md5;
  std::vector<char> buffer(kBufferSize);
  size = 0;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (n == 0) break;
    md5.update(buffer.data(), static_cast<std::size_t>(n));
    size += n;
  }
  md5Hex = md5.finishHex();
  return 0;
}

unsigned int ensureFolder(const std::string& folder, std::set<std::string>& created) {
  // A folder in created is not looked up again, so the set must not be used after such a folder is
  // removed.
  if (folder.empty() || created.count(folder) != 0) return 0;
  struct stat st{};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    created.insert(folder);
    return 0;
  }
  const std::size_t cut = folder.rfind('/');
  // Parents come first: with only /b present, /b/x/y recurses up to /b, then makes /b/x and
  // /b/x/y. A cut of 0 means the parent is the root.
  if (cut != std::string::npos && cut > 0) {
    if (unsigned int code = ensureFolder(folder.substr(0, cut), created)) return code;
  }
  // EEXIST is accepted because another thread or process may create the folder between stat and
  // mkdir.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return lastError();
  created.insert(folder);
  return 0;
}

unsigned int ensureParentFolders(const std::string& path, std::set<std::string>& created) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut == 0) return 0;
  return ensureFolder(path.substr(0, cut), created);
}

void setModifiedTime(const std::string& path, std::int64_t ms) {
  if (ms <= 0) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; 1500 ms sets the modification time to 1 s and 500000000 ns.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(ms / 1000);
  times[1].tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace zelkdb::cli
