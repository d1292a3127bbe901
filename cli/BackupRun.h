// The run layer of a backup: the tool's one caller of the library while a
// backup runs. It opens a new version of the task or resumes the one a
// killed or stopped run left, records the source tree, hands out the files
// to read, records each file's outcome in grouped transactions, and
// finishes the version with its counts and state.
#ifndef ZELKDB_CLI_BACKUPRUN_H_
#define ZELKDB_CLI_BACKUPRUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "ChunkList.h"
#include "ExcludeRules.h"
#include "ObjectStore.h"
#include "SourceScan.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"
#include "TaskBatch.h"
#include "VersionRows.h"
#include "format/VersionRecord.h"

namespace zelkdb::cli {

// What reading a file gave.
struct FileResult {
  FileJob job;
  unsigned int code = 0;
  std::string md5;
  std::string object;
  std::vector<ChunkRef> chunks;
  std::int64_t size = 0;
  std::int64_t reportedBytes = 0;  // shown as in progress while read (reads again included)
  std::int64_t timeMs = 0;
  std::string meta;
  bool storeFailed = false;  // the code is the store's, not the source file's
  bool changed = false;      // kept changing while read: stored as last read
};

// What a backup is of: the task's name, the absolute source and
// destination folders.
struct BackupPlan {
  std::string name;
  bool nameGiven = false;  // by --task; else the default, made unique
  std::string source;
  std::string destination;
  bool rehash = false;  // compare with no earlier version: read every file
  ExcludeRules rules;   // what the scan leaves out
};

class BackupRun {
 public:
  explicit BackupRun(BackupPlan plan);
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;

  // Starts the library on dbOption, settles the task's name and takes the
  // task's lock (one backup or restore of a task at a time). records: the
  // version records DEST holds, of every task; null for a store that keeps
  // none. A default name taken by a task of another source (in the
  // database or in DEST) becomes NAME-2, NAME-3, ... error receives a
  // message.
  [[nodiscard]] bool start(const std::string& dbOption,
                           const std::vector<format::VersionRecord>* records,
                           std::string& error);
  // Opens the version this run writes: the one a cut-short run of the same
  // folders left, else a new one; and loads the version an incremental run
  // compares with. Refuses a task of another source, a name DEST gives to
  // another task, and a task with versions in another store than DEST.
  [[nodiscard]] bool open(std::string& error);
  // Readies the comparison with the version this run follows (loaded by
  // open): its catalog in the store, or its rows in a store without
  // catalogs. An unchanged file whose objects the store lacks or knows to be
  // damaged is read again, so that its objects are written anew. store:
  // not owned, outlives the scan.
  void usePrevious(const ObjectStore& store);
  // Begins the grouped transactions and records the source tree (unless
  // the resumed version holds it already). hand (may be null) takes each
  // file to read as soon as the scan has recorded it.
  [[nodiscard]] bool recordTree(ScanTotals& totals, const FileHand* hand, std::string& error);

  // Calls visit for every file that is still to be read, in id order, with
  // the chunk rows it has; stops when halted answers true. False when the
  // rows could not be read.
  [[nodiscard]] bool forEachFileToRead(const std::function<bool()>& halted, const FileHand& visit);
  // Writes the outcome of one file; false once a database write failed.
  bool record(const FileResult& r);

  // The counts of the version's rows and of the files carried unchanged.
  VersionCounts counts() const;
  // The files this run carried unchanged from the catalog of its base
  // version, without rows.
  const CarriedItems& carried() const { return carried_; }
  // Commits the last transaction; false when a database write failed.
  [[nodiscard]] bool endWrites();
  // The version stays unfinished, for the next run to resume.
  void suspend();
  // Records the version's totals (and whether items failed); then finish
  // closes it with its state, or suspend leaves it to the next run.
  void recordTotals(const VersionCounts& after);
  // endMs: the end time the version's record in DEST holds too.
  void finish(const VersionCounts& after, std::int64_t endMs);
  // Whether the version is not clean: items failed or changed while read.
  bool hasErrors(const VersionCounts& after) const;

  const std::string& name() const { return plan_.name; }
  const std::string& uidText() const { return uidText_; }
  // The task's random id, in DEST and in the task record.
  const std::string& taskId() const { return taskId_; }
  // The database folder that start() used (ending in the separator).
  const std::string& dbFolder() const { return dbFolder_; }
  int version() const { return version_; }
  int previousVersion() const { return previousVersion_; }
  bool resumed() const { return resume_; }
  bool rescanned() const { return rescan_; }
  bool dbFailed() const { return dbFailed_; }
  std::int64_t readFiles() const { return readFiles_; }
  int changedFiles() const { return changedFiles_; }

 private:
  bool write(bool ok);
  // Whether name is a task of another source, or the name in DEST of a
  // task the database does not know as this one.
  bool nameTaken(const std::string& name) const;
  // The refusals of open, once the task is read.
  bool checkIdentity(std::string& error);
  // An unfinished newest version: resumed when it was of the same folders,
  // else closed as failed.
  bool resumeOrClose(bool sameFolders, std::string& error);
  bool loadPrevious(std::string& error);
  bool openVersion(std::string& error);
  // Creates the tables that readers in other processes would otherwise
  // create while the run writes.
  void makeReadersTables() const;
  void prepareTaskRecord();
  void fillBackupTaskInfo(_tag_ZELK_BACKUP_TASK_INFO& info) const;
  void setStage(ZELK_TASKTRANS_STAGE previous, ZELK_TASKTRANS_STAGE next) const;
  // Marks a file whose stored path cannot be a path below SOURCE.
  void failUnsafe(int id);

  BackupPlan plan_;
  const std::vector<format::VersionRecord>* records_ = nullptr;  // not owned
  std::string uidText_;
  std::string taskId_;
  std::string dbFolder_;
  std::string dbOption_;  // --db as given, for the messages that name it
  std::wstring uid_;
  sys::FileLock taskLock_;
  std::unique_ptr<_tag_ZELK_TASK_BASE_INFO> task_;
  bool exists_ = false;
  int version_ = 0;
  int previousVersion_ = -1;
  bool resume_ = false;
  bool rescan_ = true;
  std::unique_ptr<PreviousVersion> previousRows_;     // a store without catalogs
  const format::VersionRecord* base_ = nullptr;      // in records_
  std::unique_ptr<PreviousCatalog> previousCatalog_;
  CarriedItems carried_;
  std::unique_ptr<TaskBatch> batch_;
  std::unique_ptr<_tag_ZELK_FILE_INFO> row_ = std::make_unique<_tag_ZELK_FILE_INFO>();
  bool dbFailed_ = false;
  std::int64_t readFiles_ = 0;
  int changedFiles_ = 0;  // stored as last read while they kept changing
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_BACKUPRUN_H_
