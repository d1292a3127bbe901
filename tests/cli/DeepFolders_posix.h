// Trees deeper than the system's path limit (PATH_MAX) for the tool's tests
// of long paths: made, written and removed one folder at a time through
// file descriptors, since a plain path to their depths is refused.
#ifndef ZELKDB_TESTS_CLI_DEEPFOLDERS_POSIX_H_
#define ZELKDB_TESTS_CLI_DEEPFOLDERS_POSIX_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zelkdb::cli::testing {

// The descriptor of folder root/relative ("a/b/c"), its folders made on
// the way when make is set; -1 when a step fails.
inline int openFolderAt(const std::string& root, const std::string& relative, bool make) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 0;
  while (fd >= 0 && start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (make) (void)::mkdirat(fd, name.c_str(), 0755);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Writes a file at root/relative, making its folders.
inline bool writeFileAt(const std::string& root, const std::string& relative,
                        const std::string& bytes) {
  const std::size_t cut = relative.rfind('/');
  const std::string folder = cut == std::string::npos ? "" : relative.substr(0, cut);
  const std::string name = relative.substr(cut == std::string::npos ? 0 : cut + 1);
  const int dir = openFolderAt(root, folder, true);
  if (dir < 0) return false;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// Removes everything in the folder of descriptor fd, at any depth.
inline void removeBelow(int fd) {
  const int listFd = ::dup(fd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        (void)::fchmod(sub, 0700);
        removeBelow(sub);
        ::close(sub);
      }
      (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      (void)::unlinkat(fd, name.c_str(), 0);
    }
  }
}

// Removes what lies in root when it goes (before the sandbox that holds
// root, whose removal takes plain paths).
class DeepTreeCleanup {
 public:
  explicit DeepTreeCleanup(std::string root) : root_(std::move(root)) {}
  ~DeepTreeCleanup() {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    removeBelow(fd);
    ::close(fd);
  }
  DeepTreeCleanup(const DeepTreeCleanup&) = delete;
  DeepTreeCleanup& operator=(const DeepTreeCleanup&) = delete;

 private:
  std::string root_;
};

}  // namespace zelkdb::cli::testing

#endif  // ZELKDB_TESTS_CLI_DEEPFOLDERS_POSIX_H_
