#include "BackupRun.h"

#include <algorithm>

#include "CliContext.h"
#include "ExclusionRecord.h"
#include "ItemPaths.h"
#include "LibraryCodes.h"
#include "RebuildRun.h"
#include "RowPaths.h"
#include "StoreCatalog.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

bool isUnfinished(ZELK_TASKTRANS_STAGE stage) {
  return stage == ZELK_TASKTRANS_STAGE_CREATE || stage == ZELK_TASKTRANS_STAGE_PARSE ||
         stage == ZELK_TASKTRANS_STAGE_INIT;
}

}  // namespace

BackupRun::BackupRun(BackupPlan plan)
    : plan_(std::move(plan)),
      uidText_(taskUidForName(plan_.name)),
      uid_(toWide(uidText_)),
      task_(std::make_unique<_tag_ZELK_TASK_BASE_INFO>()) {}

bool BackupRun::start(const std::string& dbOption,
                      const std::vector<format::VersionRecord>* records, std::string& error) {
  if (!startLibrary(dbOption)) return false;
  dbFolder_ = databaseFolder(dbOption);
  dbOption_ = dbOption;
  records_ = records;
  if (!plan_.nameGiven) {
    const std::string base = plan_.name;
    for (int n = 2; nameTaken(plan_.name); ++n) plan_.name = base + "-" + std::to_string(n);
    uidText_ = taskUidForName(plan_.name);
    uid_ = toWide(uidText_);
  }
  if (!taskLock_.tryLock(dbFolder_ + uidText_ + ".lock", true)) {
    error = "task " + plan_.name +
            " is in use by another zelkdb process (a backup or restore runs)";
    return false;
  }
  return true;
}

bool BackupRun::nameTaken(const std::string& name) const {
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  const std::wstring uid = toWide(taskUidForName(name));
  const bool exists = NS_ZELK_DB::getTask(uid.c_str(), *task);
  if (exists && (task->type != ZELK_TASK_TYPE_BACKUP || toUtf8(task->location) != plan_.source)) {
    return true;
  }
  if (records_ == nullptr) return false;
  const std::string id = exists ? storeTaskIdOf(*task) : std::string();
  return std::any_of(records_->begin(), records_->end(), [&](const format::VersionRecord& r) {
    return r.taskName == name && r.taskId != id;
  });
}

bool BackupRun::checkIdentity(std::string& error) {
  const std::string newTask = "; to back up " + plan_.source +
                              " as a task of its own, name a new one: zelkdb backup --task NAME " +
                              plan_.source + " " + plan_.destination;
  if (exists_ && toUtf8(task_->location) != plan_.source) {
    error = "task " + plan_.name + " backs up " + toUtf8(task_->location) + ", not " +
            plan_.source + newTask;
    return false;
  }
  taskId_ = exists_ ? storeTaskIdOf(*task_) : format::newTaskId();
  if (records_ == nullptr) return true;
  bool held = false;
  for (const format::VersionRecord& r : *records_) {
    if (r.taskId == taskId_) {
      held = true;
    } else if (r.taskName == plan_.name) {
      error = "DEST " + plan_.destination + " holds another task named " + plan_.name +
              " (of " + r.sourcePath + " on " + r.host + "); if it is this task and its "
              "database folder was lost, rebuild it first: zelkdb rebuild \"" +
              plan_.destination + "\"" + newTask;
      return false;
    }
  }
  // A task with versions that DEST does not hold belongs to another store;
  // an empty DEST at the folder it was written to has lost its records, and
  // the version's own record write says so.
  int last = -1;
  if (held || !exists_ || !NS_ZELK_DB::getBakLastSuccVersion(uid_.c_str(), last) || last <= 0) {
    return true;
  }
  const std::string recorded = recordedDestination(uid_, last, *task_);
  if (records_->empty() && sameFolder(recorded, plan_.destination)) return true;
  error = "task " + plan_.name + " has its versions in " + recorded + ", and DEST " +
          plan_.destination + " holds none of them; back it up into that store" + newTask;
  return false;
}

bool BackupRun::write(bool ok) {
  if (!ok || !batch_->note()) dbFailed_ = true;
  return !dbFailed_;
}

void BackupRun::setStage(ZELK_TASKTRANS_STAGE previous, ZELK_TASKTRANS_STAGE next) const {
  (void)NS_ZELK_DB::updateBakTaskOldStage(uid_.c_str(), version_, previous, 0);
  (void)NS_ZELK_DB::updateBakTaskStage(uid_.c_str(), version_, next, 0);
}

bool BackupRun::open(std::string& error) {
  *task_ = {};
  exists_ = NS_ZELK_DB::getTask(uid_.c_str(), *task_);
  if (exists_ && task_->type != ZELK_TASK_TYPE_BACKUP) {
    error = "task " + plan_.name + " exists and is not a backup task";
    return false;
  }
  if (!checkIdentity(error)) return false;
  // A task database that lost versions DEST holds (missing or damaged) is
  // rebuilt first: a new version would take the number of one in DEST.
  if (records_ != nullptr && !taskDbHoldsStoreVersions(*records_, uidText_, taskId_, plan_.name,
                                                       plan_.destination, dbOption_, error)) {
    return false;
  }
  const bool sameFolders = exists_ && toUtf8(task_->location) == plan_.source &&
                           toUtf8(task_->taskPathFromCloud) == plan_.destination;
  return resumeOrClose(sameFolders, error) && loadPrevious(error) && openVersion(error);
}

bool BackupRun::resumeOrClose(bool sameFolders, std::string& error) {
  int current = 0;
  ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_UNKNOWN;
  if (!exists_ || !NS_ZELK_DB::getBakCurVersion(uid_.c_str(), current) || current <= 0 ||
      !NS_ZELK_DB::getBakTaskStage(uid_.c_str(), current, stage) || !isUnfinished(stage)) {
    return true;
  }
  (void)NS_ZELK_DB::setErrorStateWhenZELKCrashed(uid_.c_str(), ZELK_TASK_TYPE_BACKUP, current,
                                                 stage, ZELK_TASK_STATE_FAILED);
  if (!sameFolders) {
    // Other folders than the interrupted run: close that version as failed.
    (void)NS_ZELK_DB::updateBakTaskStage(uid_.c_str(), current, ZELK_TASKTRANS_STAGE_FAIL, 0);
    (void)NS_ZELK_DB::updateBakVersionErrorCode(uid_.c_str(), current, kVersionCodeCrashed);
    dropCarried(dbFolder_, uidText_, current);
    return true;
  }
  resume_ = true;
  version_ = current;
  // The tree was recorded, with what it carried from its base: put what was
  // in flight back to work. Without that record it is recorded again.
  if (stage == ZELK_TASKTRANS_STAGE_INIT &&
      (records_ == nullptr || loadCarried(dbFolder_, uidText_, current, carried_))) {
    rescan_ = false;
    if (!NS_ZELK_DB::correctBakFilesState(uid_.c_str(), current)) {
      error = "cannot recover version " + std::to_string(current) + " of " + plan_.name;
      return false;
    }
  } else if (!NS_ZELK_DB::delBakFileInfos(uid_.c_str(), current)) {
    // Killed while recording the tree: record it again from scratch.
    error = "cannot clear version " + std::to_string(current) + " of " + plan_.name;
    return false;
  }
  return true;
}

// The version an incremental run compares with: the last successful one,
// when it was written to this store.
bool BackupRun::loadPrevious(std::string& error) {
  int last = -1;
  if (!rescan_ || plan_.rehash || !exists_ ||
      !NS_ZELK_DB::getBakLastSuccVersion(uid_.c_str(), last) || last <= 0 || last == version_ ||
      !sameFolder(recordedDestination(uid_, last, *task_), plan_.destination)) {
    return true;
  }
  if (records_ != nullptr) {
    // Its catalog in DEST is the base; a version DEST does not hold has
    // none, and every file is read.
    for (const format::VersionRecord& r : *records_) {
      if (r.taskId == taskId_ && r.version == static_cast<std::uint64_t>(last)) base_ = &r;
    }
    if (base_ != nullptr) previousVersion_ = last;
    return true;
  }
  previousVersion_ = last;
  previousRows_ = std::make_unique<PreviousVersion>();
  if (!previousRows_->load(uid_, last)) {
    error = "cannot read version " + std::to_string(last) + " of " + plan_.name;
    return false;
  }
  return true;
}

bool BackupRun::openVersion(std::string& error) {
  prepareTaskRecord();
  if (!NS_ZELK_DB::addTask(*task_)) {
    error = "cannot record task " + plan_.name;
    return false;
  }
  if (!resume_ && !NS_ZELK_DB::getBakNextVersion(uid_.c_str(), version_)) {
    error = "cannot open the task database of " + plan_.name;
    return false;
  }
  auto info = std::make_unique<_tag_ZELK_BACKUP_TASK_INFO>();
  fillBackupTaskInfo(*info);
  if (rescan_ && !NS_ZELK_DB::setBakTaskInfo(uid_.c_str(), version_, *info)) {
    error = "cannot create version " + std::to_string(version_) + " of " + plan_.name;
    return false;
  }
  makeReadersTables();
  (void)NS_ZELK_DB::updateBakTaskState(uid_.c_str(), version_, ZELK_TASK_STATE_TRANSFERRING);
  (void)NS_ZELK_DB::updateBakTaskFileCountAndVersion(uid_.c_str(), version_);
  (void)NS_ZELK_DB::updateBakTaskErrCode(uid_.c_str(), "");
  if (rescan_) (void)NS_ZELK_DB::updateBakTaskExecTime(uid_.c_str(), version_, nowMs());
  return true;
}

void BackupRun::usePrevious(const ObjectStore& store) {
  if (base_ != nullptr) previousCatalog_ = std::make_unique<PreviousCatalog>(store, *base_);
  if (!previousRows_) return;
  previousRows_->dropIf([&store](const PreviousFile& file) {
    if (file.object.empty()) return false;
    if (!store.has(file.object)) return true;
    return std::any_of(file.chunks.begin(), file.chunks.end(),
                       [&store](const ChunkRef& chunk) { return !store.has(chunk.name); });
  });
}

// Other processes read the task database while the run holds its write
// transactions (status, errors, files). A process that opens it creates the
// drive table of the version after the newest, and the first read of a
// version creates its files and folders tables: writes, which would wait for
// the run's transaction to end, and it is begun anew at every commit. They
// are made here, before the first transaction, so that readers only read.
void BackupRun::makeReadersTables() const {
  std::int64_t unusedTime = 0;
  (void)NS_ZELK_DB::getBakTaskExecTime(uid_.c_str(), version_ + 1, unusedTime);
  int unusedCount = 0;
  (void)NS_ZELK_DB::getBakFilesNumByType(uid_.c_str(), version_, ZELK_ITEM_TYPE_FILE,
                                         unusedCount, "");
}

// The task record for this run: the stored one when the task exists (its
// counters and times are kept), with this run's source and destination.
void BackupRun::prepareTaskRecord() {
  _tag_ZELK_TASK_BASE_INFO& info = *task_;
  const std::int64_t now = nowMs();
  if (!exists_) {
    (void)copyToWide(info.uid, uidText_);
    info.type = ZELK_TASK_TYPE_BACKUP;
    info.createtime = now;
    info.curversion = 0;
    (void)copyToWide(info.pcid, "local");
  }
  (void)copyToWide(info.name, plan_.name);
  (void)copyToWide(info.displayname, plan_.name);
  (void)copyToWide(info.clouduid, taskId_);
  (void)copyToWide(info.location, plan_.source);
  (void)copyToWide(info.taskPathFromCloud, plan_.destination);
  (void)copyToWide(info.hostname, sys::hostName());
  info.laststarttime = now;
}

void BackupRun::fillBackupTaskInfo(_tag_ZELK_BACKUP_TASK_INFO& info) const {
  info.tasktype = ZELK_TASK_TYPE_BACKUP;
  (void)copyToWide(info.taskuid, uidText_);
  (void)copyToWide(info.taskname, plan_.name);
  (void)copyToWide(info.displayname, plan_.name);
  info.backuptime = nowMs();
  info.destination.isvalid = true;
  info.destination.cloudtype = XR_CLOUD_TYPE_NONE;
  (void)copyToWide(info.destination.did, plan_.destination);
  (void)copyToWide(info.destination.node, plan_.destination);
  _tag_ZELK_TASK_SRC_ITEM source{};
  source.drive.id = kSourceDriveId;
  source.drive.type = XR_CLOUD_TYPE_NONE;
  source.drive.did = plan_.source;
  source.drive.node = plan_.source;
  source.path = toWide(plan_.source);
  info.sources.push_back(source);
}

bool BackupRun::recordTree(ScanTotals& totals, const FileHand* hand, std::string& error) {
  batch_ = std::make_unique<TaskBatch>(uid_);
  if (!batch_->begin()) {
    error = "cannot begin a transaction: " + databaseFailureText(dbFolder_, "run the backup again");
    return false;
  }
  if (!rescan_) return true;
  setStage(ZELK_TASKTRANS_STAGE_CREATE, ZELK_TASKTRANS_STAGE_PARSE);
  PreviousItems* previous = previousCatalog_ ? static_cast<PreviousItems*>(previousCatalog_.get())
                                             : previousRows_.get();
  SourceScan scan(uid_, version_, plan_.source, batch_.get(), previous);
  // DEST and the database folder leave themselves out when they lie inside
  // SOURCE.
  std::vector<std::pair<std::string, std::string>> inside;
  if (isInside(plan_.destination, plan_.source)) inside.emplace_back(plan_.destination, kRuleStore);
  if (isInside(dbFolder_, plan_.source)) inside.emplace_back(dbFolder_, kRuleDatabase);
  scan.setExclusions(&plan_.rules, inside);
  scan.handFilesTo(hand);
  if (!scan.run(totals) || !batch_->flush() ||
      !recordExclusions(dbFolder_, uidText_, version_, totals.excluded)) {
    error = "recording the source tree failed: " +
            databaseFailureText(dbFolder_, "run the backup again");
    return false;
  }
  // What was carried is kept beside the database before the stage says the
  // tree is recorded: a resumed run writes the same catalog.
  carried_ = previousCatalog_ ? previousCatalog_->carried() : CarriedItems{};
  if (records_ != nullptr && !saveCarried(dbFolder_, uidText_, version_, carried_)) {
    error = "recording the source tree failed: cannot write " + dbFolder_;
    return false;
  }
  setStage(ZELK_TASKTRANS_STAGE_PARSE, ZELK_TASKTRANS_STAGE_INIT);
  previousCatalog_.reset();
  previousRows_.reset();
  // Readers see the transfer stage now, not once the first files are done.
  if (!batch_->flush()) {
    error = "recording the source tree failed";
    return false;
  }
  return true;
}

void BackupRun::failUnsafe(int id) {
  (void)write(NS_ZELK_DB::setBakFileState(uid_.c_str(), version_, id, ZELK_TASK_STATE_FAILED,
                                          kCodeUnsafePath));
}

bool BackupRun::forEachFileToRead(const std::function<bool()>& halted, const FileHand& visit) {
  FileJob job;
  bool open = false;
  const RowPaths paths(uid_, version_);
  auto hand = [&]() {
    if (open) visit(std::move(job));
    open = false;
  };
  const bool read = forEachRow(uid_, version_, [&](const _tag_ZELK_FILE_INFO& row) {
    if (halted()) return false;
    if (row.type == ZELK_ITEM_TYPE_CHUNK) {
      if (open && row.pid == job.id) job.chunks.push_back(ChunkRow{row.id, row.size});
      return true;
    }
    hand();
    if (isChangedWhileRead(row)) ++changedFiles_;  // marked by a run that was cut short
    // Work: files not done and not failed with a code (a crash or a stop
    // left them behind; the recovery export put them into the retry state).
    if (row.type != ZELK_ITEM_TYPE_FILE || row.status == ZELK_TASK_STATE_SUCCESS ||
        row.status == ZELK_TASK_STATE_FINAL || row.code != 0) {
      return true;
    }
    std::string relative;
    if (!paths.pathOf(row, relative) || relative.empty()) {
      failUnsafe(row.id);
      return true;
    }
    job = FileJob{};
    job.id = row.id;
    job.pid = row.pid;
    job.storedName = toUtf8(row.sName2);
    job.node = toUtf8(row.sNode);
    job.source = underFolder(plan_.source, relative);
    open = true;
    return true;
  });
  if (!halted()) hand();
  if (!read) dbFailed_ = true;
  return read;
}

// The outcome of one file: its chunks and the file row as done with
// checksum, size, metadata and objects (one statement each), or the file
// as failed. A file that kept changing is done with the mark's code. The
// chunk rows recorded at the scan are filled as far as they go: a file
// that grew keeps its further chunks in its chunk list only.
bool BackupRun::record(const FileResult& r) {
  if (dbFailed_) return false;
  const FileJob& job = r.job;
  if (r.code != 0) {
    return write(NS_ZELK_DB::setBakFileState(uid_.c_str(), version_, job.id,
                                             ZELK_TASK_STATE_FAILED, r.code));
  }
  _tag_ZELK_FILE_INFO& info = *row_;
  const std::size_t chunkRows = std::min(r.chunks.size(), job.chunks.size());
  for (std::size_t i = 0; i < chunkRows; ++i) {
    fillItemRecord(info, job.chunks[i].id, job.id, ZELK_ITEM_TYPE_CHUNK,
                   job.storedName + ":" + std::to_string(i), job.node);
    info.size = r.chunks[i].size;
    // Chunks cut by content outnumber the rows of the scan: the last row
    // counts the rest (the chunk list names every chunk).
    for (std::size_t rest = i + 1; i + 1 == chunkRows && rest < r.chunks.size(); ++rest) {
      info.size += r.chunks[rest].size;
    }
    info.bfid = static_cast<std::int32_t>(i);
    info.time = r.timeMs;
    info.status = ZELK_TASK_STATE_SUCCESS;
    (void)copyToWide(info.tNode, r.chunks[i].name);
    if (!write(NS_ZELK_DB::updateBakFileInfo(uid_.c_str(), version_, info))) return false;
  }
  fillItemRecord(info, job.id, job.pid, ZELK_ITEM_TYPE_FILE, job.storedName, job.node);
  info.size = r.size;
  info.time = r.timeMs;
  info.status = ZELK_TASK_STATE_SUCCESS;
  info.code = r.changed ? static_cast<std::int32_t>(kCodeChanged) : 0;
  (void)copyToWide(info.tName, r.meta);
  (void)copyToWide(info.md5, r.md5);
  (void)copyToWide(info.tNode, r.object);
  if (!write(NS_ZELK_DB::updateBakFileInfo(uid_.c_str(), version_, info))) return false;
  ++readFiles_;
  if (r.changed) ++changedFiles_;
  return true;
}

VersionCounts BackupRun::counts() const {
  VersionCounts c = versionCounts(uid_, version_);
  c.files += static_cast<int>(carried_.files);
  c.bytes += carried_.bytes;
  c.done += static_cast<int>(carried_.files);
  c.doneBytes += carried_.bytes;
  return c;
}

bool BackupRun::endWrites() {
  if (!batch_->finish()) dbFailed_ = true;
  return !dbFailed_;
}

void BackupRun::suspend() {
  (void)NS_ZELK_DB::updateBakTaskState(uid_.c_str(), version_, ZELK_TASK_STATE_SUSPENDED);
}

bool BackupRun::hasErrors(const VersionCounts& after) const {
  return after.failed > 0 || after.failedFolders > 0 || changedFiles_ > 0;
}

void BackupRun::recordTotals(const VersionCounts& after) {
  (void)NS_ZELK_DB::updateVersionSuccessFileInfo(uid_.c_str(), version_, after.done,
                                                 after.doneBytes, after.files, after.bytes,
                                                 hasErrors(after));
}

void BackupRun::finish(const VersionCounts& after, std::int64_t endMs) {
  const bool errors = hasErrors(after);
  const unsigned int versionCode = errors ? static_cast<unsigned int>(kCodeItemsFailed) : 0u;
  (void)NS_ZELK_DB::updateBakVersionErrorCode(uid_.c_str(), version_, versionCode);
  setStage(ZELK_TASKTRANS_STAGE_INIT, ZELK_TASKTRANS_STAGE_SUCCESS);
  (void)NS_ZELK_DB::updateBakTaskExecTime(uid_.c_str(), version_, endMs);
  (void)NS_ZELK_DB::updateTaskFileNum(uid_.c_str(), after.files);
  (void)NS_ZELK_DB::updateTaskDataSize(uid_.c_str(), after.bytes);
  (void)NS_ZELK_DB::updateTaskLastExecTime(uid_.c_str(), endMs);
  if (IZelkDB* db = GetZelkdbObj()) {
    (void)db->setTaskLastFileCount(uidText_, after.done, after.files, after.doneBytes,
                                   after.bytes);
  }
  dropCarried(dbFolder_, uidText_, version_);  // the version's catalog holds it now
  if (!errors) {
    (void)NS_ZELK_DB::updateBakTaskState(uid_.c_str(), version_, ZELK_TASK_STATE_SUCCESS);
    return;
  }
  std::string text = "[" + std::to_string(kCodeItemsFailed) + "] " +
                     std::to_string(after.failed + after.failedFolders) + " items failed";
  if (changedFiles_ > 0) text += ", " + std::to_string(changedFiles_) + " changed while read";
  (void)NS_ZELK_DB::updateBakTaskErrCode(uid_.c_str(), text);
  (void)NS_ZELK_DB::updateBakTaskState(uid_.c_str(), version_, ZELK_TASK_STATE_FAILED);
}

}  // namespace zelkdb::cli
