// zelkdb restore: brings a backup version back into a target folder through
// the task's restore files table: the version's done files are entered as
// waiting restore items, taken in batches from getRestoreFilesNeedTrans,
// copied from the destination, checked against their recorded checksum and
// marked done or failed.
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
#include "TaskBatch.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

constexpr int kPage = 500;

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  std::string out = ec ? path : absolute.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The folder the version's copies were written to: its destination drive,
// else the task's destination.
std::string recordedDestination(const std::wstring& uid, int version,
                                const _tag_ZELK_TASK_BASE_INFO& task) {
  _tag_ZELK_DRIVE_ITEM drive{};
  if (NS_ZELK_DB::getTaskCloudInfoById(uid.c_str(), version, kDestinationDriveId, drive) &&
      !drive.node.empty()) {
    return drive.node;
  }
  return toUtf8(task.taskPathFromCloud);
}

struct Restore {
  std::wstring uid;
  int version = 0;
  std::string from;
  std::string target;
  std::unique_ptr<TaskBatch> batch;
  std::unique_ptr<Progress> progress;
  std::set<std::string> createdFolders;
  bool dbFailed = false;
  int done = 0;
  int failed = 0;
};

bool dbWrite(Restore& r, bool ok) {
  if (!ok || !r.batch->note()) r.dbFailed = true;
  return !r.dbFailed;
}

// Enters every done file of the version into the restore table as a
// waiting item and creates the version's folders in the target.
bool prepare(Restore& r, std::int64_t& files, std::int64_t& bytes) {
  files = 0;
  bytes = 0;
  for (int start = 0;;) {
    std::vector<_tag_ZELK_FOLDER_INFO> folders;
    if (!NS_ZELK_DB::getBakFolders(r.uid.c_str(), r.version, 200, start, folders)) return false;
    if (folders.empty()) break;
    for (const auto& folder : folders) {
      start = std::max(start, folder.id + 1);
      std::string relative;
      if (folder.status != ZELK_TASK_STATE_SUCCESS ||
          !relativePathOfNode(toUtf8(folder.sNode), relative)) {
        continue;
      }
      if (ensureFolder(underFolder(r.target, relative), r.createdFolders) != 0) ++r.failed;
    }
  }
  for (int start = 0;;) {
    std::vector<_tag_ZELK_FILE_INFO> page;
    page.reserve(kPage);
    if (!NS_ZELK_DB::getBakFiles(r.uid.c_str(), r.version, kPage, start, page)) return false;
    if (page.empty()) break;
    for (auto& item : page) {
      start = std::max(start, item.id + 1);
      if (item.type != ZELK_ITEM_TYPE_FILE || item.status != ZELK_TASK_STATE_SUCCESS) continue;
      item.status = ZELK_TASK_STATE_WAITING;
      item.code = 0;
      if (!dbWrite(r, NS_ZELK_DB::setRestoreFileInfo(r.uid.c_str(), r.version, item))) {
        return false;
      }
      ++files;
      bytes += item.size;
    }
  }
  return r.batch->flush();
}

void restoreOne(Restore& r, const _tag_ZELK_FILE_INFO& item, RateLimiter& limiter) {
  std::string relative;
  std::string cloudRelative;
  unsigned int code = 0;
  if (!relativePathOfNode(toUtf8(item.sNode), relative) || relative.empty() ||
      !relativePathOfNode(toUtf8(item.tNode), cloudRelative) || cloudRelative.empty()) {
    code = kCodeUnsafePath;
  }
  const std::string dst = underFolder(r.target, relative);
  if (code == 0) code = ensureParentFolders(dst, r.createdFolders);
  Md5 md5;
  std::int64_t copied = 0;
  if (code == 0) {
    const CopyContext ctx{&limiter, r.progress.get()};
    code = copyWholeFile(underFolder(r.from, cloudRelative), dst, md5, ctx, copied);
  }
  const std::string expected = toUtf8(item.md5);
  if (code == 0 && !expected.empty() && md5.finishHex() != expected) code = kCodeChecksum;
  if (code == 0) setModifiedTime(dst, item.time);
  if (!dbWrite(r, NS_ZELK_DB::setRestoreFileState(
                      r.uid.c_str(), r.version, item.id,
                      code == 0 ? ZELK_TASK_STATE_SUCCESS : ZELK_TASK_STATE_FAILED, code))) {
    return;
  }
  if (code == 0) {
    ++r.done;
  } else {
    ++r.failed;
    std::fprintf(stderr, "zelkdb: %s: %s\n", relative.c_str(), itemErrorText(code).c_str());
  }
  r.progress->add(1, 0);
}

}  // namespace

int runRestore(const RestoreOptions& options) {
  if (!startLibrary(options.db)) return kExitError;
  Restore r;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!findTask(options.task, r.uid, *task)) {
    std::fprintf(stderr, "zelkdb: no task %s\n", options.task.c_str());
    return kExitError;
  }
  r.version = options.version;
  if (r.version < 0) {
    if (!NS_ZELK_DB::getBakLastSuccVersion(r.uid.c_str(), r.version) || r.version <= 0) {
      std::fprintf(stderr, "zelkdb: task %s has no finished version\n", options.task.c_str());
      return kExitError;
    }
  } else {
    std::set<int> versions;
    if (!NS_ZELK_DB::getBakVersions(r.uid.c_str(), versions) || versions.count(r.version) == 0) {
      std::fprintf(stderr, "zelkdb: task %s has no version %d\n", options.task.c_str(),
                   r.version);
      return kExitError;
    }
  }
  r.from = options.from.empty() ? recordedDestination(r.uid, r.version, *task)
                                : absolutePath(options.from);
  r.target = absolutePath(options.target);
  if (unsigned int code = ensureFolder(r.target, r.createdFolders)) {
    std::fprintf(stderr, "zelkdb: cannot create %s: %s\n", r.target.c_str(),
                 itemErrorText(code).c_str());
    return kExitError;
  }

  // A restore starts from an empty restore table and records which version
  // it brings back.
  (void)NS_ZELK_DB::delRestoreFiles(r.uid.c_str(), 0);
  if (!NS_ZELK_DB::saveVersionToRestoreFolder(r.uid.c_str(), r.version)) {
    std::fprintf(stderr, "zelkdb: cannot record the restore of version %d\n", r.version);
    return kExitError;
  }
  (void)NS_ZELK_DB::updateTaskLastResTime(r.uid.c_str(), nowMs());

  r.batch = std::make_unique<TaskBatch>(r.uid);
  std::int64_t totalFiles = 0;
  std::int64_t totalBytes = 0;
  if (!r.batch->begin() || !prepare(r, totalFiles, totalBytes)) {
    std::fprintf(stderr, "zelkdb: cannot read version %d\n", r.version);
    return kExitError;
  }
  r.progress = std::make_unique<Progress>("restore", totalFiles, totalBytes, 0, 0,
                                          options.quiet ? nullptr : stderr);
  RateLimiter limiter(0);
  // Restore ids ascend; starting each batch after the last id taken means a
  // failed item (which goes to the retry state) is not taken again.
  for (int start = 0; !r.dbFailed;) {
    std::vector<_tag_ZELK_FILE_INFO> work;
    work.reserve(kPage);
    if (!NS_ZELK_DB::getRestoreFilesNeedTrans(r.uid.c_str(), r.version, kPage, start, work)) {
      r.dbFailed = true;
      break;
    }
    if (work.empty()) break;
    for (const auto& item : work) {
      start = std::max(start, item.id + 1);
      if (item.type != ZELK_ITEM_TYPE_FILE) continue;
      restoreOne(r, item, limiter);
      if (r.dbFailed) break;
    }
  }
  r.progress->finish();
  if (!r.batch->finish() || r.dbFailed) {
    std::fprintf(stderr, "zelkdb: a database write failed during the restore\n");
    return kExitError;
  }
  (void)NS_ZELK_DB::updateTaskLastResExecTime(r.uid.c_str(), nowMs());
  std::printf("restore %s version %d into %s: %d files restored, %d failed\n",
              options.task.c_str(), r.version, r.target.c_str(), r.done, r.failed);
  return r.failed == 0 ? kExitOk : kExitItemsFailed;
}

}  // namespace zelkdb::cli
