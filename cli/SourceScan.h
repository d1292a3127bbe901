// Records a source folder tree into the folders and files tables of one
// backup version: one folder row per folder (the source folder itself is
// folder 1), one file row per file, and for a file larger than the chunk
// size one chunk row per chunk right after its file. Items that cannot be
// backed up (dangling links, FIFOs, devices, links to folders, paths too
// long for the tables) are recorded as failed items with their error code;
// folders that cannot be read as failed folders.
#ifndef ZELKDB_CLI_SOURCESCAN_H_
#define ZELKDB_CLI_SOURCESCAN_H_

#include <cstdint>
#include <string>

#include <ZELKDB/ZELKDBConsole.h>

namespace zelkdb::cli {

class TaskBatch;

struct ScanTotals {
  std::int64_t files = 0;        // file rows (whole files), failed ones included
  std::int64_t bytes = 0;        // their sizes
  std::int64_t folders = 0;
  std::int64_t failedItems = 0;  // files and folders recorded as failed
  bool writeFailed = false;      // a database write failed: the scan is incomplete
};

class SourceScan {
 public:
  // uid: the task; root: the absolute source folder. batch (not owned) is
  // the open transaction batch of the task database.
  SourceScan(std::wstring uid, int version, std::string root, TaskBatch* batch);

  // Walks the tree; answers false when a database write failed.
  [[nodiscard]] bool run(ScanTotals& totals);

 private:
  void scanFolder(const std::string& relative, int folderId, ScanTotals& totals);
  bool addFolder(int id, int parent, const std::string& name, const std::string& relative,
                 ZELK_TASK_STATE state, unsigned int code);
  bool addFile(int parent, const std::string& name, const std::string& relative,
               std::int64_t size, std::int64_t mtimeMs, unsigned int failCode,
               ScanTotals& totals);
  bool write(const _tag_ZELK_FILE_INFO& info);

  std::wstring uid_;
  int version_;
  std::string root_;
  TaskBatch* batch_;
  int nextFileId_ = 1;
  int nextFolderId_ = kFirstFolderId;
  bool failed_ = false;

  static constexpr int kFirstFolderId = 1;
};

// Fills the members every file or chunk row of the tool shares.
void fillItemRecord(_tag_ZELK_FILE_INFO& info, int id, int parent, ZELK_ITEM_TYPE type,
                    const std::string& storedName, const std::string& node);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_SOURCESCAN_H_
