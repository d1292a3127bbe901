// zelkdb restore: brings a backup version back into a target folder through
// the task's restore files table. The version's done files are entered as
// waiting restore items; batches from getRestoreFilesNeedTrans are marked
// in flight and handed to worker threads, which read each file's objects,
// check every object's digest and the file's MD5, write the bytes under a
// temporary name beside the file, set permission bits and modification
// time, and rename it into place. The owning thread flushes the target and
// then marks the items done or failed.
//
// A killed restore resumes: the next restore of the same version into the
// same TARGET puts the items left in flight back to work with the crash
// correction of the restore table and restores only what is not done.
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "ChunkList.h"
#include "CliContext.h"
#include "Commands.h"
#include "GroupCommit.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "Md5.h"
#include "ObjectStore.h"
#include "Output.h"
#include "Pipeline.h"
#include "Progress.h"
#include "RateLimiter.h"
#include "SystemCalls.h"
#include "TaskBatch.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

constexpr int kPage = 500;

struct RestoreJob {
  int id = 0;
  std::string relative;
  std::string object;
  std::string md5;
  std::int64_t size = 0;
  std::int64_t timeMs = 0;
  ItemMeta meta;
};

struct RestoreResult {
  int id = 0;
  std::string relative;
  unsigned int code = 0;
  std::int64_t size = 0;
};

// Creates the folders of relative below target one by one, refusing a
// component that exists as anything but a folder (a link planted in the
// target must not carry a restore elsewhere). known caches the folders
// made or checked.
unsigned int ensureFolderBelow(const std::string& target, const std::string& relative,
                               std::set<std::string>& known) {
  std::string path = target;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    path += "/" + relative.substr(start, end - start);
    start = end + 1;
    if (known.count(path) != 0) continue;
    sys::FileStatus status;
    const unsigned int code = sys::statusOf(path, false, status);
    if (code == 0 && status.kind != sys::Kind::kFolder) {
      return status.kind == sys::Kind::kLink ? static_cast<unsigned int>(kCodeUnsafePath)
                                             : sys::makeFolder(path);
    }
    if (code != 0) {
      if (unsigned int made = sys::makeFolder(path)) return made;
    }
    known.insert(path);
  }
  return 0;
}

std::string parentOf(const std::string& relative) {
  const std::size_t cut = relative.rfind('/');
  return cut == std::string::npos ? std::string() : relative.substr(0, cut);
}

// Runs on a worker thread: reads, checks and writes one file.
RestoreResult restoreFile(const RestoreJob& job, const ObjectStore& store,
                          const std::string& target, RateLimiter& limiter) {
  RestoreResult r;
  r.id = job.id;
  r.relative = job.relative;
  const std::string destination = underFolder(target, job.relative);
  const std::string parent = underFolder(target, parentOf(job.relative));
  sys::FileStatus parentStatus;
  if (sys::statusOf(parent, false, parentStatus) != 0 ||
      parentStatus.kind != sys::Kind::kFolder) {
    r.code = kCodeUnsafePath;
    return r;
  }
  std::vector<ChunkRef> chunks;
  std::string data;
  if (job.size > kChunkSize) {
    if ((r.code = store.read(job.object, data)) != 0) return r;
    std::int64_t total = 0;
    if (!parseChunkList(data, chunks)) {
      r.code = kCodeBadObject;
      return r;
    }
    for (const auto& chunk : chunks) total += chunk.size;
    if (total != job.size) {
      r.code = kCodeBadObject;
      return r;
    }
  } else {
    chunks.push_back(ChunkRef{job.object, job.size});
  }
  // A fixed temporary name per item: a resumed restore overwrites what a
  // killed one left.
  const std::string temp = parent + "/.zelkdb-part-" + std::to_string(job.id);
  auto failWith = [&](unsigned int code) {
    (void)sys::removeFile(temp);
    r.code = code;
    return r;
  };
  // What a killed restore left there may be read-only already (its bits
  // are set before the rename): removed, not truncated.
  (void)sys::removeFile(temp);
  sys::File out;
  if (unsigned int code = out.create(temp)) return failWith(code);
  Md5 md5;
  for (const auto& chunk : chunks) {
    if (unsigned int code = store.read(chunk.name, data)) return failWith(code);
    if (static_cast<std::int64_t>(data.size()) != chunk.size) return failWith(kCodeChecksum);
    md5.update(data.data(), data.size());
    if (unsigned int code = out.writeAll(data.data(), data.size())) return failWith(code);
    limiter.consume(static_cast<std::int64_t>(data.size()));
    r.size += static_cast<std::int64_t>(data.size());
  }
  if (unsigned int code = out.closeForGroup()) return failWith(code);
  if (!job.md5.empty() && md5.finishHex() != job.md5) return failWith(kCodeChecksum);
  if (job.meta.valid) {
    if (unsigned int code = sys::setPermissions(temp, job.meta.mode)) return failWith(code);
  }
  const std::int64_t mtimeNs = job.meta.valid ? job.meta.mtimeNs : job.timeMs * 1000000;
  if (unsigned int code = sys::setModifiedTime(temp, mtimeNs)) return failWith(code);
  if (unsigned int code = sys::renameReplace(temp, destination)) return failWith(code);
  return r;
}

// What a restore in progress records beside the task database, so that the
// next restore knows whether it continues this one.
struct RestoreState {
  std::string target;
  std::string identity;  // of the target folder: a folder made anew starts over
  int version = -1;
  std::int64_t started = 0;
};

bool readState(const std::string& path, RestoreState& state) {
  std::string text;
  {
    sys::File file;
    if (file.openRead(path) != 0) return false;
    char buf[4096];
    std::size_t got = 0;
    if (file.readFull(buf, sizeof buf, got) != 0) return false;
    text.assign(buf, got);
  }
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) ||
      !value.isObject()) {
    return false;
  }
  state.target = value["target"].asString();
  state.identity = value["identity"].asString();
  state.version = value["version"].asInt();
  state.started = value["started"].asInt64();
  return true;
}

bool writeState(const std::string& path, const RestoreState& state) {
  Json::Value value(Json::objectValue);
  value["target"] = state.target;
  value["identity"] = state.identity;
  value["version"] = state.version;
  value["started"] = jsonInt(state.started);
  Json::StreamWriterBuilder builder;
  const std::string text = Json::writeString(builder, value);
  const std::string temp = path + ".tmp";
  sys::File file;
  if (file.create(temp) != 0 || file.writeAll(text.data(), text.size()) != 0 ||
      file.flush() != 0 || file.close() != 0) {
    (void)sys::removeFile(temp);
    return false;
  }
  return sys::renameReplace(temp, path) == 0;
}

struct Restore {
  std::wstring uid;
  int version = 0;
  std::string target;
  std::unique_ptr<ObjectStore> store;
  std::unique_ptr<TaskBatch> batch;
  std::unique_ptr<Progress> progress;
  std::set<std::string> folders;
  bool dbFailed = false;
  unsigned int targetError = 0;
  bool quiet = false;
  int done = 0;
  int failed = 0;
  std::vector<std::string> changed;  // files stored while they kept changing
};

bool dbWrite(Restore& r, bool ok) {
  if (!ok || !r.batch->note()) r.dbFailed = true;
  return !r.dbFailed;
}

void noteIfChanged(Restore& r, const _tag_ZELK_FILE_INFO& row) {
  std::string relative;
  if (isChangedWhileRead(row) && relativePathOfNode(toUtf8(row.sNode), relative)) {
    r.changed.push_back(relative);
  }
}

// The files of the version that were stored while they kept changing (a
// resumed restore, whose table was entered by an earlier run).
bool findChanged(Restore& r) {
  return forEachRow(r.uid, r.version, [&r](const _tag_ZELK_FILE_INFO& row) {
    noteIfChanged(r, row);
    return true;
  });
}

// Enters every done file of the version into the restore table as a
// waiting item.
bool prepare(Restore& r) {
  bool ok = true;
  const bool read = forEachRow(r.uid, r.version, [&](const _tag_ZELK_FILE_INFO& row) {
    if (row.type != ZELK_ITEM_TYPE_FILE || row.status != ZELK_TASK_STATE_SUCCESS) return true;
    noteIfChanged(r, row);
    auto item = std::make_unique<_tag_ZELK_FILE_INFO>(row);
    item->status = ZELK_TASK_STATE_WAITING;
    item->code = 0;
    ok = dbWrite(r, NS_ZELK_DB::setRestoreFileInfo(r.uid.c_str(), r.version, *item));
    return ok;
  });
  return read && ok && r.batch->flush();
}

// Creates the version's folders in the target (also on a resumed restore:
// the target may have lost some).
void makeFolders(Restore& r) {
  (void)forEachFolder(r.uid, r.version, [&](const _tag_ZELK_FOLDER_INFO& folder) {
    std::string relative;
    if (folder.status != ZELK_TASK_STATE_SUCCESS ||
        !relativePathOfNode(toUtf8(folder.sNode), relative)) {
      return true;
    }
    if (unsigned int code = ensureFolderBelow(r.target, relative, r.folders)) {
      ++r.failed;
      std::fprintf(stderr, "zelkdb: %s: %s\n", relative.c_str(), itemErrorText(code).c_str());
    }
    return true;
  });
}

// Sets permission bits and modification times of the folders, deepest
// first, after their files are in place.
void finishFolders(Restore& r) {
  std::vector<std::pair<std::string, ItemMeta>> folders;
  (void)forEachFolder(r.uid, r.version, [&](const _tag_ZELK_FOLDER_INFO& folder) {
    std::string relative;
    const ItemMeta meta = parseItemMeta(toUtf8(folder.tName));
    if (folder.status == ZELK_TASK_STATE_SUCCESS && meta.valid &&
        relativePathOfNode(toUtf8(folder.sNode), relative)) {
      folders.emplace_back(relative, meta);
    }
    return true;
  });
  auto depth = [](const std::string& relative) {
    return relative.empty() ? -1 : static_cast<int>(std::count(relative.begin(), relative.end(), '/'));
  };
  std::stable_sort(folders.begin(), folders.end(), [&depth](const auto& a, const auto& b) {
    return depth(a.first) > depth(b.first);
  });
  for (const auto& [relative, meta] : folders) {
    const std::string path = underFolder(r.target, relative);
    sys::FileStatus status;
    if (sys::statusOf(path, false, status) != 0 || status.kind != sys::Kind::kFolder) continue;
    (void)sys::setPermissions(path, meta.mode);
    (void)sys::setModifiedTime(path, meta.mtimeNs);
  }
}

void restoreItems(Restore& r, int workers, RateLimiter& limiter) {
  using Files = GroupCommit<RestoreJob, RestoreResult>;
  Files::Steps steps;
  steps.transform = [&](const RestoreJob& job) {
    return restoreFile(job, *r.store, r.target, limiter);
  };
  steps.stops = [&r](const RestoreResult& res) {
    if (res.code == 0 || !sys::isNoSpace(res.code)) return false;
    r.targetError = res.code;
    return true;
  };
  steps.mayCommit = [&r] { return r.targetError == 0 && !r.dbFailed; };
  // The target is flushed as a group; its files are marked done after.
  steps.commit = [&r] { return sys::flushGroup(r.target); };
  steps.commitFailed = [&r](unsigned int code) { r.targetError = code; };
  steps.record = [&r](const RestoreResult& res) {
    if (!dbWrite(r, NS_ZELK_DB::setRestoreFileState(
                        r.uid.c_str(), r.version, res.id,
                        res.code == 0 ? ZELK_TASK_STATE_SUCCESS : ZELK_TASK_STATE_FAILED,
                        res.code))) {
      return false;
    }
    if (res.code == 0) {
      ++r.done;
    } else {
      ++r.failed;
      std::fprintf(stderr, "zelkdb: %s: %s\n", res.relative.c_str(),
                   itemErrorText(res.code).c_str());
    }
    r.progress->add(1, res.size);
    return true;
  };
  steps.halted = [&r] { return r.dbFailed || r.targetError != 0; };
  auto halted = steps.halted;
  Files files(workers, steps);

  // Failed items go to the retry state, which the batch hands out again:
  // each item is taken once per run. A pass over the table ends when a
  // batch is empty; passes repeat while they find new items, since waiting
  // items fill a batch before retry items do.
  std::unordered_set<int> seen;
  std::vector<_tag_ZELK_FILE_INFO> work;
  work.reserve(kPage);
  for (bool found = true; found && !halted();) {
    found = false;
    for (int start = 0; !halted();) {
      work.clear();
      if (!NS_ZELK_DB::getRestoreFilesNeedTrans(r.uid.c_str(), r.version, kPage, start, work)) {
        r.dbFailed = true;
        break;
      }
      if (work.empty()) break;
      for (const auto& item : work) {
        start = std::max(start, item.id + 1);
        if (item.type != ZELK_ITEM_TYPE_FILE || !seen.insert(item.id).second) continue;
        found = true;
        RestoreJob job;
        job.id = item.id;
        job.object = toUtf8(item.tNode);
        job.md5 = toUtf8(item.md5);
        job.size = item.size;
        job.timeMs = item.time;
        job.meta = parseItemMeta(toUtf8(item.tName));
        unsigned int code = 0;
        if (!relativePathOfNode(toUtf8(item.sNode), job.relative) || job.relative.empty()) {
          code = kCodeUnsafePath;
        } else {
          code = ensureFolderBelow(r.target, parentOf(job.relative), r.folders);
        }
        if (code != 0) {
          files.add(RestoreResult{item.id, job.relative, code, 0});
          continue;
        }
        if (!dbWrite(r, NS_ZELK_DB::setRestoreFileState(r.uid.c_str(), r.version, item.id,
                                                        ZELK_TASK_STATE_TRANSFERRING,
                                                        0xFFFFFFFFu))) {
          break;
        }
        if (!files.submit(std::move(job))) break;
      }
    }
  }
  files.finish();
}

}  // namespace

int runRestore(const RestoreOptions& options) {
  Restore r;
  r.quiet = options.quiet;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, r.uid, *task)) return kExitError;
  const std::string uidText = toUtf8(r.uid);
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
  const std::string dbFolder = databaseFolder(options.db);
  sys::FileLock taskLock;
  if (!taskLock.tryLock(dbFolder + uidText + ".lock", true)) {
    std::fprintf(stderr, "zelkdb: task %s is in use by another zelkdb process\n",
                 options.task.c_str());
    return kExitError;
  }
  const std::string from = absolutePath(options.from.empty()
                                            ? recordedDestination(r.uid, r.version, *task)
                                            : options.from);
  r.store = makeStore(from);
  std::string message;
  if (r.store->open(false, "", message) != ObjectStore::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
    return kExitError;
  }
  if (!r.store->lock(StoreUse::kRead)) {
    std::fprintf(stderr, "zelkdb: the store %s is being pruned; try again later\n", from.c_str());
    return kExitError;
  }
  r.target = absolutePath(options.target);
  if (isInside(r.target, from) || isInside(from, r.target)) {
    std::fprintf(stderr, "zelkdb: TARGET and the store %s must not contain each other\n",
                 from.c_str());
    return kExitUsage;
  }
  std::error_code ec;
  std::filesystem::create_directories(pathOf(r.target), ec);
  sys::FileStatus targetStatus;
  if (sys::statusOf(r.target, true, targetStatus) != 0 ||
      targetStatus.kind != sys::Kind::kFolder || !sys::canWrite(r.target)) {
    std::fprintf(stderr, "zelkdb: cannot write into TARGET %s\n", r.target.c_str());
    return kExitError;
  }

  // Continue the restore that was cut short when it brought back the same
  // version into the same folder and no other restore of the task began
  // since; else start afresh with an empty restore table.
  const std::string statePath = dbFolder + uidText + ".restore";
  RestoreState state;
  std::int64_t lastStart = 0;
  int lastVersion = -1;
  const bool resume =
      readState(statePath, state) && state.target == r.target &&
      state.identity == sys::folderIdentity(r.target) && state.version == r.version &&
      NS_ZELK_DB::getLastResTime(r.uid.c_str(), lastStart) && lastStart == state.started &&
      NS_ZELK_DB::getInstance()->getLastRsetoryVersion(r.uid.c_str(), lastVersion) == 0 &&
      lastVersion == r.version;
  r.batch = std::make_unique<TaskBatch>(r.uid);
  if (resume) {
    if (!NS_ZELK_DB::getInstance()->correctRestoreFilesState(r.uid.c_str(), r.version) ||
        !findChanged(r)) {
      std::fprintf(stderr, "zelkdb: cannot recover the restore of version %d\n", r.version);
      return kExitError;
    }
    if (!r.batch->begin()) {
      std::fprintf(stderr, "zelkdb: cannot begin a transaction\n");
      return kExitError;
    }
  } else {
    (void)sys::removeFile(statePath);
    (void)NS_ZELK_DB::delRestoreFiles(r.uid.c_str(), 0);
    state = RestoreState{r.target, sys::folderIdentity(r.target), r.version, nowMs()};
    if (!NS_ZELK_DB::saveVersionToRestoreFolder(r.uid.c_str(), r.version) ||
        !NS_ZELK_DB::updateTaskLastResTime(r.uid.c_str(), state.started)) {
      std::fprintf(stderr, "zelkdb: cannot record the restore of version %d\n", r.version);
      return kExitError;
    }
    if (!r.batch->begin() || !prepare(r) || !writeState(statePath, state)) {
      std::fprintf(stderr, "zelkdb: cannot read version %d\n", r.version);
      return kExitError;
    }
  }

  int total = 0;
  int already = 0;
  std::int64_t totalBytes = 0;
  std::int64_t alreadyBytes = 0;
  (void)NS_ZELK_DB::getRestoreFilesNum(r.uid.c_str(), r.version, total);
  (void)NS_ZELK_DB::getRestoreFilesSize(r.uid.c_str(), r.version, totalBytes);
  (void)NS_ZELK_DB::getRestoreFilesNumByState(r.uid.c_str(), r.version, ZELK_TASK_STATE_SUCCESS,
                                              already);
  (void)NS_ZELK_DB::getRestoreFilesSizeByState(r.uid.c_str(), r.version,
                                               ZELK_TASK_STATE_SUCCESS, alreadyBytes);
  if (resume && !options.quiet) {
    std::fprintf(stderr, "resuming the restore of version %d: %d of %d files already done\n",
                 r.version, already, total);
  }
  r.progress = std::make_unique<Progress>("restore", total, totalBytes, already, alreadyBytes,
                                          options.quiet ? nullptr : stderr);
  makeFolders(r);
  RateLimiter limiter(0);
  restoreItems(r, workerCount(options.jobs), limiter);
  r.progress->finish();
  if (!r.batch->finish()) r.dbFailed = true;
  if (r.targetError != 0 || r.dbFailed) {
    std::fprintf(stderr, "zelkdb: %s; run the restore again to resume\n",
                 r.targetError != 0
                     ? ("writing into TARGET failed: " + sys::errorText(r.targetError)).c_str()
                     : "a database write failed during the restore");
    return kExitError;
  }
  finishFolders(r);

  int doneNow = 0;
  (void)NS_ZELK_DB::getRestoreFilesNumByState(r.uid.c_str(), r.version, ZELK_TASK_STATE_SUCCESS,
                                              doneNow);
  const int missing = total - doneNow - r.failed;
  if (r.failed == 0 && missing <= 0) (void)sys::removeFile(statePath);
  (void)NS_ZELK_DB::updateTaskLastResExecTime(r.uid.c_str(), nowMs());
  for (const auto& relative : r.changed) {
    std::fprintf(stderr, "zelkdb: %s: %s; restored as the backup read it\n", relative.c_str(),
                 itemErrorText(kCodeChanged).c_str());
  }
  if (options.json) {
    Json::Value j(Json::objectValue);
    j["task"] = options.task;
    j["version"] = r.version;
    j["target"] = r.target;
    j["resumed"] = resume;
    j["files"] = total;
    j["restored"] = r.done;
    j["alreadyDone"] = already;
    j["failed"] = r.failed;
    j["notRestored"] = std::max(missing, 0);
    Json::Value changed(Json::arrayValue);
    for (const auto& relative : r.changed) changed.append(relative);
    j["changedWhileRead"] = changed;
    printJson(std::cout, j);
  } else {
    std::printf("restore %s version %d into %s: %d files restored, %d already done, %d failed\n",
                options.task.c_str(), r.version, r.target.c_str(), r.done, already, r.failed);
  }
  if (missing > 0) {
    std::fprintf(stderr, "zelkdb: %d files of version %d were not restored\n", missing,
                 r.version);
    return kExitError;
  }
  return r.failed == 0 ? kExitOk : kExitItemsFailed;
}

}  // namespace zelkdb::cli
