// Reading the rows of a backup version in pages, and what the tool derives
// from them: the destination a version was written to, what an
// incremental run compares with, and the files of a previous version by
// path (its rows: for a store without catalogs).
#ifndef ZELKDB_CLI_VERSIONROWS_H_
#define ZELKDB_CLI_VERSIONROWS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "ChunkList.h"
#include "SystemCalls.h"

namespace zelkdb::cli {

// The counts of a version as its rows give them.
struct VersionCounts {
  int files = 0;
  std::int64_t bytes = 0;
  int done = 0;
  std::int64_t doneBytes = 0;
  int failed = 0;
  int failedFolders = 0;
};

// The counts of the version's rows (its folders for failedFolders).
VersionCounts versionCounts(const std::wstring& uid, int version);

// Calls visit for every row (files and chunks) of the version in id order,
// 1000 at a time; stops when visit answers false. False when a page could
// not be read.
[[nodiscard]] bool forEachRow(const std::wstring& uid, int version,
                              const std::function<bool(const _tag_ZELK_FILE_INFO&)>& visit);
// The same for the folders of the version.
[[nodiscard]] bool forEachFolder(const std::wstring& uid, int version,
                                 const std::function<bool(const _tag_ZELK_FOLDER_INFO&)>& visit);

// The version a command names: version when the task has it, else (-1)
// the last successful one. On failure writes a message to stderr naming
// taskName and returns false.
[[nodiscard]] bool resolveVersion(const std::wstring& uid, const std::string& taskName,
                                  int& version);

// What a row stands for: "file", "chunk", "folder", or for an item of
// another kind (its metadata text names it) "symlink", "hardlink", "fifo",
// "socket", "char device", "block device".
std::string rowKindName(const _tag_ZELK_FILE_INFO& row);

// A file stored as its last read gave it while it kept changing.
bool isChangedWhileRead(const _tag_ZELK_FILE_INFO& row);

// The folder a version was written to: its destination drive, else the
// task's destination.
std::string recordedDestination(const std::wstring& uid, int version,
                                const _tag_ZELK_TASK_BASE_INFO& task);

// Whether two paths name the same existing folder (or are the same text).
bool sameFolder(const std::string& a, const std::string& b);

// A done file of an earlier version, as an incremental run reuses it.
struct PreviousFile {
  std::int64_t size = 0;
  std::int64_t timeMs = 0;
  std::string meta;    // the row's metadata text
  std::string md5;
  std::string object;  // the file's object (its chunk list when chunked)
  std::vector<ChunkRef> chunks;
};

// What an incremental run compares the files of its scan with: the version
// it follows.
class PreviousItems {
 public:
  virtual ~PreviousItems() = default;
  // The earlier record of the file at relative (node: its stored node, status:
  // what the scan found, meta: its metadata text) when the file is unchanged
  // since (same size, times and mode, not marked when stored, its objects in
  // the store); null when it is to be read. Files are asked in scan order.
  virtual const PreviousFile* unchanged(const std::string& relative, const std::string& node,
                                        const sys::FileStatus& status,
                                        const std::string& meta) = 0;
  // Whether an unchanged file gets a row of its own, carrying the earlier
  // record (a store without catalogs, whose rows are its only record).
  virtual bool rowsForUnchanged() const = 0;
};

// The rows of an earlier version, all held by path.
class PreviousVersion final : public PreviousItems {
 public:
  // Reads the done files of the version with their chunks; false when a
  // page could not be read.
  [[nodiscard]] bool load(const std::wstring& uid, int version);
  // The file whose stored node is node, or null.
  const PreviousFile* find(const std::string& node) const;
  const PreviousFile* unchanged(const std::string& relative, const std::string& node,
                                const sys::FileStatus& status, const std::string& meta) override;
  bool rowsForUnchanged() const override { return true; }
  std::size_t size() const { return files_.size(); }
  // Forgets the files for which lost answers true: they are read again.
  void dropIf(const std::function<bool(const PreviousFile&)>& lost);

 private:
  std::unordered_map<std::string, PreviousFile> files_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_VERSIONROWS_H_
