// zelkdb backup: records the source tree as a new version of the task and
// stores the content of every changed file in the destination store.
//
// The run layer (BackupRun) records the tree first: a file unchanged since
// the last successful version (as that version's catalog in DEST holds it)
// is not read and gets no row; the new version's catalog carries it over.
// Then worker threads of the
// group-commit pipeline read each remaining file (again while it changes),
// computing its MD5 (recorded) and the digest of each chunk (the object
// names) in the same pass, and put the objects that the store lacks. The
// outcome of each file is recorded only after the store has committed its
// objects, so a done row always names objects that exist. A killed or
// stopped run is resumed by the next run of the same task.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include "BackupRun.h"
#include "ChunkList.h"
#include "CliContext.h"
#include "Commands.h"
#include "ExcludeRules.h"
#include "ExclusionRecord.h"
#include "GroupCommit.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "Md5.h"
#include "ObjectDigest.h"
#include "ObjectStore.h"
#include "Output.h"
#include "Pipeline.h"
#include "Progress.h"
#include "RebuildRun.h"
#include "RateLimiter.h"
#include "SourceScan.h"
#include "StopSignal.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"
#include "TestHooks.h"
#include "TextConv.h"
#include "format/Chunker.h"

namespace zelkdb::cli {
namespace {

// A file that changes while it is read is read again, this many times in
// all; then what the last read gave is stored and the file is marked.
constexpr int kReadAttempts = 3;

// The block a file is read in.
constexpr std::size_t kReadBlock = 1024 * 1024;

// Puts one chunk of a file, named by the store, and lists it in r.
unsigned int putChunk(ObjectStore& store, const char* data, std::size_t size, FileResult& r) {
  const std::string name = store.nameOf(data, size);
  bool written = false;
  if (unsigned int code = store.put(name, data, size, written)) {
    r.storeFailed = true;
    return code;
  }
  r.chunks.push_back(ChunkRef{name, static_cast<std::int64_t>(size)});
  return 0;
}

// A file of at most kChunkSize bytes is one object; once a file passes it,
// it is cut where its content says, so that an insertion moves only the
// chunks around it. held: the bytes from base on not yet put.
struct ChunkCutter {
  std::unique_ptr<format::Chunker> chunker;
  std::vector<std::uint64_t> cuts;
  std::uint64_t base = 0;
  std::uint64_t fed = 0;

  unsigned int feed(ObjectStore& store, std::string& held, bool end, FileResult& r) {
    if (!chunker && base + held.size() > static_cast<std::uint64_t>(kChunkSize)) {
      chunker = store.makeChunker();
    }
    if (!chunker) return feedFixed(store, held, end, r);
    chunker->feed(held.data() + (fed - base), held.size() - (fed - base), cuts);
    fed = base + held.size();
    if (end) chunker->finish(cuts);
    std::size_t from = 0;
    for (std::uint64_t cut : cuts) {
      const std::size_t to = static_cast<std::size_t>(cut - base);
      if (unsigned int code = putChunk(store, held.data() + from, to - from, r)) return code;
      from = to;
    }
    cuts.clear();
    held.erase(0, from);
    base += from;
    return 0;
  }

  // A store of format 1: chunks of kChunkSize bytes, the last one shorter.
  unsigned int feedFixed(ObjectStore& store, std::string& held, bool end, FileResult& r) {
    const auto chunk = static_cast<std::size_t>(kChunkSize);
    if (held.size() > chunk) {
      if (unsigned int code = putChunk(store, held.data(), chunk, r)) return code;
      held.erase(0, chunk);
      base += chunk;
    }
    return end ? putChunk(store, held.data(), held.size(), r) : 0;
  }
};

// Reads the block at pos of a file of size bytes whose data lies in
// extents: the holes between them are zeros without being read. got is
// less than size - pos only at the end or when the file shrank.
unsigned int readBlockOfExtents(sys::File& file, const std::vector<sys::Extent>& extents,
                                std::int64_t size, std::int64_t pos, char* data,
                                std::size_t capacity, std::size_t& got) {
  got = 0;
  if (pos >= size) return 0;
  const std::int64_t end = std::min(size, pos + static_cast<std::int64_t>(capacity));
  std::memset(data, 0, static_cast<std::size_t>(end - pos));
  for (const sys::Extent& extent : extents) {
    const std::int64_t from = std::max(pos, extent.offset);
    const std::int64_t to = std::min(end, extent.offset + extent.length);
    if (from >= to) continue;
    std::size_t read = 0;
    const auto want = static_cast<std::size_t>(to - from);
    if (unsigned int code = file.readAt(from, data + (from - pos), want, read)) return code;
    if (read < want) {  // shrank while read: the rest is not there
      got = static_cast<std::size_t>(from - pos) + read;
      return 0;
    }
  }
  got = static_cast<std::size_t>(end - pos);
  return 0;
}

// One read of a file: its MD5, its chunks put into the store, and whether
// it changed between the status taken before and after.
unsigned int readOnce(const FileJob& job, ObjectStore& store, RateLimiter& limiter,
                      Progress& progress, FileResult& r, sys::FileStatus& before) {
  r.chunks.clear();
  sys::File file;
  if (unsigned int code = file.openRead(job.source)) return code;
  if (unsigned int code = file.status(before)) return code;
  // A sparse file's holes are not read: where the system tells the data
  // extents, only they are read and the rest is zeros. A file of at most one
  // read block is read whole: asking for its extents would cost more than
  // reading what holes it may have.
  std::vector<sys::Extent> extents;
  std::int64_t extentsSize = 0;
  const bool byExtents = before.size > static_cast<std::int64_t>(kReadBlock) &&
                         sys::dataExtentsOf(job.source, extents, extentsSize) == 0 &&
                         extentsSize == before.size;
  thread_local std::string held;
  held.clear();
  ChunkCutter cutter;
  Md5 md5;
  std::int64_t total = 0;
  for (bool end = false; !end;) {
    // A stop does not wait for the rest of a large file, nor starts one.
    if (stopRequested()) return kCodeStopped;
    // A read asks for the rest of the file and one byte more (a file that
    // grew reads on), at most a block: a small file is not met with a whole
    // block to clear.
    const std::int64_t rest = before.size - total;
    const std::size_t want = rest >= 0 && rest < static_cast<std::int64_t>(kReadBlock)
                                 ? static_cast<std::size_t>(rest) + 1
                                 : kReadBlock;
    const std::size_t at = held.size();
    held.resize(at + want);
    std::size_t got = 0;
    const unsigned int readCode =
        byExtents ? readBlockOfExtents(file, extents, before.size, total, held.data() + at,
                                       want, got)
                  : file.readFull(held.data() + at, want, got);
    if (readCode != 0) return readCode;
    held.resize(at + got);
    md5.update(held.data() + at, got);
    total += static_cast<std::int64_t>(got);
    progress.moving(static_cast<std::int64_t>(got));
    r.reportedBytes += static_cast<std::int64_t>(got);
    limiter.consume(static_cast<std::int64_t>(got));
    end = got < want;
    if (unsigned int code = cutter.feed(store, held, end, r)) return code;
  }
  testhooks::afterFileRead(job.source);
  sys::FileStatus after;
  if (unsigned int code = file.status(after)) return code;
  r.changed = after.size != before.size || after.mtimeNs != before.mtimeNs ||
              after.ctimeNs != before.ctimeNs || total != after.size;
  r.md5 = md5.finishHex();
  r.size = total;
  return 0;
}

// Reads one file (again while it changes) and puts its objects. Runs on a
// worker thread: it touches the store and the file system only.
FileResult storeFile(const FileJob& job, ObjectStore& store, RateLimiter& limiter,
                     Progress& progress) {
  FileResult r;
  r.job = job;
  sys::FileStatus before;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if ((r.code = readOnce(job, store, limiter, progress, r, before)) != 0) return r;
    if (!r.changed) break;
  }
  r.timeMs = timeMsOf(before);
  r.meta = fileMetaText(before);
  if (r.size <= kChunkSize) {
    r.object = r.chunks.front().name;
    r.chunks.clear();
    return r;
  }
  const std::string list = chunkListText(r.chunks);
  r.object = store.nameOf(list.data(), list.size());
  bool written = false;
  if ((r.code = store.put(r.object, list.data(), list.size(), written)) != 0) {
    r.storeFailed = true;
  }
  return r;
}

// What one backup works with beside its run layer.
struct Transfer {
  BackupRun* run = nullptr;  // not owned
  ObjectStore* store = nullptr;  // not owned
  RateLimiter* limiter = nullptr;  // not owned
  Progress* progress = nullptr;  // not owned
  unsigned int storeError = 0;  // a failed write into the store: the run stops
};

bool halted(const Transfer& t) {
  return t.run->dbFailed() || t.storeError != 0 || stopRequested();
}

// Reads and stores every file that feed hands over, as it comes.
void transferFiles(Transfer& t, int workers, const std::function<void(const FileHand&)>& feed) {
  using Files = GroupCommit<FileJob, FileResult>;
  Files::Steps steps;
  steps.transform = [&t](const FileJob& job) {
    return storeFile(job, *t.store, *t.limiter, *t.progress);
  };
  // A failed write into the store (a full volume) stops the run; the file
  // stays waiting for the next, as does a file whose read a stop cut short.
  steps.stops = [&t](const FileResult& r) {
    if (r.code == kCodeStopped) return true;
    if (r.code == 0 || (!r.storeFailed && t.storeError == 0)) return false;
    if (t.storeError == 0) t.storeError = r.code;
    return true;
  };
  // After a failed write the objects already written are whole: their
  // files are still committed and recorded, so that the next run has less
  // to do.
  steps.mayCommit = [&t] { return !t.run->dbFailed(); };
  steps.commit = [&t] { return t.store->commit(); };
  steps.commitFailed = [&t](unsigned int code) {
    if (t.storeError == 0) t.storeError = code;
  };
  steps.record = [&t](const FileResult& r) {
    if (!t.run->record(r)) return false;
    t.progress->add(1, r.code == 0 ? r.size : 0, r.reportedBytes);
    return true;
  };
  steps.halted = [&t] { return halted(t); };
  Files files(workers, steps);
  const FileHand hand = [&files](FileJob&& job) { (void)files.submit(std::move(job)); };
  feed(hand);
  files.finish();
  if (t.storeError != 0) t.store->discardPending();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
  return kExitError;
}

// The source must be a folder the tool can list.
int checkSource(const std::string& source) {
  sys::FileStatus status;
  if (unsigned int code = sys::statusOf(source, true, status)) {
    return fail("cannot read SOURCE " + source + ": " + sys::errorText(code));
  }
  if (status.kind != sys::Kind::kFolder) return fail("SOURCE " + source + " is not a folder");
  std::vector<sys::FolderEntry> entries;
  if (unsigned int code = sys::listFolder(source, entries)) {
    return fail("cannot read SOURCE " + source + ": " + sys::errorText(code));
  }
  return kExitOk;
}

// The task's name, source and destination from the options; exit code of
// bad folders, else kExitOk.
int planOf(const BackupOptions& options, BackupPlan& plan) {
  plan.source = absolutePath(options.source);
  plan.destination = absolutePath(options.destination);
  plan.rehash = options.rehash;
  if (int rc = checkSource(plan.source)) return rc;
  // DEST inside SOURCE is left out of the scan; SOURCE inside DEST is not
  // a backup that can be made.
  if (isInside(plan.source, plan.destination)) {
    std::fprintf(stderr, "zelkdb: SOURCE must not lie inside DEST\n");
    return kExitUsage;
  }
  std::string rulesError;
  if (!buildExcludeRules(options.excludes, options.excludeFiles, options.excludeIfPresent,
                         options.oneFileSystem, plan.rules, &rulesError)) {
    std::fprintf(stderr, "zelkdb: %s\n", rulesError.c_str());
    return kExitUsage;
  }
  plan.name = options.task;
  plan.nameGiven = !plan.name.empty();
  if (plan.name.empty()) plan.name = textOf(pathOf(plan.source).filename());
  if (plan.name.empty()) plan.name = "root";
  return kExitOk;
}

std::unique_ptr<ObjectStore> openStore(const std::string& destination,
                                       const std::string& dbFolder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(pathOf(destination).parent_path(), ec);
  std::unique_ptr<ObjectStore> store = makeStore(destination);
  // makeStore answers a store of format 1 only where DEST holds one.
  if (store->formatVersion() < 2 && !testhooks::backupWritesFormatOne()) {
    error = "DEST " + destination + " is a store of format " +
            std::to_string(store->formatVersion()) +
            ": it can still be restored and verified, but new versions go into a store of "
            "format 2; name a new (missing or empty) folder as DEST to start one";
    return nullptr;
  }
  if (store->open(true, dbFolder, error) != ObjectStore::OpenResult::kOk) return nullptr;
  if (!store->lock(StoreUse::kWrite)) {
    error = "DEST " + destination + " is being pruned; try again when the prune is done";
    return nullptr;
  }
  return store;
}

// The run could not end: a full or failing store, a failed database write.
int failedRun(const BackupRun& run, const Transfer& t) {
  const std::string destination = t.store->root();
  if (t.storeError != 0 && sys::isNoSpace(t.storeError)) {
    std::fprintf(stderr,
                 "zelkdb: DEST %s is full (%s); free some space and run the backup again to "
                 "resume version %d\n",
                 destination.c_str(), sys::errorText(t.storeError).c_str(), run.version());
  } else if (t.storeError != 0) {
    std::fprintf(stderr,
                 "zelkdb: writing into DEST %s failed (%s); run the backup again to resume "
                 "version %d\n",
                 destination.c_str(), itemErrorText(t.storeError).c_str(), run.version());
  } else {
    std::fprintf(stderr, "zelkdb: %s\n",
                 databaseFailureText(run.dbFolder(), "run the backup again to resume").c_str());
  }
  return kExitError;
}

// catalogBytes: of the version's catalog, apart from the content's.
void printSummary(const BackupOptions& options, const BackupRun& run, const ObjectStore& store,
                  const VersionCounts& after, const ScanTotals& totals,
                  std::int64_t catalogBytes) {
  const std::int64_t storedBytes = store.bytesWritten() - catalogBytes;
  if (options.json) {
    Json::Value j(Json::objectValue);
    j["task"] = run.name();
    j["uid"] = run.uidText();
    j["version"] = run.version();
    j["resumed"] = run.resumed();
    j["previousVersion"] = run.previousVersion();
    j["files"] = after.files;
    j["bytes"] = jsonInt(after.bytes);
    j["done"] = after.done;
    j["doneBytes"] = jsonInt(after.doneBytes);
    j["failed"] = after.failed;
    j["failedFolders"] = after.failedFolders;
    j["changedWhileRead"] = run.changedFiles();
    j["unchangedFiles"] = jsonInt(totals.unchangedFiles);
    j["readFiles"] = jsonInt(run.readFiles());
    j["storedObjects"] = jsonInt(store.objectsWritten());
    j["storedBytes"] = jsonInt(storedBytes);
    j["catalogBytes"] = jsonInt(catalogBytes);
    j["excluded"] = exclusionsJson(readExclusions(run.dbFolder(), run.uidText(), run.version()));
    printJson(std::cout, j);
    return;
  }
  const std::string changed =
      run.changedFiles() == 0 ? ""
                              : ", " + std::to_string(run.changedFiles()) + " changed while read";
  std::printf(
      "backup %s version %d: %d of %d files done (%s); %lld read, %lld unchanged, %s new in "
      "the store; %d files and %d folders failed%s\n",
      run.name().c_str(), run.version(), after.done, after.files,
      humanSize(after.doneBytes).c_str(), static_cast<long long>(run.readFiles()),
      static_cast<long long>(totals.unchangedFiles), humanSize(storedBytes).c_str(),
      after.failed, after.failedFolders, changed.c_str());
}

// The version's catalog and record in DEST, so that DEST alone restores it.
bool recordInStore(const BackupPlan& plan, const BackupRun& run, ObjectStore& store,
                   const std::vector<format::VersionRecord>& records, const VersionCounts& after,
                   std::int64_t startMs, std::int64_t endMs, int threads, std::string& error) {
  format::VersionRecord record;
  record.taskName = run.name();
  record.taskId = run.taskId();
  record.sourcePath = plan.source;
  record.host = sys::hostName();
  record.version = static_cast<std::uint64_t>(run.version());
  record.startNs = startMs * 1000000;
  record.endNs = endMs * 1000000;
  record.files = static_cast<std::uint64_t>(after.files);
  record.bytes = static_cast<std::uint64_t>(after.bytes);
  record.failed = static_cast<std::uint64_t>(after.failed + after.failedFolders);
  record.changedWhileRead = static_cast<std::uint64_t>(run.changedFiles());
  record.state = run.hasErrors(after) ? format::VersionState::kPartial
                                      : format::VersionState::kComplete;
  for (const auto& [rule, count] : readExclusions(run.dbFolder(), run.uidText(), run.version())) {
    record.exclusions.push_back(format::ExclusionCount{rule, static_cast<std::uint64_t>(count)});
  }
  if (store.formatVersion() < 2) return true;  // its versions live in the database only
  const format::VersionRecord* base = nullptr;
  for (const auto& r : records) {
    if (r.taskId == run.taskId() && r.version == run.carried().baseVersion) base = &r;
  }
  return writeVersionToStore(store, toWide(run.uidText()), std::move(record), base, run.carried(),
                             threads, error);
}

}  // namespace

int runBackup(const BackupOptions& options) {
  const std::int64_t startMs = nowMs();
  BackupPlan plan;
  if (int rc = planOf(options, plan)) return rc;
  std::string error;
  // DEST's records settle which task this is: the name is checked against
  // the tasks DEST holds before the run starts.
  std::unique_ptr<ObjectStore> store =
      openStore(plan.destination, databaseFolder(options.db), error);
  if (!store) return fail(error);
  std::vector<format::VersionRecord> records;
  if (store->formatVersion() >= 2 && !store->readRecords(records, error)) return fail(error);
  BackupRun run(plan);
  if (!run.start(options.db, store->formatVersion() >= 2 ? &records : nullptr, error)) {
    return error.empty() ? kExitError : fail(error);
  }
  if (!run.open(error)) return fail(error);
  run.usePrevious(*store);
  if (run.name() != plan.name && !options.quiet) {
    std::fprintf(stderr, "task %s is taken by another source: backing up %s as task %s\n",
                 plan.name.c_str(), plan.source.c_str(), run.name().c_str());
  }

  catchStopRequests();
  ScanTotals totals;
  RateLimiter limiter(options.maxRate);
  std::FILE* const shown = options.quiet ? nullptr : stderr;
  std::unique_ptr<Progress> progress;
  Transfer t{&run, store.get(), &limiter, nullptr};
  const int workers = workerCount(options.jobs);
  bool recorded = true;
  if (run.rescanned()) {
    if (run.resumed() && !options.quiet) {
      std::fprintf(stderr, "resuming version %d of %s: recording its tree again\n",
                   run.version(), run.name().c_str());
    }
    // The readers take each file as the scan records it; the totals are
    // known once the scan ends.
    progress = std::make_unique<Progress>("backup", Progress::kCounting, Progress::kCounting, 0,
                                          0, shown);
    t.progress = progress.get();
    transferFiles(t, workers, [&](const FileHand& hand) {
      recorded = run.recordTree(totals, &hand, error);
      if (!recorded) return;
      const VersionCounts counted = run.counts();
      progress->setTotals(counted.files, counted.bytes,
                          static_cast<std::int64_t>(run.carried().files), run.carried().bytes);
    });
  } else {
    // A resumed version whose tree is recorded: its waiting rows are read.
    recorded = run.recordTree(totals, nullptr, error);
    const VersionCounts before = run.counts();
    if (recorded && !options.quiet) {
      std::fprintf(stderr, "resuming version %d of %s: %d of %d files already done\n",
                   run.version(), run.name().c_str(), before.done, before.files);
    }
    progress = std::make_unique<Progress>("backup", before.files, before.bytes, before.done,
                                          before.doneBytes, shown);
    t.progress = progress.get();
    if (recorded) {
      transferFiles(t, workers, [&](const FileHand& hand) {
        (void)run.forEachFileToRead([&t] { return halted(t); }, hand);
      });
    }
  }
  if (!recorded) {
    if (!stopRequested()) return fail(error);
    // Stopped while the tree was recorded: the next run records it again.
    run.suspend();
    std::fprintf(stderr, "zelkdb: stopped; run the backup again to resume version %d\n",
                 run.version());
    return kExitStopped;
  }
  progress->finish();
  const bool written = run.endWrites();
  if (t.storeError != 0) run.suspend();
  if (t.storeError != 0 || !written) return failedRun(run, t);

  const VersionCounts after = run.counts();
  run.recordTotals(after);
  if (stopRequested()) {
    // Stopped: the version stays in its transfer stage and the next run
    // resumes it.
    run.suspend();
    std::fprintf(stderr, "zelkdb: stopped; run the backup again to resume version %d\n",
                 run.version());
    return kExitStopped;
  }
  // The record goes into DEST before the version is finished: a version
  // without one stays for the next run to resume.
  const std::int64_t contentBytes = store->bytesWritten();
  const std::int64_t endMs = nowMs();
  if (!recordInStore(plan, run, *store, records, after, startMs, endMs,
                     workerCount(options.jobs), error)) {
    run.suspend();
    return fail(error + "; run the backup again to resume version " +
                std::to_string(run.version()));
  }
  run.finish(after, endMs);
  printSummary(options, run, *store, after, totals, store->bytesWritten() - contentBytes);
  if (run.hasErrors(after)) {
    std::fprintf(stderr, "see: zelkdb errors \"%s\" --version %d%s%s\n", run.name().c_str(),
                 run.version(), options.db.empty() ? "" : " --db ", options.db.c_str());
    return kExitItemsFailed;
  }
  return kExitOk;
}

}  // namespace zelkdb::cli
