// zelkdb backup: records the source tree as a new version of the task and
// stores the content of every changed file in the destination store.
//
// A run records the tree first (SourceScan): a file unchanged since the
// last successful version is recorded as done with that version's checksum
// and objects, without being read. Then worker threads read each remaining
// file once, computing its MD5 (recorded) and the digest of each chunk
// (the object names) in the same pass, and put the objects that the store
// lacks. The thread that owns the library writes the outcome of each file
// only after the store has flushed and named its objects, so a done row
// always names objects that exist. A killed or stopped run is resumed by the
// next run of the same task through the crash-recovery exports.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "ExcludeRules.h"
#include "ExclusionRecord.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "Md5.h"
#include "ObjectDigest.h"
#include "Output.h"
#include "Pipeline.h"
#include "Progress.h"
#include "RateLimiter.h"
#include "SourceScan.h"
#include "Store.h"
#include "SystemCalls.h"
#include "TaskBatch.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

volatile std::sig_atomic_t g_stopRequested = 0;
void onStopSignal(int) { g_stopRequested = 1; }

// Outcomes are written in groups: one flush of the store per group. The
// workers keep reading while the store flushes, from a queue long enough to
// cover a flush.
constexpr std::size_t kReadyLimit = 2048;
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
constexpr std::size_t kQueueLimit = 4096;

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

struct FileResult {
  FileJob job;
  unsigned int code = 0;
  std::string md5;
  std::string object;
  std::vector<ChunkRef> chunks;
  std::int64_t size = 0;
  std::int64_t timeMs = 0;
  std::string meta;
  bool storeFailed = false;  // the code is the store's, not the source file's
};

// Reads one file once and puts its objects. Runs on a worker thread: it
// touches the store and the file system only.
FileResult storeFile(const FileJob& job, Store& store, RateLimiter& limiter) {
  FileResult r;
  r.job = job;
  sys::File file;
  if ((r.code = file.openRead(job.source)) != 0) return r;
  sys::FileStatus before;
  if ((r.code = file.status(before)) != 0) return r;

  thread_local std::vector<char> buffer;
  buffer.resize(static_cast<std::size_t>(kChunkSize));
  Md5 md5;
  std::int64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    if ((r.code = file.readFull(buffer.data(), buffer.size(), got)) != 0) return r;
    if (got == 0 && total > 0) break;
    md5.update(buffer.data(), got);
    const std::string name = objectNameOf(buffer.data(), got);
    bool written = false;
    if ((r.code = store.put(name, buffer.data(), got, written)) != 0) {
      r.storeFailed = true;
      return r;
    }
    r.chunks.push_back(ChunkRef{name, static_cast<std::int64_t>(got)});
    total += static_cast<std::int64_t>(got);
    limiter.consume(static_cast<std::int64_t>(got));
    if (got < buffer.size()) break;
  }
  sys::FileStatus after;
  if ((r.code = file.status(after)) != 0) return r;
  const bool chunked = total > kChunkSize;
  // The rows recorded at the scan fix the number of chunks; a file that
  // changed while it was read is failed rather than stored half old.
  if (after.size != before.size || after.mtimeNs != before.mtimeNs ||
      after.ctimeNs != before.ctimeNs || total != after.size ||
      (chunked ? r.chunks.size() != job.chunks.size() : !job.chunks.empty())) {
    r.code = kCodeChanged;
    return r;
  }
  r.md5 = md5.finishHex();
  r.size = total;
  r.timeMs = timeMsOf(before);
  r.meta = fileMetaText(before);
  if (chunked) {
    const std::string list = chunkListText(r.chunks);
    r.object = objectNameOf(list.data(), list.size());
    bool written = false;
    if ((r.code = store.put(r.object, list.data(), list.size(), written)) != 0) {
      r.storeFailed = true;
      return r;
    }
  } else {
    r.object = r.chunks.front().name;
    r.chunks.clear();
  }
  return r;
}

// Everything one run works with.
struct Run {
  std::wstring uid;
  std::string name;
  int version = 0;
  std::string source;
  std::string destination;
  std::unique_ptr<Store> store;
  std::unique_ptr<TaskBatch> batch;
  std::unique_ptr<RateLimiter> limiter;
  std::unique_ptr<Progress> progress;
  std::unique_ptr<_tag_ZELK_FILE_INFO> record = std::make_unique<_tag_ZELK_FILE_INFO>();
  bool dbFailed = false;
  unsigned int storeError = 0;  // a failed write into the store: the run stops
  std::int64_t readFiles = 0;
};

bool dbWrite(Run& run, bool ok) {
  if (!ok || !run.batch->note()) run.dbFailed = true;
  return !run.dbFailed;
}

void setStage(const Run& run, ZELK_TASKTRANS_STAGE previous, ZELK_TASKTRANS_STAGE next,
              int code = 0) {
  (void)NS_ZELK_DB::updateBakTaskOldStage(run.uid.c_str(), run.version, previous, 0);
  (void)NS_ZELK_DB::updateBakTaskStage(run.uid.c_str(), run.version, next, code);
}

// Writes the outcome of one file: its chunks and the file row as done with
// checksum, size, metadata and objects (one statement each), or the file
// as failed.
void record(Run& run, const FileResult& r) {
  const FileJob& job = r.job;
  if (r.code != 0) {
    (void)dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, job.id,
                                                   ZELK_TASK_STATE_FAILED, r.code));
    run.progress->add(1, 0);
    return;
  }
  _tag_ZELK_FILE_INFO& info = *run.record;
  for (std::size_t i = 0; i < r.chunks.size(); ++i) {
    fillItemRecord(info, job.chunks[i].id, job.id, ZELK_ITEM_TYPE_CHUNK,
                   job.storedName + ":" + std::to_string(i), job.node);
    info.size = r.chunks[i].size;
    info.bfid = static_cast<std::int32_t>(i);
    info.time = r.timeMs;
    info.status = ZELK_TASK_STATE_SUCCESS;
    (void)copyToWide(info.tNode, r.chunks[i].name);
    if (!dbWrite(run, NS_ZELK_DB::updateBakFileInfo(run.uid.c_str(), run.version, info))) return;
  }
  fillItemRecord(info, job.id, job.pid, ZELK_ITEM_TYPE_FILE, job.storedName, job.node);
  info.size = r.size;
  info.time = r.timeMs;
  info.status = ZELK_TASK_STATE_SUCCESS;
  (void)copyToWide(info.tName, r.meta);
  (void)copyToWide(info.md5, r.md5);
  (void)copyToWide(info.tNode, r.object);
  if (!dbWrite(run, NS_ZELK_DB::updateBakFileInfo(run.uid.c_str(), run.version, info))) return;
  ++run.readFiles;
  run.progress->add(1, r.size);
}

// Reads and stores every file of the version that is not done, in id order.
void transferFiles(Run& run, int workers) {
  Pipeline<FileJob, FileResult> pipeline(workers, [&run](const FileJob& job) {
    return storeFile(job, *run.store, *run.limiter);
  });
  const std::size_t capacity = kQueueLimit;
  std::vector<FileResult> ready;
  auto lastFlush = std::chrono::steady_clock::now();

  // The store flushes and names one group of objects on a thread of its own
  // while this thread collects the next group; a group's files are recorded
  // once its flush is done.
  std::vector<FileResult> committing;
  std::future<unsigned int> commitDone;
  auto finishCommit = [&]() {
    if (!commitDone.valid()) return;
    const unsigned int code = commitDone.get();
    if (code != 0) {
      if (run.storeError == 0) run.storeError = code;
    } else {
      // After a failed write (a full volume) the objects already written
      // are whole: their files are still recorded, so that the next run has
      // less to do.
      for (const auto& r : committing) {
        if (run.dbFailed) break;
        record(run, r);
      }
    }
    committing.clear();
  };
  auto flushReady = [&]() {
    if (ready.empty()) return;
    finishCommit();
    if (!run.dbFailed) {
      committing.swap(ready);
      commitDone = std::async(std::launch::async, [&run] { return run.store->commit(); });
    }
    ready.clear();
    lastFlush = std::chrono::steady_clock::now();
  };
  auto collect = [&](std::chrono::milliseconds wait) {
    FileResult r;
    if (pipeline.pop(r, wait)) {
      // A failed write into the store (a full volume) stops the run; the
      // file stays waiting for the next.
      if (r.code != 0 && (r.storeFailed || run.storeError != 0)) {
        if (run.storeError == 0) run.storeError = r.code;
        pipeline.cancelWaiting();
      } else {
        ready.push_back(std::move(r));
      }
    }
    if (ready.size() >= kReadyLimit ||
        std::chrono::steady_clock::now() - lastFlush >= kFlushInterval) {
      flushReady();
    }
  };
  auto halted = [&run] { return run.dbFailed || run.storeError != 0 || g_stopRequested != 0; };

  FileJob job;
  bool open = false;
  auto submit = [&]() {
    if (!open) return;
    open = false;
    while (pipeline.inFlight() >= capacity && !halted()) collect(std::chrono::milliseconds(50));
    if (!halted()) pipeline.push(std::move(job));
  };
  const bool read = forEachRow(run.uid, run.version, [&](const _tag_ZELK_FILE_INFO& row) {
    if (halted()) return false;
    if (row.type == ZELK_ITEM_TYPE_CHUNK) {
      if (open && row.pid == job.id) job.chunks.push_back(ChunkRow{row.id, row.size});
      return true;
    }
    submit();
    // Work: files not done and not failed with a code (a crash or a stop
    // left them behind; the recovery export put them into the retry state).
    if (row.type != ZELK_ITEM_TYPE_FILE || row.status == ZELK_TASK_STATE_SUCCESS ||
        row.status == ZELK_TASK_STATE_FINAL || row.code != 0) {
      return true;
    }
    std::string relative;
    if (!relativePathOfNode(toUtf8(row.sNode), relative) || relative.empty()) {
      (void)dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, row.id,
                                                     ZELK_TASK_STATE_FAILED, kCodeUnsafePath));
      return true;
    }
    job = FileJob{};
    job.id = row.id;
    job.pid = row.pid;
    job.storedName = toUtf8(row.sName2);
    job.node = toUtf8(row.sNode);
    job.source = underFolder(run.source, relative);
    open = true;
    return true;
  });
  submit();
  if (!read) run.dbFailed = true;
  if (halted()) pipeline.cancelWaiting();
  while (pipeline.inFlight() > 0) collect(std::chrono::milliseconds(50));
  flushReady();
  finishCommit();
  if (run.storeError != 0) run.store->discardPending();
}

struct Counts {
  int files = 0;
  std::int64_t bytes = 0;
  int done = 0;
  std::int64_t doneBytes = 0;
  int failed = 0;
  int failedFolders = 0;
};

Counts countVersion(const Run& run) {
  Counts c;
  const wchar_t* uid = run.uid.c_str();
  (void)NS_ZELK_DB::getBakFilesNumByType(uid, run.version, ZELK_ITEM_TYPE_FILE, c.files, "");
  (void)NS_ZELK_DB::getBakFilesSize(uid, run.version, c.bytes);
  (void)NS_ZELK_DB::getBakFilesNumByState(uid, run.version, ZELK_TASK_STATE_SUCCESS, c.done);
  (void)NS_ZELK_DB::getBakFilesSizeByState(uid, run.version, ZELK_TASK_STATE_SUCCESS,
                                           c.doneBytes);
  (void)NS_ZELK_DB::getBakFilesNumByState(uid, run.version, ZELK_TASK_STATE_FAILED, c.failed);
  (void)forEachFolder(run.uid, run.version, [&c](const _tag_ZELK_FOLDER_INFO& f) {
    if (f.code != 0) ++c.failedFolders;
    return true;
  });
  return c;
}

// The task record for this run: the stored one when the task exists (its
// counters and times are kept), with this run's source and destination.
void prepareTaskRecord(_tag_ZELK_TASK_BASE_INFO& info, bool exists, const std::string& uid,
                       const Run& run) {
  const std::int64_t now = nowMs();
  if (!exists) {
    (void)copyToWide(info.uid, uid);
    info.type = ZELK_TASK_TYPE_BACKUP;
    info.createtime = now;
    info.curversion = 0;
    (void)copyToWide(info.pcid, "local");
  }
  (void)copyToWide(info.name, run.name);
  (void)copyToWide(info.displayname, run.name);
  (void)copyToWide(info.location, run.source);
  (void)copyToWide(info.taskPathFromCloud, run.destination);
  (void)copyToWide(info.hostname, sys::hostName());
  info.laststarttime = now;
}

void fillBackupTaskInfo(_tag_ZELK_BACKUP_TASK_INFO& info, const std::string& uid,
                        const Run& run) {
  info.tasktype = ZELK_TASK_TYPE_BACKUP;
  (void)copyToWide(info.taskuid, uid);
  (void)copyToWide(info.taskname, run.name);
  (void)copyToWide(info.displayname, run.name);
  info.backuptime = nowMs();
  info.destination.isvalid = true;
  info.destination.cloudtype = XR_CLOUD_TYPE_NONE;
  (void)copyToWide(info.destination.did, run.destination);
  (void)copyToWide(info.destination.node, run.destination);
  _tag_ZELK_TASK_SRC_ITEM source{};
  source.drive.id = kSourceDriveId;
  source.drive.type = XR_CLOUD_TYPE_NONE;
  source.drive.did = run.source;
  source.drive.node = run.source;
  source.path = toWide(run.source);
  info.sources.push_back(source);
}

bool isUnfinished(ZELK_TASKTRANS_STAGE stage) {
  return stage == ZELK_TASKTRANS_STAGE_CREATE || stage == ZELK_TASKTRANS_STAGE_PARSE ||
         stage == ZELK_TASKTRANS_STAGE_INIT;
}

int fail(const char* format, const std::string& a, const std::string& b = {}) {
  std::fprintf(stderr, "zelkdb: ");
  std::fprintf(stderr, format, a.c_str(), b.c_str());
  std::fprintf(stderr, "\n");
  return kExitError;
}

// The source must be a folder the tool can list.
int checkSource(const std::string& source) {
  sys::FileStatus status;
  if (unsigned int code = sys::statusOf(source, true, status)) {
    return fail("cannot read SOURCE %s: %s", source, sys::errorText(code));
  }
  if (status.kind != sys::Kind::kFolder) return fail("SOURCE %s is not a folder", source);
  std::vector<sys::FolderEntry> entries;
  if (unsigned int code = sys::listFolder(source, entries)) {
    return fail("cannot read SOURCE %s: %s", source, sys::errorText(code));
  }
  return kExitOk;
}

}  // namespace

int runBackup(const BackupOptions& options) {
  Run run;
  run.source = absolutePath(options.source);
  run.destination = absolutePath(options.destination);
  if (int rc = checkSource(run.source)) return rc;
  // DEST inside SOURCE is left out of the scan; SOURCE inside DEST is not
  // a backup that can be made.
  if (isInside(run.source, run.destination)) {
    std::fprintf(stderr, "zelkdb: SOURCE must not lie inside DEST\n");
    return kExitUsage;
  }
  ExcludeRules rules;
  std::string rulesError;
  if (!buildExcludeRules(options.excludes, options.excludeFiles, options.excludeIfPresent,
                         options.oneFileSystem, rules, &rulesError)) {
    std::fprintf(stderr, "zelkdb: %s\n", rulesError.c_str());
    return kExitUsage;
  }
  run.name = options.task;
  if (run.name.empty()) run.name = textOf(pathOf(run.source).filename());
  if (run.name.empty()) run.name = "root";
  const std::string uidText = taskUidForName(run.name);
  run.uid = toWide(uidText);

  if (!startLibrary(options.db)) return kExitError;
  const std::string dbFolder = databaseFolder(options.db);
  sys::FileLock taskLock;
  if (!taskLock.tryLock(dbFolder + uidText + ".lock", true)) {
    return fail("task %s is in use by another zelkdb process (a backup or restore runs)",
                run.name);
  }

  std::error_code ec;
  std::filesystem::create_directories(pathOf(run.destination).parent_path(), ec);
  run.store = std::make_unique<Store>(run.destination);
  std::string storeMessage;
  if (run.store->open(true, dbFolder, storeMessage) != Store::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", storeMessage.c_str());
    return kExitError;
  }
  // Writers share the store; prune needs it alone. A writer that finds it
  // free first clears what killed runs left in tmp/.
  sys::FileLock storeLock;
  if (storeLock.tryLock(run.store->lockPath(), true)) {
    std::vector<sys::FolderEntry> leftovers;
    if (sys::listFolder(run.store->tempFolder(), leftovers) == 0) {
      for (const auto& entry : leftovers) {
        (void)sys::removeFile(run.store->tempFolder() + "/" + entry.name);
      }
    }
  }
  if (!storeLock.tryLock(run.store->lockPath(), false)) {
    return fail("DEST %s is being pruned; try again when the prune is done", run.destination);
  }

  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  *task = {};
  const bool exists = NS_ZELK_DB::getTask(run.uid.c_str(), *task);
  if (exists && task->type != ZELK_TASK_TYPE_BACKUP) {
    return fail("task %s exists and is not a backup task", run.name);
  }
  const bool sameFolders = exists && toUtf8(task->location) == run.source &&
                           toUtf8(task->taskPathFromCloud) == run.destination;

  // An unfinished newest version is a run that was killed or stopped.
  bool resume = false;
  bool rescan = true;
  int current = 0;
  if (exists && NS_ZELK_DB::getBakCurVersion(run.uid.c_str(), current) && current > 0) {
    ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_UNKNOWN;
    if (NS_ZELK_DB::getBakTaskStage(run.uid.c_str(), current, stage) && isUnfinished(stage)) {
      (void)NS_ZELK_DB::setErrorStateWhenZELKCrashed(run.uid.c_str(), ZELK_TASK_TYPE_BACKUP,
                                                     current, stage, ZELK_TASK_STATE_FAILED);
      if (sameFolders) {
        resume = true;
        run.version = current;
        if (stage == ZELK_TASKTRANS_STAGE_INIT) {
          // The tree was recorded: put what was in flight back to work.
          rescan = false;
          if (!NS_ZELK_DB::correctBakFilesState(run.uid.c_str(), current)) {
            return fail("cannot recover version %s of %s", std::to_string(current), run.name);
          }
        } else if (!NS_ZELK_DB::delBakFileInfos(run.uid.c_str(), current)) {
          // Killed while recording the tree: record it again from scratch.
          return fail("cannot clear version %s of %s", std::to_string(current), run.name);
        }
      } else {
        // Other folders than the interrupted run: close that version as failed.
        (void)NS_ZELK_DB::updateBakTaskStage(run.uid.c_str(), current, ZELK_TASKTRANS_STAGE_FAIL,
                                             0);
        (void)NS_ZELK_DB::updateBakVersionErrorCode(run.uid.c_str(), current, 20563);
      }
    }
  }

  // The version an incremental run compares with: the last successful one,
  // when it was written to this store.
  std::unique_ptr<PreviousVersion> previous;
  int previousVersion = -1;
  if (rescan && !options.rehash && exists &&
      NS_ZELK_DB::getBakLastSuccVersion(run.uid.c_str(), previousVersion) &&
      previousVersion > 0 && previousVersion != run.version &&
      sameFolder(recordedDestination(run.uid, previousVersion, *task), run.destination)) {
    previous = std::make_unique<PreviousVersion>();
    if (!previous->load(run.uid, previousVersion)) {
      return fail("cannot read version %s of %s", std::to_string(previousVersion), run.name);
    }
  } else {
    previousVersion = -1;
  }

  prepareTaskRecord(*task, exists, uidText, run);
  if (!NS_ZELK_DB::addTask(*task)) return fail("cannot record task %s", run.name);
  if (!resume && !NS_ZELK_DB::getBakNextVersion(run.uid.c_str(), run.version)) {
    return fail("cannot open the task database of %s", run.name);
  }
  auto taskInfo = std::make_unique<_tag_ZELK_BACKUP_TASK_INFO>();
  fillBackupTaskInfo(*taskInfo, uidText, run);
  if (rescan && !NS_ZELK_DB::setBakTaskInfo(run.uid.c_str(), run.version, *taskInfo)) {
    return fail("cannot create version %s of %s", std::to_string(run.version), run.name);
  }
  (void)NS_ZELK_DB::updateBakTaskState(run.uid.c_str(), run.version,
                                       ZELK_TASK_STATE_TRANSFERRING);
  (void)NS_ZELK_DB::updateBakTaskFileCountAndVersion(run.uid.c_str(), run.version);
  (void)NS_ZELK_DB::updateBakTaskErrCode(run.uid.c_str(), "");
  if (rescan) (void)NS_ZELK_DB::updateBakTaskExecTime(run.uid.c_str(), run.version, nowMs());

  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  run.batch = std::make_unique<TaskBatch>(run.uid);
  if (!run.batch->begin()) {
    std::fprintf(stderr, "zelkdb: cannot begin a transaction: %s\n",
                 databaseFailureText(dbFolder, "run the backup again").c_str());
    return kExitError;
  }
  ScanTotals totals;
  if (rescan) {
    setStage(run, ZELK_TASKTRANS_STAGE_CREATE, ZELK_TASKTRANS_STAGE_PARSE);
    SourceScan scan(run.uid, run.version, run.source, run.batch.get(), previous.get());
    std::vector<std::pair<std::string, std::string>> inside;
    if (isInside(run.destination, run.source)) inside.emplace_back(run.destination, kRuleStore);
    if (isInside(dbFolder, run.source)) inside.emplace_back(dbFolder, kRuleDatabase);
    scan.setExclusions(&rules, inside);
    if (!scan.run(totals) || !run.batch->flush() ||
        !recordExclusions(dbFolder, uidText, run.version, totals.excluded)) {
      std::fprintf(stderr, "zelkdb: recording the source tree failed: %s\n",
                   databaseFailureText(dbFolder, "run the backup again").c_str());
      return kExitError;
    }
    setStage(run, ZELK_TASKTRANS_STAGE_PARSE, ZELK_TASKTRANS_STAGE_INIT);
    previous.reset();
  }

  const Counts before = countVersion(run);
  if (resume && !options.quiet) {
    std::fprintf(stderr, "resuming version %d of %s: %d of %d files already done\n", run.version,
                 run.name.c_str(), before.done, before.files);
  }
  run.limiter = std::make_unique<RateLimiter>(options.maxRate);
  run.progress = std::make_unique<Progress>("backup", before.files, before.bytes, before.done,
                                            before.doneBytes, options.quiet ? nullptr : stderr);
  // Nothing to read when every file was unchanged or failed at the scan.
  if (!rescan || before.done + before.failed < before.files) {
    transferFiles(run, workerCount(options.jobs));
  }
  run.progress->finish();
  if (!run.batch->finish()) run.dbFailed = true;

  if (run.storeError != 0) {
    (void)NS_ZELK_DB::updateBakTaskState(run.uid.c_str(), run.version, ZELK_TASK_STATE_SUSPENDED);
    if (sys::isNoSpace(run.storeError)) {
      std::fprintf(stderr,
                   "zelkdb: DEST %s is full (%s); free some space and run the backup again to "
                   "resume version %d\n",
                   run.destination.c_str(), sys::errorText(run.storeError).c_str(), run.version);
    } else {
      std::fprintf(stderr,
                   "zelkdb: writing into DEST %s failed (%s); run the backup again to resume "
                   "version %d\n",
                   run.destination.c_str(), itemErrorText(run.storeError).c_str(), run.version);
    }
    return kExitError;
  }
  if (run.dbFailed) {
    std::fprintf(stderr, "zelkdb: %s\n",
                 databaseFailureText(dbFolder, "run the backup again to resume").c_str());
    return kExitError;
  }
  const Counts after = countVersion(run);
  const bool hasErrors = after.failed > 0 || after.failedFolders > 0;
  (void)NS_ZELK_DB::updateVersionSuccessFileInfo(run.uid.c_str(), run.version, after.done,
                                                 after.doneBytes, after.files, after.bytes,
                                                 hasErrors);
  if (g_stopRequested != 0) {
    // Stopped: the version stays in its transfer stage and the next run
    // resumes it.
    (void)NS_ZELK_DB::updateBakTaskState(run.uid.c_str(), run.version, ZELK_TASK_STATE_SUSPENDED);
    std::fprintf(stderr, "zelkdb: stopped; run the backup again to resume version %d\n",
                 run.version);
    return 130;
  }
  const unsigned int versionCode = hasErrors ? static_cast<unsigned int>(kCodeItemsFailed) : 0u;
  (void)NS_ZELK_DB::updateBakVersionErrorCode(run.uid.c_str(), run.version, versionCode);
  setStage(run, ZELK_TASKTRANS_STAGE_INIT, ZELK_TASKTRANS_STAGE_SUCCESS);
  (void)NS_ZELK_DB::updateBakTaskExecTime(run.uid.c_str(), run.version, nowMs());

  (void)NS_ZELK_DB::updateTaskFileNum(run.uid.c_str(), after.files);
  (void)NS_ZELK_DB::updateTaskDataSize(run.uid.c_str(), after.bytes);
  (void)NS_ZELK_DB::updateTaskLastExecTime(run.uid.c_str(), nowMs());
  if (IZelkDB* db = GetZelkdbObj()) {
    (void)db->setTaskLastFileCount(uidText, after.done, after.files, after.doneBytes,
                                   after.bytes);
  }
  if (hasErrors) {
    const std::string text = "[" + std::to_string(kCodeItemsFailed) + "] " +
                             std::to_string(after.failed + after.failedFolders) +
                             " items failed";
    (void)NS_ZELK_DB::updateBakTaskErrCode(run.uid.c_str(), text);
    (void)NS_ZELK_DB::updateBakTaskState(run.uid.c_str(), run.version, ZELK_TASK_STATE_FAILED);
  } else {
    (void)NS_ZELK_DB::updateBakTaskState(run.uid.c_str(), run.version, ZELK_TASK_STATE_SUCCESS);
  }

  if (options.json) {
    Json::Value j(Json::objectValue);
    j["task"] = run.name;
    j["uid"] = uidText;
    j["version"] = run.version;
    j["resumed"] = resume;
    j["previousVersion"] = previousVersion;
    j["files"] = after.files;
    j["bytes"] = jsonInt(after.bytes);
    j["done"] = after.done;
    j["doneBytes"] = jsonInt(after.doneBytes);
    j["failed"] = after.failed;
    j["failedFolders"] = after.failedFolders;
    j["unchangedFiles"] = jsonInt(totals.unchangedFiles);
    j["readFiles"] = jsonInt(run.readFiles);
    j["storedObjects"] = jsonInt(run.store->objectsWritten());
    j["storedBytes"] = jsonInt(run.store->bytesWritten());
    j["excluded"] = exclusionsJson(readExclusions(dbFolder, uidText, run.version));
    printJson(std::cout, j);
  } else {
    std::printf(
        "backup %s version %d: %d of %d files done (%s); %lld read, %lld unchanged, %s new in "
        "the store; %d files and %d folders failed\n",
        run.name.c_str(), run.version, after.done, after.files,
        humanSize(after.doneBytes).c_str(), static_cast<long long>(run.readFiles),
        static_cast<long long>(totals.unchangedFiles),
        humanSize(run.store->bytesWritten()).c_str(), after.failed, after.failedFolders);
  }
  if (hasErrors) {
    std::fprintf(stderr, "see: zelkdb errors \"%s\" --version %d%s%s\n", run.name.c_str(),
                 run.version, options.db.empty() ? "" : " --db ", options.db.c_str());
    return kExitItemsFailed;
  }
  return kExitOk;
}

}  // namespace zelkdb::cli
