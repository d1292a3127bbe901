// zelkdb backup: records the source tree as a new version of the task and
// copies every file into the destination, driving the library the way a
// transfer engine does (work from getBakFilesNeedTrans, outcome per item,
// progress record, stages, task state), and resumes an interrupted version
// through the crash-recovery exports.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "FileCopy.h"
#include "ItemPaths.h"
#include "Md5.h"
#include "Progress.h"
#include "SourceScan.h"
#include "TaskBatch.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

volatile std::sig_atomic_t g_stopRequested = 0;
void onStopSignal(int) { g_stopRequested = 1; }

// Batch size of getBakFilesNeedTrans; each of its three lists holds at most
// this many rows.
constexpr int kWorkBatch = 500;
// Retry only items that carry no error code: those a crash or a stop left
// behind. Items that failed with a code are not tried again in the run.
constexpr const char* kRetryCondition = "and code=0";

// An exclusive lock of one task, held for the run, so that two processes
// never back up the same task at once.
class TaskLock {
 public:
  explicit TaskLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
  ~TaskLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;
  bool acquire() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  std::string out = ec ? path : canonical.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool isInside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

// Everything one run works with.
struct Run {
  std::wstring uid;
  int version = 0;
  std::string source;
  std::string destination;
  std::unique_ptr<TaskBatch> batch;
  std::unique_ptr<RateLimiter> limiter;
  std::unique_ptr<Progress> progress;
  std::set<std::string> createdFolders;
  bool dbFailed = false;
  std::int64_t copiedNow = 0;
  std::int64_t failedNow = 0;
};

bool dbWrite(Run& run, bool ok, int writes = 1) {
  if (!ok || !run.batch->note(writes)) run.dbFailed = true;
  return !run.dbFailed;
}

void setStage(const Run& run, ZELK_TASKTRANS_STAGE previous, ZELK_TASKTRANS_STAGE next,
              int code = 0) {
  (void)NS_ZELK_DB::updateBakTaskOldStage(run.uid.c_str(), run.version, previous, 0);
  (void)NS_ZELK_DB::updateBakTaskStage(run.uid.c_str(), run.version, next, code);
}

// Creates every folder of the version in the destination that is not done
// yet, and records its outcome.
void createFolders(Run& run) {
  for (int start = 0;;) {
    std::vector<_tag_ZELK_FOLDER_INFO> folders;
    if (!NS_ZELK_DB::getBakFolders(run.uid.c_str(), run.version, 200, start, folders)) {
      run.dbFailed = true;
      return;
    }
    if (folders.empty()) return;
    for (const auto& folder : folders) {
      start = std::max(start, folder.id + 1);
      if (folder.status == ZELK_TASK_STATE_SUCCESS || folder.code != 0) continue;
      std::string relative;
      unsigned int code = relativePathOfNode(toUtf8(folder.sNode), relative) ? 0u : static_cast<unsigned int>(kCodeUnsafePath);
      if (code == 0) {
        code = ensureFolder(underFolder(run.destination, relative), run.createdFolders);
      }
      if (!dbWrite(run, NS_ZELK_DB::setBakFolderState(
                            run.uid.c_str(), run.version, folder.id,
                            code == 0 ? ZELK_TASK_STATE_SUCCESS : ZELK_TASK_STATE_FAILED, code))) {
        return;
      }
      if (code != 0) ++run.failedNow;
    }
  }
}

// Marks a file and every chunk of it that is not done as failed.
void failFile(Run& run, const _tag_ZELK_FILE_INFO& file,
              const std::vector<_tag_ZELK_FILE_INFO>& chunks, unsigned int code) {
  for (const auto& chunk : chunks) {
    if (chunk.status == ZELK_TASK_STATE_SUCCESS) continue;
    if (!dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, chunk.id,
                                                  ZELK_TASK_STATE_FAILED, code))) {
      return;
    }
  }
  (void)dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, file.id,
                                                 ZELK_TASK_STATE_FAILED, code));
  ++run.failedNow;
  run.progress->add(1, 0);
}

// Records a copied file: checksum and size, its identifier in the
// destination, and the done state (written last, so a file is never done
// without its identifier).
void completeFile(Run& run, _tag_ZELK_FILE_INFO& file, const std::string& md5Hex,
                  std::int64_t size, const std::wstring& cloudId) {
  (void)copyToWide(file.md5, md5Hex);
  file.size = size;
  if (!dbWrite(run, NS_ZELK_DB::updateBakFileInfo(run.uid.c_str(), run.version, file))) return;
  if (!dbWrite(run, NS_ZELK_DB::setBakFileUidInCloud(run.uid.c_str(), run.version, file.id,
                                                     cloudId.c_str()))) {
    return;
  }
  (void)dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, file.id,
                                                 ZELK_TASK_STATE_SUCCESS, 0));
  ++run.copiedNow;
}

// Copies the chunks of a large file that are not done, recording each one
// and the bytes uploaded so far, then checks the whole copy.
void transferChunked(Run& run, _tag_ZELK_FILE_INFO& file, const std::string& src,
                     const std::string& dst, std::vector<_tag_ZELK_FILE_INFO>& chunks,
                     const std::wstring& cloudId) {
  std::sort(chunks.begin(), chunks.end(),
            [](const auto& a, const auto& b) { return a.bfid < b.bfid; });
  (void)dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, file.id,
                                                 ZELK_TASK_STATE_TRANSFERRING, 0xFFFFFFFFu));
  const CopyContext ctx{run.limiter.get(), run.progress.get()};
  std::int64_t offset = 0;
  std::int64_t uploaded = 0;
  for (const auto& chunk : chunks) {
    if (chunk.status == ZELK_TASK_STATE_SUCCESS) uploaded += chunk.size;
  }
  run.progress->add(0, uploaded);
  for (const auto& chunk : chunks) {
    if (run.dbFailed) return;
    if (chunk.status != ZELK_TASK_STATE_SUCCESS) {
      if (unsigned int code = copyRange(src, dst, offset, chunk.size, ctx)) {
        failFile(run, file, chunks, code);
        return;
      }
      uploaded += chunk.size;
      if (!dbWrite(run, NS_ZELK_DB::setBakFileState(run.uid.c_str(), run.version, chunk.id,
                                                    ZELK_TASK_STATE_SUCCESS, 0))) {
        return;
      }
      const std::wstring uploadText = std::to_wstring(uploaded);
      if (!dbWrite(run, NS_ZELK_DB::updateBakFileUploadSize(run.uid.c_str(), run.version, file.id,
                                                            uploadText.c_str()))) {
        return;
      }
      // A finished chunk is worth keeping at once: commit, so a kill after
      // this point does not copy it again.
      if (!run.batch->flush()) run.dbFailed = true;
    }
    offset += chunk.size;
  }
  std::string md5Hex;
  std::int64_t size = 0;
  unsigned int code = truncateFile(dst, offset);
  if (code == 0) code = hashFile(dst, md5Hex, size);
  if (code != 0) {
    failFile(run, file, chunks, code);
    return;
  }
  completeFile(run, file, md5Hex, size, cloudId);
  run.progress->add(1, 0);
}

void transferFile(Run& run, _tag_ZELK_FILE_INFO& file) {
  std::string relative;
  std::vector<_tag_ZELK_FILE_INFO> chunks;
  if (!relativePathOfNode(toUtf8(file.sNode), relative) || relative.empty()) {
    failFile(run, file, chunks, kCodeUnsafePath);
    return;
  }
  const std::string src = underFolder(run.source, relative);
  const std::string dst = underFolder(run.destination, relative);
  const std::wstring cloudId = file.sNode;
  if (unsigned int code = ensureParentFolders(dst, run.createdFolders)) {
    failFile(run, file, chunks, code);
    return;
  }
  // A waiting file at most one chunk long has no chunk rows; any other file
  // may (a resumed one reads back its uploaded size, not its full size).
  const bool mayHaveChunks = file.size > kChunkSize || file.status != ZELK_TASK_STATE_NONE;
  if (mayHaveChunks && !NS_ZELK_DB::getBakChunksByParentId(run.uid.c_str(), run.version,
                                                           file.id, -1, 0, chunks)) {
    run.dbFailed = true;
    return;
  }
  if (!chunks.empty()) {
    transferChunked(run, file, src, dst, chunks, cloudId);
    return;
  }
  Md5 md5;
  std::int64_t copied = 0;
  const CopyContext ctx{run.limiter.get(), run.progress.get()};
  if (unsigned int code = copyWholeFile(src, dst, md5, ctx, copied)) {
    failFile(run, file, chunks, code);
    return;
  }
  completeFile(run, file, md5.finishHex(), copied, cloudId);
  run.progress->add(1, 0);
}

// Takes batches of work until none is left (or a stop or a failed write).
void transferFiles(Run& run) {
  while (!run.dbFailed && g_stopRequested == 0) {
    std::vector<_tag_ZELK_FILE_INFO> waiting;
    std::vector<_tag_ZELK_FILE_INFO> current;
    std::vector<_tag_ZELK_FILE_INFO> retry;
    // The records are large: room for a whole batch avoids moving them.
    for (auto* list : {&waiting, &current, &retry}) list->reserve(kWorkBatch);
    if (!NS_ZELK_DB::getBakFilesNeedTrans(run.uid.c_str(), run.version, kWorkBatch, 0, waiting,
                                          current, retry, kRetryCondition)) {
      run.dbFailed = true;
      return;
    }
    std::vector<_tag_ZELK_FILE_INFO>* lists[] = {&current, &retry, &waiting};
    std::set<int> seen;
    bool any = false;
    for (auto* list : lists) {
      for (auto& file : *list) {
        if (run.dbFailed || g_stopRequested != 0) return;
        // The running list can hold a file whose copy failed with a code
        // (a chunked file stopped halfway); it is not tried again.
        if (file.code != 0 || !seen.insert(file.id).second) continue;
        any = true;
        transferFile(run, file);
      }
    }
    if (!any) return;
  }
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
  for (int start = 0;;) {
    std::vector<_tag_ZELK_FOLDER_INFO> folders;
    if (!NS_ZELK_DB::getBakFolders(uid, run.version, 500, start, folders) || folders.empty()) {
      break;
    }
    for (const auto& f : folders) {
      start = std::max(start, f.id + 1);
      if (f.code != 0) ++c.failedFolders;
    }
  }
  return c;
}

// The task record for this run: the stored one when the task exists (its
// counters and times are kept), with this run's source and destination.
void prepareTaskRecord(_tag_ZELK_TASK_BASE_INFO& info, bool exists, const std::string& uid,
                       const std::string& name, const Run& run) {
  const std::int64_t now = nowMs();
  if (!exists) {
    (void)copyToWide(info.uid, uid);
    info.type = ZELK_TASK_TYPE_BACKUP;
    info.createtime = now;
    info.curversion = 0;
    (void)copyToWide(info.pcid, "local");
  }
  (void)copyToWide(info.name, name);
  (void)copyToWide(info.displayname, name);
  (void)copyToWide(info.location, run.source);
  (void)copyToWide(info.taskPathFromCloud, run.destination);
  (void)copyToWide(info.hostname, hostName());
  info.laststarttime = now;
}

void fillBackupTaskInfo(_tag_ZELK_BACKUP_TASK_INFO& info, const std::string& uid,
                        const std::string& name, const Run& run) {
  info.tasktype = ZELK_TASK_TYPE_BACKUP;
  (void)copyToWide(info.taskuid, uid);
  (void)copyToWide(info.taskname, name);
  (void)copyToWide(info.displayname, name);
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

}  // namespace

int runBackup(const BackupOptions& options) {
  Run run;
  run.source = absolutePath(options.source);
  run.destination = absolutePath(options.destination);
  if (isInside(run.destination, run.source) || isInside(run.source, run.destination)) {
    std::fprintf(stderr, "zelkdb: SOURCE and DEST must not contain each other\n");
    return kExitUsage;
  }
  std::string name = options.task;
  if (name.empty()) name = std::filesystem::path(run.source).filename().string();
  if (name.empty()) name = "root";
  const std::string uidText = taskUidForName(name);
  run.uid = toWide(uidText);

  std::set<std::string> made;
  if (unsigned int code = ensureFolder(run.destination, made)) {
    std::fprintf(stderr, "zelkdb: cannot create %s: %s\n", run.destination.c_str(),
                 itemErrorText(code).c_str());
    return kExitError;
  }
  if (!startLibrary(options.db)) return kExitError;
  TaskLock lock(databaseFolder(options.db) + uidText + ".lock");
  if (!lock.acquire()) {
    std::fprintf(stderr, "zelkdb: task %s is being backed up by another process\n",
                 name.c_str());
    return kExitError;
  }

  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  *task = {};
  const bool exists = NS_ZELK_DB::getTask(run.uid.c_str(), *task);
  if (exists && task->type != ZELK_TASK_TYPE_BACKUP) {
    std::fprintf(stderr, "zelkdb: task %s exists and is not a backup task\n", name.c_str());
    return kExitError;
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
          if (!NS_ZELK_DB::correctBakFilesState(run.uid.c_str(), current) ||
              !NS_ZELK_DB::updateBakfoldersStateByState(run.uid.c_str(), current,
                                                        ZELK_TASK_STATE_TRANSFERRING,
                                                        ZELK_TASK_STATE_WAITING)) {
            std::fprintf(stderr, "zelkdb: cannot recover version %d\n", current);
            return kExitError;
          }
        } else if (!NS_ZELK_DB::delBakFileInfos(run.uid.c_str(), current)) {
          // Killed while recording the tree: record it again from scratch.
          std::fprintf(stderr, "zelkdb: cannot clear version %d\n", current);
          return kExitError;
        }
      } else {
        // Other folders than the interrupted run: close that version as failed.
        (void)NS_ZELK_DB::updateBakTaskStage(run.uid.c_str(), current, ZELK_TASKTRANS_STAGE_FAIL,
                                             0);
        (void)NS_ZELK_DB::updateBakVersionErrorCode(run.uid.c_str(), current, 20563);
      }
    }
  }

  prepareTaskRecord(*task, exists, uidText, name, run);
  if (!NS_ZELK_DB::addTask(*task)) {
    std::fprintf(stderr, "zelkdb: cannot record task %s\n", name.c_str());
    return kExitError;
  }
  if (!resume) {
    if (!NS_ZELK_DB::getBakNextVersion(run.uid.c_str(), run.version)) {
      std::fprintf(stderr, "zelkdb: cannot open the task database of %s\n", name.c_str());
      return kExitError;
    }
  }
  auto taskInfo = std::make_unique<_tag_ZELK_BACKUP_TASK_INFO>();
  fillBackupTaskInfo(*taskInfo, uidText, name, run);
  if (rescan && !NS_ZELK_DB::setBakTaskInfo(run.uid.c_str(), run.version, *taskInfo)) {
    std::fprintf(stderr, "zelkdb: cannot create version %d\n", run.version);
    return kExitError;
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
    std::fprintf(stderr, "zelkdb: cannot begin a transaction\n");
    return kExitError;
  }
  if (rescan) {
    setStage(run, ZELK_TASKTRANS_STAGE_CREATE, ZELK_TASKTRANS_STAGE_PARSE);
    SourceScan scan(run.uid, run.version, run.source, run.batch.get());
    ScanTotals totals;
    if (!scan.run(totals) || !run.batch->flush()) {
      std::fprintf(stderr, "zelkdb: recording the source tree failed\n");
      return kExitError;
    }
    setStage(run, ZELK_TASKTRANS_STAGE_PARSE, ZELK_TASKTRANS_STAGE_INIT);
  }

  const Counts before = countVersion(run);
  if (resume && !options.quiet) {
    std::fprintf(stderr, "resuming version %d of %s: %d of %d files already done\n", run.version,
                 name.c_str(), before.done, before.files);
  }
  run.limiter = std::make_unique<RateLimiter>(options.maxRate);
  run.progress = std::make_unique<Progress>("backup", before.files, before.bytes, before.done,
                                            before.doneBytes, options.quiet ? nullptr : stderr);
  createFolders(run);
  transferFiles(run);
  run.progress->finish();
  if (!run.batch->finish()) run.dbFailed = true;

  if (run.dbFailed) {
    std::fprintf(stderr, "zelkdb: a database write failed; run the backup again to resume\n");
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

  std::printf("backup %s version %d: %d of %d files done (%s), %d files and %d folders failed\n",
              name.c_str(), run.version, after.done, after.files,
              humanSize(after.doneBytes).c_str(), after.failed, after.failedFolders);
  if (hasErrors) {
    std::printf("see: zelkdb errors \"%s\" --version %d%s%s\n", name.c_str(), run.version,
                options.db.empty() ? "" : " --db ", options.db.c_str());
    return kExitItemsFailed;
  }
  return kExitOk;
}

}  // namespace zelkdb::cli
