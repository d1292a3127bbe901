// zelkdb restore: brings a backup version back into a target folder through
// the task's restore files table, which the run layer (RestoreRun) keeps.
// The version's done files (from its catalog in a store of format 2, from
// its rows in one of format 1) are entered as waiting restore items; they are
// marked in flight and handed to the worker threads of the group-commit
// pipeline, which read each file's objects, check every object's digest
// and the file's MD5 (a file entered from a catalog has none: each of its
// objects' bytes must give the object's name), write the bytes (in place
// where nothing is at the file's path, else under a temporary name beside
// it), set permission bits and modification time, and rename a temporary
// name into place. A group of files is marked done or failed
// once the target is flushed. Then the catalog gives what has no content of
// its own (links, later names, FIFOs, devices), every item's owner and
// attributes, and the files whose extents leave holes. Files that the
// backup stored while they kept changing are named.
//
// A killed restore resumes: the next restore of the same version into the
// same TARGET puts the items left in flight back to work with the crash
// correction of the restore table and restores only what is not done.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <vector>

#include "ChunkList.h"
#include "CliContext.h"
#include "Commands.h"
#include "GroupCommit.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "ItemRestore.h"
#include "Md5.h"
#include "ObjectStore.h"
#include "Output.h"
#include "Pipeline.h"
#include "Progress.h"
#include "RateLimiter.h"
#include "RestoreRun.h"
#include "StopSignal.h"
#include "StoreCatalog.h"
#include "StoreRestore.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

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
    } else {
      // Made read-only by an earlier restore: its bits are set again at the end.
      (void)sys::letOwnerWriteInto(path);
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
                          const std::string& target, RateLimiter& limiter, Progress& progress) {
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
    if (!parseChunkList(data, chunks) ||
        (job.md5.empty() && store.nameOf(data.data(), data.size()) != job.object)) {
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
  // Written at offsets: blocks of zeros stay holes, so that a sparse file
  // comes back sparse. Where nothing is at the destination the file is
  // written there directly: one entry made in the folder, not three (a
  // removal, a create and a rename), so that the workers seldom wait on the
  // folder's lock. A file that a killed restore left there half-written is
  // something at the destination: the resumed restore replaces it whole.
  sys::SparseFile out;
  std::string written = destination;
  unsigned int opened = out.createNew(destination);
  if (opened == EEXIST) {
    // Replaced through a fixed temporary name per item, renamed into
    // place once whole: a resumed restore overwrites what a killed one
    // left. What it left may be read-only already (its bits are set before
    // the rename): removed, not truncated.
    written = parent + "/.zelkdb-part-" + std::to_string(job.id);
    opened = out.createNew(written);
    if (opened == EEXIST) {
      (void)sys::removeFile(written);
      opened = out.create(written);
    }
  }
  // Only what this call made is removed on failure.
  auto failWith = [&](unsigned int code) {
    (void)sys::removeFile(written);
    r.code = code;
    return r;
  };
  if (opened != 0) {
    r.code = opened;
    return r;
  }
  Md5 md5;
  std::int64_t offset = 0;
  for (const auto& chunk : chunks) {
    // A stop does not wait for the rest of a large file, nor starts one.
    if (stopRequested()) return failWith(kCodeStopped);
    if (unsigned int code = store.read(chunk.name, data)) return failWith(code);
    if (static_cast<std::int64_t>(data.size()) != chunk.size) return failWith(kCodeChecksum);
    // Without an MD5 to check at the end (a job from a catalog), each
    // object's bytes must give its name: a sealed object stored under
    // another object's name opens, and only its name tells it apart.
    if (job.md5.empty() && store.nameOf(data.data(), data.size()) != chunk.name) {
      return failWith(kCodeChecksum);
    }
    md5.update(data.data(), data.size());
    if (unsigned int code = writeSkippingZeros(out, offset, data)) return failWith(code);
    offset += static_cast<std::int64_t>(data.size());
    progress.moving(static_cast<std::int64_t>(data.size()));
    r.size += static_cast<std::int64_t>(data.size());
    limiter.consume(static_cast<std::int64_t>(data.size()));
  }
  if (unsigned int code = out.finish(offset)) return failWith(code);
  if (!job.md5.empty() && md5.finishHex() != job.md5) return failWith(kCodeChecksum);
  if (job.meta.valid) {
    if (unsigned int code = sys::setPermissions(written, job.meta.mode)) return failWith(code);
  }
  const std::int64_t mtimeNs = job.meta.valid ? job.meta.mtimeNs : job.timeMs * 1000000;
  if (unsigned int code = job.fromCatalog ? sys::setItemTimes(written, mtimeNs, mtimeNs)
                                          : sys::setModifiedTime(written, mtimeNs)) {
    return failWith(code);
  }
  if (written != destination) {
    if (unsigned int code = sys::renameReplace(written, destination)) return failWith(code);
  }
  return r;
}

// What one restore works with beside its run layer.
struct Restore {
  RestoreRun* run = nullptr;            // not owned
  const ObjectStore* store = nullptr;   // not owned
  std::string target;
  std::unique_ptr<Progress> progress;
  std::set<std::string> folders;        // made or checked in the target
  unsigned int targetError = 0;
  int done = 0;
  int failed = 0;
};

// Creates the version's folders in the target (also on a resumed restore:
// the target may have lost some).
void makeFolders(Restore& r) {
  r.run->forEachFolder([&r](const std::string& relative, const ItemMeta&) {
    if (unsigned int code = ensureFolderBelow(r.target, relative, r.folders)) {
      ++r.failed;
      std::fprintf(stderr, "zelkdb: %s: %s\n", relative.c_str(), itemErrorText(code).c_str());
    }
  });
}

// Sets permission bits and modification times of the folders, deepest
// first, after their files are in place.
void finishFolders(Restore& r) {
  std::vector<std::pair<std::string, ItemMeta>> folders;
  r.run->forEachFolder([&folders](const std::string& relative, const ItemMeta& meta) {
    if (meta.valid) folders.emplace_back(relative, meta);
  });
  auto depth = [](const std::string& relative) {
    return relative.empty() ? -1
                            : static_cast<int>(std::count(relative.begin(), relative.end(), '/'));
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
    return restoreFile(job, *r.store, r.target, limiter, *r.progress);
  };
  // A full target stops the run; a file whose restore a stop cut short
  // stays in flight, for the next restore to put back to work.
  steps.stops = [&r](const RestoreResult& res) {
    if (res.code == kCodeStopped) return true;
    if (res.code == 0 || !sys::isNoSpace(res.code)) return false;
    r.targetError = res.code;
    return true;
  };
  steps.mayCommit = [&r] { return r.targetError == 0 && !r.run->dbFailed(); };
  // The target is flushed as a group; its files are marked done after.
  steps.commit = [&r] { return sys::flushGroup(r.target); };
  steps.commitFailed = [&r](unsigned int code) { r.targetError = code; };
  steps.record = [&r](const RestoreResult& res) {
    if (!r.run->record(res)) return false;
    if (res.code == 0) {
      ++r.done;
    } else {
      ++r.failed;
      std::fprintf(stderr, "zelkdb: %s: %s\n", res.relative.c_str(),
                   itemErrorText(res.code).c_str());
    }
    // The bytes of a failed file were shown while written; they leave the
    // count without being done.
    r.progress->add(1, res.code == 0 ? res.size : 0, res.size);
    return true;
  };
  steps.halted = [&r] { return r.run->dbFailed() || r.targetError != 0 || stopRequested(); };
  Files files(workers, steps);
  r.run->forEachItemToRestore(steps.halted, [&](RestoreJob&& job, unsigned int code) {
    if (code == 0) code = ensureFolderBelow(r.target, parentOf(job.relative), r.folders);
    if (code != 0) {
      files.add(RestoreResult{job.id, job.relative, code, 0});
      return true;
    }
    return r.run->markInFlight(job.id) && files.submit(std::move(job));
  });
  files.finish();
}

// The store to read: the one named, else the one the version was written
// to; null (with a message) when it cannot be opened or is being pruned.
std::unique_ptr<ObjectStore> openStore(const std::string& from) {
  std::string message;
  std::unique_ptr<ObjectStore> store = openStoreForReading(from, message);
  if (!store) std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
  return store;
}

// The target folder, made when missing: exit code when it cannot be used.
int checkTarget(const std::string& target, const std::string& from) {
  if (isInside(target, from) || isInside(from, target)) {
    std::fprintf(stderr, "zelkdb: TARGET and the store %s must not contain each other\n",
                 from.c_str());
    return kExitUsage;
  }
  std::error_code ec;
  std::filesystem::create_directories(pathOf(target), ec);
  sys::FileStatus status;
  if (sys::statusOf(target, true, status) != 0 || status.kind != sys::Kind::kFolder ||
      !sys::canWrite(target)) {
    std::fprintf(stderr, "zelkdb: cannot write into TARGET %s\n", target.c_str());
    return kExitError;
  }
  return kExitOk;
}

void printSummary(const RestoreOptions& options, const RestoreRun& run, const Restore& r,
                  const RestoreCounts& before, int missing) {
  for (const auto& relative : run.changed()) {
    std::fprintf(stderr, "zelkdb: %s: %s; restored as the backup read it\n", relative.c_str(),
                 itemErrorText(kCodeChanged).c_str());
  }
  if (!options.json) {
    std::printf("restore %s version %d into %s: %d files restored, %d already done, %d failed\n",
                options.task.c_str(), run.version(), r.target.c_str(), r.done, before.done,
                r.failed);
    return;
  }
  Json::Value j(Json::objectValue);
  j["task"] = options.task;
  j["version"] = run.version();
  j["target"] = r.target;
  j["resumed"] = run.resumed();
  j["files"] = before.files;
  j["restored"] = r.done;
  j["alreadyDone"] = before.done;
  j["failed"] = r.failed;
  j["notRestored"] = std::max(missing, 0);
  Json::Value changed(Json::arrayValue);
  for (const auto& relative : run.changed()) changed.append(relative);
  j["changedWhileRead"] = changed;
  printJson(std::cout, j);
}

// For a version in a store of format 2: the items without content of their
// own (links, later names, FIFOs, devices) and the facts of every item
// (owner, attributes) from its catalog. Answers the items that failed;
// written counts the files whose content was written here.
int restoreOtherItems(const ObjectStore& store, const RestoreRun& run,
                      const PathSelection& selection, const std::string& target, int& written) {
  const VersionCatalog* catalog = run.catalog();
  if (catalog == nullptr) return 0;
  CatalogItemRestore restore(store, target, false);
  // A file whose extents leave holes is not in the restore table: its
  // content is written here, from its extents.
  const bool read = forEachCatalogItemToRestore(
      store, catalog->record(), selection,
      [&](const format::CatalogItem& item) {
        restore.add(item, hasStoredContent(item) && !restoresThroughTable(item));
      },
      [&](const format::CatalogItem& item) { restore.keepForCopy(item); });
  if (!read) return 1;
  restore.finish();
  written = restore.files();
  return restore.failed();
}

}  // namespace

int runRestore(const RestoreOptions& options) {
  // A database folder that does not know the task: DEST says it all.
  if (readsStoreAlone(options.from, options.db, options.task)) return restoreFromStore(options);
  RestoreRun run(options.task, options.version);
  if (!run.start(options.db)) return kExitError;
  const std::string from =
      absolutePath(options.from.empty() ? run.recordedStore() : options.from);
  std::unique_ptr<ObjectStore> store = openStore(from);
  if (!store || !run.readFrom(*store)) return kExitError;
  PathSelection selection;
  std::string error;
  if (!selection.set(options.paths, error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!selection.all()) {
    if (!run.notePaths(selection)) {
      std::fprintf(stderr, "zelkdb: cannot read version %d\n", run.version());
      return kExitError;
    }
    if (int rc = reportMissing(selection, static_cast<std::uint64_t>(run.version()))) return rc;
    run.choose(&selection);
  }
  Restore r;
  r.run = &run;
  r.store = store.get();
  r.target = absolutePath(options.target);
  if (int rc = checkTarget(r.target, from)) return rc;
  if (!run.open(r.target)) return kExitError;

  const RestoreCounts before = run.counts();
  if (run.resumed() && !options.quiet) {
    std::fprintf(stderr, "resuming the restore of version %d: %d of %d files already done\n",
                 run.version(), before.done, before.files);
  }
  r.progress = std::make_unique<Progress>("restore", before.files, before.bytes, before.done,
                                          before.doneBytes, options.quiet ? nullptr : stderr);
  catchStopRequests();
  makeFolders(r);
  RateLimiter limiter(options.maxRate);
  restoreItems(r, workerCount(options.jobs), limiter);
  r.progress->finish();
  const bool written = run.endWrites();
  if (r.targetError != 0 || !written) {
    std::fprintf(stderr, "zelkdb: %s; run the restore again to resume\n",
                 r.targetError != 0
                     ? ("writing into TARGET failed: " + sys::errorText(r.targetError)).c_str()
                     : "a database write failed during the restore");
    return kExitError;
  }
  if (stopRequested()) {
    // Stopped: the restore stays open, as a killed one, and the next
    // restore of the version into TARGET continues it.
    std::fprintf(stderr, "zelkdb: stopped; run the restore again to resume\n");
    return kExitStopped;
  }
  int fromExtents = 0;
  r.failed += run.unentered() + restoreOtherItems(*store, run, selection, r.target, fromExtents);
  r.done += fromExtents;
  finishFolders(r);
  const int missing = run.finish(before, r.failed);
  printSummary(options, run, r, before, missing);
  if (missing > 0) {
    std::fprintf(stderr, "zelkdb: %d files of version %d were not restored\n", missing,
                 run.version());
    return kExitError;
  }
  return r.failed == 0 ? kExitOk : kExitItemsFailed;
}

}  // namespace zelkdb::cli
