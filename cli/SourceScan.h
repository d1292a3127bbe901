// Records a source folder tree into the folders and files tables of one
// backup version: one folder row per folder (the source folder itself is
// folder 1), one file row per file that the run handles, and for a file
// larger than the chunk size one chunk row per chunk right after its file.
// A file that is unchanged since the previous version (same size,
// modification time, change time and mode) is not read: into a store that
// keeps a catalog of every version it gets no row (the version's catalog
// carries it over from the previous one, and the totals count it); into a
// store without catalogs it is recorded as done with the previous record's
// checksum and objects. A file with more than one name is always read,
// so that the catalog can link its later names to it. Symbolic links (never
// followed), FIFOs, devices, sockets and the later names of a hard-linked
// file are recorded as done file rows with nothing to read: their kind is in
// the row's metadata text, and the version's catalog carries their facts.
// Items that cannot be backed up (paths too long for the tables, entries
// whose status cannot be read) are recorded as failed items with their
// error code; folders that cannot be read as failed folders. What the exclusion rules leave out
// is not recorded, only counted by rule. Each file to read can be handed
// on as soon as its rows are written, so that reading runs beside the scan.
#ifndef ZELKDB_CLI_SOURCESCAN_H_
#define ZELKDB_CLI_SOURCESCAN_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "HardLinks.h"
#include "SystemCalls.h"

namespace zelkdb::cli {

class ExcludeRules;
class ScanAhead;
class PreviousItems;
class TaskBatch;

// A chunk row recorded at the scan.
struct ChunkRow {
  int id = 0;
  std::int64_t size = 0;
};

// One file to read, with what its rows need when they are rewritten.
struct FileJob {
  int id = 0;
  int pid = 0;
  std::string storedName;
  std::string node;
  std::string source;
  std::vector<ChunkRow> chunks;
};

using FileHand = std::function<void(FileJob&&)>;

struct ScanTotals {
  std::int64_t files = 0;        // whole files (rows or not), failed ones included
  std::int64_t bytes = 0;        // their sizes
  std::int64_t unchangedFiles = 0;  // not read: as the previous version holds them
  std::int64_t unchangedBytes = 0;
  std::int64_t folders = 0;
  std::int64_t failedItems = 0;  // files and folders recorded as failed
  // Files and folders left out, by the name of the rule that left them out
  // (what lies below a folder that is left out is not counted).
  std::map<std::string, std::int64_t> excluded;
};

class SourceScan {
 public:
  // uid: the task; root: the absolute source folder. batch (not owned) is
  // the open transaction batch of the task database; previous (not owned,
  // may be null) the last successful version to compare with.
  SourceScan(std::wstring uid, int version, std::string root, TaskBatch* batch,
             PreviousItems* previous);

  // What to leave out: `rules` (not owned, may be null), and the folders in
  // `folders` (absolute paths, with the name of the rule that leaves each
  // out), found by their identity wherever they lie below the root.
  void setExclusions(const ExcludeRules* rules,
                     const std::vector<std::pair<std::string, std::string>>& folders);

  // hand (not owned, may be null) takes each file to read once its rows are
  // written, in id order.
  void handFilesTo(const FileHand* hand) { hand_ = hand; }

  // Walks the tree; answers false when a database write failed.
  [[nodiscard]] bool run(ScanTotals& totals);

 private:
  void scanFolder(const std::string& relative, int folderId, ScanTotals& totals);
  bool addFolder(int id, int parent, const std::string& name, const std::string& relative,
                 const sys::FileStatus* status, unsigned int code);
  bool addFile(int parent, const std::string& name, const std::string& relative,
               const sys::FileStatus& status, unsigned int failCode, ScanTotals& totals);
  // A done row of an item without content (kind as ItemMeta names it).
  bool addOther(int parent, const std::string& name, const std::string& relative,
                const sys::FileStatus& status, const std::string& kind, ScanTotals& totals);
  // The kind of an item that is neither a file nor a folder, or of a later
  // name of a hard-linked file ("hardlink"); empty for a file to read.
  std::string otherKindOf(const std::string& path, const std::string& relative,
                          const sys::FileStatus& status);
  bool write(const _tag_ZELK_FILE_INFO& info);
  // The rule that leaves out an entry of the folder at folderPath, or null.
  // Called on the thread that lists ahead too: it reads only what the scan
  // set up before it began.
  const std::string* ruleOf(const std::string& folderPath, const std::string& childRelative,
                            const sys::FolderEntry& entry) const;
  // Whether a folder's path fits the tables, so that the scan goes into it.
  static bool descendsInto(const std::string& childRelative);
  // The rule that leaves out the folder `path` on its own (its identity, its
  // file system or a marker in it), or nullptr.
  const std::string* folderRule(const std::string& path) const;

  std::wstring uid_;
  int version_;
  std::string root_;
  TaskBatch* batch_;
  PreviousItems* previous_;
  const FileHand* hand_ = nullptr;
  ScanAhead* ahead_ = nullptr;  // while run() walks the tree
  bool oneName_ = true;  // the file otherKindOf looked at last has one name
  const ExcludeRules* rules_ = nullptr;
  std::vector<std::pair<std::string, std::string>> leftOutFolders_;  // identity, rule
  std::string rootDevice_;
  std::unique_ptr<_tag_ZELK_FILE_INFO> record_;
  std::unique_ptr<_tag_ZELK_FOLDER_INFO> folder_;
  HardLinkGroups hardLinks_;
  int nextFileId_ = 1;
  int nextFolderId_ = kFirstFolderId;
  bool failed_ = false;

  static constexpr int kFirstFolderId = 1;
};

// Fills the members every file or chunk row of the tool shares (the record
// is cleared first).
void fillItemRecord(_tag_ZELK_FILE_INFO& info, int id, int parent, ZELK_ITEM_TYPE type,
                    const std::string& storedName, const std::string& node);

// Modification time in ms, as the time column holds it.
std::int64_t timeMsOf(const sys::FileStatus& status);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_SOURCESCAN_H_
