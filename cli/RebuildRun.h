// The run layer of a rebuild: writes a task's versions into its task
// database again from what DEST keeps of them (the version records and
// their catalogs), through the same exports and with the same rows a
// backup writes: the task record, each version with its stage, times,
// counts, state and error code, its folders, and the file and chunk rows of
// what its run handled, with their metadata text, checksum and objects. A
// file that a version's catalog holds just as the catalog of the finished
// version before it does was carried unchanged by its run: it gets no row,
// and counts in the version's totals. The catalogs are read one object at a
// time; only the folder ids of a version are held.
#ifndef ZELKDB_CLI_REBUILDRUN_H_
#define ZELKDB_CLI_REBUILDRUN_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "ObjectStore.h"
#include "SystemCalls.h"
#include "format/CatalogFormat.h"
#include "format/VersionRecord.h"

namespace zelkdb::cli {

class TaskBatch;

// What the task database holds of a task that DEST holds.
enum class TaskDbHealth {
  kWhole,       // every version of DEST, finished, in a database that passes its check
  kMissing,     // no task record or no task database file
  kDamaged,     // the task database file fails its check or cannot be read
  kIncomplete,  // some version of DEST is missing or unfinished in it
};
// "whole", "missing", "damaged", "incomplete".
const char* taskDbHealthName(TaskDbHealth health);

// The task database file of a task (dbFolder ends in the separator).
std::string taskDbPath(const std::string& dbFolder, const std::string& uidText);

// How the task database of uidText compares with the versions DEST holds
// of it (records: the numbers of those versions). The library is started.
TaskDbHealth taskDbHealth(const std::string& dbFolder, const std::string& uidText,
                          const std::vector<std::uint64_t>& versions);

// Whether the task database of uidText holds every finished version that
// the store's records (of the task taskId) hold (a lost or damaged one does
// not: a backup would then write over a version of the store). False with a
// message that says how to rebuild it.
[[nodiscard]] bool taskDbHoldsStoreVersions(const std::vector<format::VersionRecord>& records,
                                            const std::string& uidText, const std::string& taskId,
                                            const std::string& name, const std::string& dest,
                                            const std::string& dbOption, std::string& error);

// What a rebuild wrote.
struct RebuildCounts {
  int versions = 0;
  std::int64_t files = 0;      // file items of the catalogs, rows or carried
  std::int64_t carried = 0;    // of them, carried unchanged (no row)
  std::int64_t folders = 0;
  std::int64_t unreadable = 0;  // done files whose content could not be read: no checksum
  std::int64_t skipped = 0;     // catalog items the task database has no rows for
};

class RebuildRun {
 public:
  // store: opened and locked, not owned, outlives the run. destination:
  // the absolute store folder the task record names. records: the task's
  // version records, every one of the same task.
  RebuildRun(const ObjectStore& store, std::string destination,
             std::vector<format::VersionRecord> records);
  RebuildRun(const RebuildRun&) = delete;
  RebuildRun& operator=(const RebuildRun&) = delete;
  ~RebuildRun();

  // Takes the task's lock (no backup or restore of it runs) in dbFolder.
  [[nodiscard]] bool lock(const std::string& dbFolder, std::string& error);
  // Deletes what the task database holds of the task (its file and its
  // task record), then writes every version anew. False with a message.
  [[nodiscard]] bool rebuild(std::string& error);

  const std::string& name() const { return name_; }
  const std::string& uidText() const { return uidText_; }
  const RebuildCounts& counts() const { return counts_; }
  // The numbers of the finished versions DEST holds of the task.
  std::vector<std::uint64_t> versions() const;

 private:
  bool writeTask(std::string& error);
  bool writeVersion(const format::VersionRecord& record, const format::VersionRecord* base,
                    std::string& error);
  // base: the finished version before record's, or null.
  bool writeItems(const format::VersionRecord& record, const format::VersionRecord* base,
                  std::string& error);
  bool writeFolder(const format::CatalogItem& item, int version);
  bool writeFile(const format::CatalogItem& item, int version);
  // A link, a later name of a file, a FIFO, a socket or a device: a done row
  // with its kind in the metadata text, as the scan writes it.
  [[nodiscard]] bool writeOther(const format::CatalogItem& item, int version);
  bool writeChunkRows(const format::CatalogItem& item, int fileId, bool done, int version);
  // The file's object as the backup named it (its chunk list when chunked)
  // and the MD5 of its content read back from the store ("" when a part
  // cannot be read).
  void contentOf(const format::CatalogItem& item, std::string& object, std::string& md5);
  void finishVersion(const format::VersionRecord& record);
  bool note(bool ok);

  const ObjectStore& store_;
  std::string destination_;
  std::vector<format::VersionRecord> records_;
  std::string name_;
  std::string uidText_;
  std::wstring uid_;
  std::string dbFolder_;
  sys::FileLock taskLock_;
  std::unique_ptr<TaskBatch> batch_;
  std::unique_ptr<_tag_ZELK_FILE_INFO> row_;
  std::unique_ptr<_tag_ZELK_FOLDER_INFO> folder_;
  std::map<std::string, int> folderIds_;  // relative path -> folder id, of one version
  // File object -> MD5 of its content, so that content the versions share
  // is read once (bounded: past kMaxCachedChecksums entries it is read again).
  std::unordered_map<std::string, std::string> checksumOf_;
  std::int64_t carriedFiles_ = 0;  // of the version being written
  std::int64_t carriedBytes_ = 0;
  int nextFileId_ = 1;
  int nextFolderId_ = 1;
  bool failed_ = false;
  RebuildCounts counts_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_REBUILDRUN_H_
