// The run layer of a restore: the tool's one caller of the library while a
// restore runs. It picks the version, continues the restore that was cut
// short (same version, same target, no restore of the task since) or
// enters the version's done files into the task's restore table afresh
// (from the version's catalog in a store of format 2, whose rows hold only
// what a run handled; from its rows in a store of format 1),
// hands out the items to restore, records each outcome in grouped
// transactions, and keeps beside the task database what the next restore
// needs to know whether it continues this one.
#ifndef ZELKDB_CLI_RESTORERUN_H_
#define ZELKDB_CLI_RESTORERUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "ItemMeta.h"
#include "ItemRestore.h"
#include "ObjectStore.h"
#include "RowPaths.h"
#include "StoreRestore.h"
#include "SystemCalls.h"
#include "TaskBatch.h"

namespace zelkdb::cli {

// One file to restore.
struct RestoreJob {
  int id = 0;
  std::string relative;
  std::string object;
  std::string md5;
  std::int64_t size = 0;
  std::int64_t timeMs = 0;
  ItemMeta meta;
  // Entered from a catalog, whose facts give the access time the
  // modification time: the worker sets both, so that the catalog's pass
  // finds them set.
  bool fromCatalog = false;
};

struct RestoreResult {
  int id = 0;
  std::string relative;
  unsigned int code = 0;
  std::int64_t size = 0;
};

// The restore table's whole files, and those done before this run.
struct RestoreCounts {
  int files = 0;
  std::int64_t bytes = 0;
  int done = 0;
  std::int64_t doneBytes = 0;
};

class RestoreRun {
 public:
  // version: -1 for the last successful one.
  RestoreRun(std::string taskName, int version);
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;

  // Starts the library on dbOption, finds the task and the version, and
  // takes the task's lock. On failure a message is written to stderr.
  [[nodiscard]] bool start(const std::string& dbOption);
  // Reads the version from store (not owned, outlives the run): from its
  // catalog when the store is of format 2, else from the rows. False with
  // a message on stderr when the store holds no catalog of the version.
  [[nodiscard]] bool readFrom(const ObjectStore& store);
  // The version's catalog; null for a store of format 1.
  const VersionCatalog* catalog() const { return catalog_.get(); }
  // Restores only what selection (not owned, outlives the run) covers.
  void choose(const PathSelection* selection) { selection_ = selection; }
  // Notes in selection every path of the version's items; false when the
  // items cannot be read.
  [[nodiscard]] bool notePaths(PathSelection& selection) const;
  const std::string& uidText() const { return uidText_; }
  // The task's record, once start() found it.
  const _tag_ZELK_TASK_BASE_INFO& task() const { return *task_; }
  // The store the version was written to.
  std::string recordedStore() const;
  // Continues the restore of the version into target that was cut short,
  // or starts afresh. On failure a message is written to stderr.
  [[nodiscard]] bool open(const std::string& target);

  RestoreCounts counts() const;
  // The version's done folders with their metadata (relative paths checked
  // to stay below the target).
  void forEachFolder(const std::function<void(const std::string&, const ItemMeta&)>& visit) const;
  // Calls visit for every item still to restore, each once; code is not 0
  // when its stored path cannot be restored (visit then records it failed).
  // visit answers false to skip the rest of a page; stops when halted
  // answers true.
  void forEachItemToRestore(const std::function<bool()>& halted,
                            const std::function<bool(RestoreJob&&, unsigned int)>& visit);
  // Marks an item in flight before its job is handed to a worker.
  [[nodiscard]] bool markInFlight(int id);
  // Records an item's outcome; false once a database write failed.
  bool record(const RestoreResult& result);
  // Commits the last transaction; false when a database write failed.
  [[nodiscard]] bool endWrites();
  // Closes the restore and answers the files of before that are neither
  // done nor failed; when none is left the record of a restore in progress
  // goes.
  int finish(const RestoreCounts& before, int failed);

  int version() const { return version_; }
  bool resumed() const { return resume_; }
  // Items of the catalog that the restore table cannot hold (a path longer
  // than its text column), reported when entered.
  int unentered() const { return unentered_; }
  bool dbFailed() const { return dbFailed_; }
  // Files of the version stored while they kept changing.
  const std::vector<std::string>& changed() const { return changed_; }

 private:
  bool write(bool ok);
  bool resumable(const std::string& target) const;
  bool startAfresh(const std::string& target);
  // Enters every done file of the version into the restore table.
  bool prepare();
  bool prepareFromCatalog();
  bool enterCatalogFile(const format::CatalogItem& item, int id);
  // Finds the marked files of a version whose table an earlier run entered.
  bool findChanged();
  void noteIfChanged(const _tag_ZELK_FILE_INFO& row);

  std::string taskName_;
  int version_;
  std::wstring uid_;
  std::string uidText_;
  std::string dbFolder_;
  std::string statePath_;
  std::unique_ptr<_tag_ZELK_TASK_BASE_INFO> task_;
  sys::FileLock taskLock_;
  std::unique_ptr<TaskBatch> batch_;
  bool resume_ = false;
  bool dbFailed_ = false;
  std::vector<std::string> changed_;
  const PathSelection* selection_ = nullptr;
  RowPaths paths_{std::wstring(), 0};  // of the version, once start() found it
  std::unique_ptr<VersionCatalog> catalog_;
  std::unique_ptr<_tag_ZELK_FILE_INFO> row_;  // the row entered from the catalog
  int unentered_ = 0;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_RESTORERUN_H_
