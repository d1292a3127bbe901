// Running the built zelkdb binary from the tool's tests: in a fresh
// temporary folder each (XDG_DATA_HOME pointing inside it), synchronously or
// in the background so that a test can kill it mid-run. What differs per
// system (starting and killing processes, temporary folders, file modes)
// lives in CliProcessSupport_posix.cpp and CliProcessSupport_windows.cpp.
//
// Paths are UTF-8 with "/" between components on every system.
#ifndef ZELKDB_TESTS_CLI_CLIPROCESSSUPPORT_H_
#define ZELKDB_TESTS_CLI_CLIPROCESSSUPPORT_H_

#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "format/CatalogFormat.h"

namespace zelkdb::cli {
class ObjectStore;
}  // namespace zelkdb::cli

namespace zelkdb::cli::testing {

// A started process: its id on POSIX, its handle on Windows; 0 for none.
using ProcessRef = std::intptr_t;

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// The passphrase of the stores the tests make.
constexpr const char* kTestPassphrase = "test passphrase";

// A temporary folder removed with everything in it when the object goes; it
// sets XDG_DATA_HOME to its "xdg" subfolder and ZELKDB_PASSWORD to
// kTestPassphrase while it lives.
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
  ProcessRef start(const std::vector<std::string>& args) const;
  // Waits for a started process; answers its exit code (-1 when killed).
  int wait(ProcessRef process) const;
  // Kills a started process at once (SIGKILL, TerminateProcess).
  void kill(ProcessRef process) const;

 private:
  std::string path_;
  std::optional<std::string> previousXdg_;
  std::optional<std::string> previousPassword_;
};

// Writes bytes to path, creating its folders.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Regular files below root (relative paths, sorted); links and special files
// are left out.
std::vector<std::string> regularFilesBelow(const std::string& root);
// Size of a file, -1 when it does not exist.
std::int64_t fileSize(const std::string& path);
// Permission bits of a file or folder as the system keeps them (see
// FileFacts).
unsigned int modeOf(const std::string& path);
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

// Where a store keeps an object: a loose file (offset -1) or a range of a
// pack file.
struct StoredObject {
  std::string path;
  std::int64_t offset = -1;
  std::int64_t size = 0;       // of its bytes in the file (a frame, in format 2)
  std::int64_t plainSize = 0;  // of the object's content
  bool packed() const { return offset >= 0; }
};
// The objects of a store by name, loose and packed (read with a parser of
// the pack layout of its own); damaged lists the names whose bytes do not
// match their digest, and the paths of pack files that are not whole packs
// (footer, index digest, bounds, or a file name that is not the digest of
// the file).
std::map<std::string, StoredObject> storeObjects(const std::string& store,
                                                 std::vector<std::string>* damaged = nullptr);
// The same for a store of format 2 (StoreSupport.cpp): frames that do not
// open with kTestPassphrase's keys are damaged.
std::map<std::string, StoredObject> sealedStoreObjects(const std::string& store,
                                                       std::vector<std::string>* damaged = nullptr);
// The name a store of format 2 gives to bytes (a keyed digest).
std::string storeNameOf(const std::string& store, const std::string& bytes);
// The frame of a store of format 2 that holds bytes under name, sealed
// with the store's keys: an object that opens but whose content is not the
// one its name says, when bytes are not those of name.
std::string sealedFrameOf(const std::string& store, const std::string& name,
                          const std::string& bytes);
// The chunks that those of names that are chunk lists name.
std::set<std::string> listedChunks(const std::string& store, const std::set<std::string>& names);
// The objects of a store of format 2 that are catalog objects.
std::set<std::string> catalogObjects(const std::string& store);
// The pack files of a store (paths relative to its packs/ folder).
std::vector<std::string> storePacks(const std::string& store);

// ---- per system -----------------------------------------------------------

// The program the runs start: the built zelkdb, or while a ScopedTestHook
// lives its test build (zelkdb-test-hooks), the one that has the hooks.
const char* toolProgram();

// Starts toolProgram() with args: stdin empty, stdout and stderr into the
// files (created or truncated). 0 when it cannot be started.
ProcessRef startTool(const std::vector<std::string>& args, const std::string& outPath,
                     const std::string& errPath);
// Waits for a started process: its exit code, -1 when it was killed.
int waitForProcess(ProcessRef process);
void killProcess(ProcessRef process);

// A fresh folder with a unique name below the system's temporary folder;
// "" when none can be made.
std::string makeTempFolder();
// Removes a folder and everything in it, read-only entries included.
void removeTree(const std::string& path);
std::optional<std::string> environmentValue(const std::string& name);
void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value);

// Sets (or, with nullopt, unsets) an environment variable while it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), previous_(environmentValue(name_)) {
    setEnvironmentValue(name_, value);
  }
  ~ScopedEnvironment() { setEnvironmentValue(name_, previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Sets one of the test build's hooks (an environment variable named
// ZELKDB_TEST_...) while it lives; the tool's runs start its test build
// meanwhile, since the installed tool has no hooks.
class ScopedTestHook {
 public:
  ScopedTestHook(std::string name, const std::string& value);
  ~ScopedTestHook();
  ScopedTestHook(const ScopedTestHook&) = delete;
  ScopedTestHook& operator=(const ScopedTestHook&) = delete;

 private:
  ScopedEnvironment variable_;
};

// What the tests read of a file through the system's own calls, apart from
// the tool's. mode: the permission bits (07777); on Windows only the
// read-only attribute, as 0444 (0555 for a folder) when it is set and 0666
// (0777) when not. fileId: the inode, the file index on Windows. links: the
// number of names of the file (hard links).
struct FileFacts {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t fileId = 0;
  unsigned int mode = 0;
  std::uint64_t links = 0;
};
FileFacts factsOf(const std::string& path);
// Sets the permission bits of a file or folder (Windows: the read-only
// attribute when the owner write bit is clear). False when refused.
bool setMode(const std::string& path, unsigned int mode);
// Whether taking the permissions from a folder stops this process from
// reading it: not for root, never on Windows (access lists decide there).
bool modesStopReading();
// Whether the system keeps every permission bit (POSIX); Windows keeps the
// read-only attribute alone (see FileFacts).
bool keepsEveryModeBit();
// The step of the modification times the system keeps: 1 ns on Linux,
// 100 ns on Windows.
std::int64_t modificationTimeStepNs();
// Whether a file name may hold any byte but "/" and NUL (POSIX); Windows
// names are UTF-16 text without ? * : " < > | \.
bool namesMayHoldAnyByte();

// Runs sql on the SQLite file at path (a task database the tool wrote);
// true when every statement ran.
bool execSql(const std::string& path, const std::string& sql);

// Links made and read through the system's own calls, apart from the
// tool's. makeLink makes a symbolic link at link holding target (folder: the
// target is a folder, which Windows marks on the link); makeJunction makes
// a junction to the absolute folder target (Windows only). Both answer true
// only when the link is there: a system may refuse either (Windows without
// developer mode or the privilege), or answer success and make nothing.
bool makeLink(const std::string& target, const std::string& link, bool folder);
bool makeJunction(const std::string& target, const std::string& link);
// What a symbolic link or junction at path holds, with "/" between
// components; nullopt when path is no link.
std::optional<std::string> linkTargetOf(const std::string& path);
// Whether the system may refuse a user symbolic links (Windows), so that a
// restore reports each link as failed instead of making it.
bool symbolicLinksMayBeRefused();

// Parses JSON output; a parse failure fails the calling test.
Json::Value parseJson(const std::string& text);

// The items of a version's catalog in the store by path (a test fails when
// an item comes twice or out of the scan's order).
std::map<std::string, format::CatalogItem> catalogItems(const std::string& store,
                                                        const std::string& task, int version);

// The object names of a version's content as its catalog in the store
// names them: every extent, the chunk list of a file cut into chunks, the
// empty object for an empty file.
std::set<std::string> versionObjects(const std::string& store, const std::string& task,
                                     int version);

// Puts each catalog object into a store, for a catalog a test writes;
// names: the catalog objects in their order.
class TestCatalogSink final : public format::CatalogSink {
 public:
  explicit TestCatalogSink(ObjectStore& store) : store_(store) {}
  format::FormatCode writeCatalogObject(std::string_view plain) override;
  std::vector<std::string> names;

 private:
  ObjectStore& store_;
};

}  // namespace zelkdb::cli::testing

#endif  // ZELKDB_TESTS_CLI_CLIPROCESSSUPPORT_H_
