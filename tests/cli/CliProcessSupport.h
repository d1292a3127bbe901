// Running the built zelkdb binary from the tool's tests: in a fresh
// temporary folder each (XDG_DATA_HOME pointing inside it), synchronously or
// in the background so that a test can kill it mid-run.
#ifndef ZELKDB_TESTS_CLI_CLIPROCESSSUPPORT_H_
#define ZELKDB_TESTS_CLI_CLIPROCESSSUPPORT_H_

#include <sys/types.h>

#include <json/value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zelkdb::cli::testing {

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// A temporary folder removed with everything in it when the object goes; it
// sets XDG_DATA_HOME to its "xdg" subfolder while it lives.
class CliSandbox {
 public:
  CliSandbox();
  ~CliSandbox();
  CliSandbox(const CliSandbox&) = delete;
  CliSandbox& operator=(const CliSandbox&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

  // Runs zelkdb with args and waits for it.
  RunResult run(const std::vector<std::string>& args) const;
  // Starts zelkdb with args; stdout and stderr go to files in the sandbox.
  pid_t start(const std::vector<std::string>& args) const;
  // Waits for a started process; answers its exit code (-1 when killed).
  int wait(pid_t pid) const;

 private:
  std::string path_;
  std::string previousXdg_;
  bool hadXdg_ = false;
};

// Writes bytes to path, creating its folders.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Regular files below root (relative paths, sorted); links and special files
// are left out.
std::vector<std::string> regularFilesBelow(const std::string& root);
// Size of a file, -1 when it does not exist.
std::int64_t fileSize(const std::string& path);
// Modification time of a file in nanoseconds, with its inode mixed in, so
// that a rewrite is seen; 0 when it does not exist.
std::int64_t changeStamp(const std::string& path);

// A tree as the tests compare it: relative path of every regular file with
// its bytes, permission bits and modification time (ns).
struct FileState {
  std::string bytes;
  unsigned int mode = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> treeState(const std::string& root);

// The objects of a store by name, with their paths; damaged lists the names
// whose bytes do not match their digest.
std::map<std::string, std::string> storeObjects(const std::string& store,
                                                std::vector<std::string>* damaged = nullptr);

// Parses JSON output; a parse failure fails the calling test.
Json::Value parseJson(const std::string& text);

// The object names (cloud ids) of every done row of a version, read through
// `zelkdb files --json`.
std::set<std::string> versionObjects(const CliSandbox& box, const std::string& task, int version,
                                     const std::string& db);

}  // namespace zelkdb::cli::testing

#endif  // ZELKDB_TESTS_CLI_CLIPROCESSSUPPORT_H_
