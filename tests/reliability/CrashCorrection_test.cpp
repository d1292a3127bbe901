// A run killed at any point and corrected neither loses nor repeats work.
//
// For a backup, a sync and a restore, a child process drives the transfer
// engine's batches over one version: it takes a batch (getBakFilesNeedTrans,
// getSyncFilesNeedTrans or getRestoreFilesNeedTrans), marks the batch under
// way in one task transaction, sends the chunks of each file one by one, and
// records the outcome of every file (done, final or failed) in a second task
// transaction. Whatever it really sends it appends to a side file first,
// which survives the kill. The child stops itself at a seeded random step of
// its run (before any of its writes, between a send and its write, inside an
// open transaction) and the parent kills it there with SIGKILL.
//
// A fresh child then does what the client does after a crash
// (setErrorStateWhenZELKCrashed and the correction of the kind), runs the
// next batches until none is left, and checks:
// - the correction keeps every done item and finished chunk as it was and
//   leaves nothing in flight;
// - a file counts as done, and a chunk as finished, only if it was sent;
// - every file not done is handed out exactly once and no done file again;
//   every chunk not finished is sent exactly once and no finished one again;
// - at the end the files table's count and size reports of done files agree
//   with the files really sent.
//
// ZELKDB_CRASH_POINTS sets the number of kill points per kind (a few by
// default, many in the long mode of tools/reliability.sh); the seed is
// printed and ZELKDB_RELIABILITY_SEED repeats a run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "WorkerMain.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "support/TempDir.h"

namespace zelkdb::testing {
namespace {

const wchar_t* const kUid = L"crashed-run";
constexpr int kVersion = 1;

// ---- the items of a run ---------------------------------------------------------
// kFiles files, the n-th with the id 10n+5; every third file has one to
// four chunks, numbered just before its own id for even n and just after it
// for odd n, so that chunk rows come first in some lists. Sizes are distinct
// so that a wrong sum shows.

constexpr int kFiles = 30;
std::vector<int> fileIds() {
  std::vector<int> ids;
  for (int n = 1; n <= kFiles; ++n) ids.push_back(10 * n + 5);
  return ids;
}
bool isChunkId(int id) { return id % 10 != 5; }
int chunkCount(int file) {
  const int n = file / 10;
  return n % 3 == 0 ? 1 + (n / 3) % 4 : 0;
}
int chunkId(int file, int index) {
  const int n = file / 10;
  return n % 2 == 0 ? 10 * n + index : 10 * n + 6 + index;
}
std::int64_t fileSize(int file) { return 1000 + file; }

// Outcomes when a run varies them (every killed run does; the run after the
// correction sends everything): some files are final without being sent,
// some fail on their first attempt in a process, and so does the third chunk
// of a file, which fails its file.
bool isFinalFile(int file) { return (file / 10) % 11 == 5; }
bool failsFirstTime(int file) { return (file / 10) % 7 == 3; }
bool chunkFailsFirstTime(int chunk) { return chunk % 10 == 2 || chunk % 10 == 8; }

bool isDoneState(int state) {
  return state == ZELK_TASK_STATE_SUCCESS || state == ZELK_TASK_STATE_FINAL;
}

std::vector<int> idsOf(const std::vector<_tag_ZELK_FILE_INFO>& list) {
  std::vector<int> ids;
  for (const auto& f : list) ids.push_back(f.id);
  return ids;
}
std::vector<int> idsOf(const std::vector<_tag_ZELK_FILE_INFO_Sync>& list) {
  std::vector<int> ids;
  for (const auto& f : list) ids.push_back(f.id);
  return ids;
}

// ---- the three kinds of run -----------------------------------------------------

// The library calls one kind of run makes. Every call answers whether it
// succeeded.
class RunKind {
 public:
  virtual ~RunKind() = default;
  virtual bool hasChunks() const = 0;
  // The task row and every item, waiting.
  virtual bool setup() = 0;
  // The ids of the next batch's items, every list together.
  virtual bool batch(int count, std::vector<int>* ids) = 0;
  virtual bool begin() = 0;
  virtual bool commit() = 0;
  virtual bool setState(int id, ZELK_TASK_STATE state, unsigned int code) = 0;
  virtual bool setCloudId(int id) = 0;
  // The state a sent chunk is given.
  virtual ZELK_TASK_STATE sentChunkState(int chunk) const = 0;
  // The chunks of a file still to send, and those that count as finished.
  virtual bool chunksToSend(int file, std::vector<int>* ids) = 0;
  virtual bool finishedChunks(int file, std::vector<int>* ids) = 0;
  virtual bool state(int id, int* state) = 0;
  // What the client does after a crash of the engine.
  virtual bool correct() = 0;
  // The count and size reports of done files, and the success size.
  virtual bool reports(int* count, std::int64_t* size, std::int64_t* successSize) = 0;
};

bool addTaskRow(ZELK_TASK_TYPE type) {
  _tag_ZELK_TASK_BASE_INFO task{};
  std::wcsncpy(task.uid, kUid, std::size(task.uid) - 1);
  std::wcsncpy(task.name, L"crashed run", std::size(task.name) - 1);
  std::wcsncpy(task.displayname, L"crashed run", std::size(task.displayname) - 1);
  task.type = type;
  return NS_ZELK_DB::addTask(task);
}

std::wstring cloudIdOf(int id) { return L"c" + std::to_wstring(id); }

bool crashed(ZELK_TASK_TYPE type) {
  return NS_ZELK_DB::setErrorStateWhenZELKCrashed(kUid, type, kVersion, ZELK_TASKTRANS_STAGE_INIT,
                                                  ZELK_TASK_STATE_FAILED) == 0;
}

// Adds every file and chunk with `add` inside one transaction.
template <class Record, class Make, class Add>
bool addItems(bool withChunks, Make make, Add add) {
  for (int file : fileIds()) {
    std::unique_ptr<Record> info = make(file, fileSize(file), L"file-" + std::to_wstring(file));
    if (!add(*info)) return false;
    for (int i = 0; withChunks && i < chunkCount(file); ++i) {
      std::unique_ptr<Record> chunk = make(chunkId(file, i), 100 + i, L"chunk");
      chunk->pid = file;
      chunk->type = ZELK_ITEM_TYPE_CHUNK;
      if (!add(*chunk)) return false;
    }
  }
  return true;
}

class BackupRun : public RunKind {
 public:
  bool hasChunks() const override { return true; }
  bool setup() override {
    return addTaskRow(ZELK_TASK_TYPE_BACKUP) && begin() &&
           addItems<_tag_ZELK_FILE_INFO>(
               true,
               [](int id, std::int64_t size, const std::wstring& name) {
                 return makeBackupFile(id, 0, size, name);
               },
               [](const _tag_ZELK_FILE_INFO& info) {
                 return NS_ZELK_DB::setBakFileInfo(kUid, kVersion, info);
               }) &&
           commit();
  }
  bool batch(int count, std::vector<int>* ids) override {
    std::vector<_tag_ZELK_FILE_INFO> waiting, current, retry;
    if (!NS_ZELK_DB::getBakFilesNeedTrans(kUid, kVersion, count, 0, waiting, current, retry, "")) {
      return false;
    }
    for (const auto* list : {&current, &retry, &waiting}) {
      for (int id : idsOf(*list)) ids->push_back(id);
    }
    return true;
  }
  bool begin() override { return NS_ZELK_DB::beginTaskTransaction(kUid); }
  bool commit() override { return NS_ZELK_DB::commitTaskTransaction(kUid, true); }
  bool setState(int id, ZELK_TASK_STATE state, unsigned int code) override {
    return NS_ZELK_DB::setBakFileState(kUid, kVersion, id, state, code);
  }
  bool setCloudId(int id) override {
    return NS_ZELK_DB::setBakFileUidInCloud(kUid, kVersion, id, cloudIdOf(id).c_str());
  }
  // Both stored forms that the finished-chunks query counts.
  ZELK_TASK_STATE sentChunkState(int chunk) const override {
    return chunk % 2 == 0 ? ZELK_TASK_STATE_FINISHED : ZELK_TASK_STATE_SUCCESS;
  }
  bool chunksToSend(int file, std::vector<int>* ids) override {
    std::vector<_tag_ZELK_FILE_INFO> list;
    if (!NS_ZELK_DB::getBakChunksByParentIdAndNotState(kUid, kVersion, file,
                                                       ZELK_TASK_STATE_SUCCESS, -1, 0, list)) {
      return false;
    }
    *ids = idsOf(list);
    return true;
  }
  bool finishedChunks(int file, std::vector<int>* ids) override {
    std::vector<_tag_ZELK_FILE_INFO> list;
    if (!NS_ZELK_DB::getInfosByParentIdAndFinshAndType(kUid, kVersion, file, list)) return false;
    *ids = idsOf(list);
    return true;
  }
  bool state(int id, int* state) override {
    auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
    if (!NS_ZELK_DB::getBakFileInfo(kUid, kVersion, id, *info)) return false;
    *state = info->status;
    return true;
  }
  bool correct() override {
    return crashed(ZELK_TASK_TYPE_BACKUP) && NS_ZELK_DB::correctBakFilesState(kUid, kVersion);
  }
  bool reports(int* count, std::int64_t* size, std::int64_t* successSize) override {
    return NS_ZELK_DB::getBakFilesNumByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, *count) &&
           NS_ZELK_DB::getBakFilesSizeByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, *size) &&
           NS_ZELK_DB::getSuccessSize(kUid, kVersion, *successSize);
  }
};

class SyncRun : public RunKind {
 public:
  bool hasChunks() const override { return true; }
  bool setup() override {
    return addTaskRow(ZELK_TASK_TYPE_SYNC) && begin() &&
           addItems<_tag_ZELK_FILE_INFO_Sync>(
               true,
               [](int id, std::int64_t size, const std::wstring& name) {
                 return makeSyncFile(id, 0, size, name);
               },
               [](const _tag_ZELK_FILE_INFO_Sync& info) {
                 return NS_ZELK_DB::setSyncFileInfo(kUid, kVersion, info);
               }) &&
           commit();
  }
  bool batch(int count, std::vector<int>* ids) override {
    std::vector<_tag_ZELK_FILE_INFO_Sync> waiting, current, retry;
    if (!NS_ZELK_DB::getSyncFilesNeedTrans(kUid, count, 0, waiting, current, retry, "", kVersion)) {
      return false;
    }
    for (const auto* list : {&current, &retry, &waiting}) {
      for (int id : idsOf(*list)) ids->push_back(id);
    }
    return true;
  }
  bool begin() override { return NS_ZELK_DB::beginSyncTaskTransaction(kUid); }
  bool commit() override { return NS_ZELK_DB::commitSyncTaskTransaction(kUid, true); }
  bool setState(int id, ZELK_TASK_STATE state, unsigned int code) override {
    return NS_ZELK_DB::setSyncFileState(kUid, kVersion, id, state, code);
  }
  bool setCloudId(int id) override {
    return NS_ZELK_DB::setSyncFileUidInCloud(kUid, kVersion, id, cloudIdOf(id).c_str());
  }
  ZELK_TASK_STATE sentChunkState(int) const override { return ZELK_TASK_STATE_SUCCESS; }
  // The sync chunk readers select by one state: a chunk is finished when it
  // is done, and every other chunk is still to send.
  bool chunksToSend(int file, std::vector<int>* ids) override {
    return chunksWhere(file, false, ids);
  }
  bool finishedChunks(int file, std::vector<int>* ids) override {
    return chunksWhere(file, true, ids);
  }
  bool state(int id, int* state) override {
    auto info = std::make_unique<_tag_ZELK_FILE_INFO_Sync>();
    if (!NS_ZELK_DB::getSyncFileInfo(kUid, id, *info, kVersion)) return false;
    *state = info->status;
    return true;
  }
  bool correct() override {
    return crashed(ZELK_TASK_TYPE_SYNC) && NS_ZELK_DB::correctSyncFilesState(kUid, kVersion);
  }
  bool reports(int* count, std::int64_t* size, std::int64_t* successSize) override {
    return NS_ZELK_DB::getSyncFileNumByStatus(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, *count) &&
           NS_ZELK_DB::getSyncFilesSizeByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, *size) &&
           NS_ZELK_DB::getSuccessSize_Sync(kUid, kVersion, *successSize);
  }

 private:
  bool chunksWhere(int file, bool done, std::vector<int>* ids) {
    std::vector<_tag_ZELK_FILE_INFO_Sync> list;
    if (!NS_ZELK_DB::getSyncChunksByParentId(kUid, file, -1, 0, list, kVersion)) return false;
    ids->clear();
    for (const auto& c : list) {
      if ((c.status == ZELK_TASK_STATE_SUCCESS) == done) ids->push_back(c.id);
    }
    return true;
  }
};

class RestoreRun : public RunKind {
 public:
  bool hasChunks() const override { return false; }
  bool setup() override {
    return addTaskRow(ZELK_TASK_TYPE_BACKUP) && begin() &&
           addItems<_tag_ZELK_FILE_INFO>(
               false,
               [](int id, std::int64_t size, const std::wstring& name) {
                 return makeBackupFile(id, 0, size, name);
               },
               [](const _tag_ZELK_FILE_INFO& info) {
                 return NS_ZELK_DB::setRestoreFileInfo(kUid, kVersion, info);
               }) &&
           commit();
  }
  bool batch(int count, std::vector<int>* ids) override {
    std::vector<_tag_ZELK_FILE_INFO> list;
    if (!NS_ZELK_DB::getRestoreFilesNeedTrans(kUid, kVersion, count, 0, list)) return false;
    *ids = idsOf(list);
    return true;
  }
  bool begin() override { return NS_ZELK_DB::beginTaskTransaction(kUid); }
  bool commit() override { return NS_ZELK_DB::commitTaskTransaction(kUid, true); }
  bool setState(int id, ZELK_TASK_STATE state, unsigned int code) override {
    return NS_ZELK_DB::setRestoreFileState(kUid, kVersion, id, state, code);
  }
  // A restored file gets no cloud identifier.
  bool setCloudId(int) override { return true; }
  ZELK_TASK_STATE sentChunkState(int) const override { return ZELK_TASK_STATE_SUCCESS; }
  bool chunksToSend(int, std::vector<int>* ids) override {
    ids->clear();
    return true;
  }
  bool finishedChunks(int, std::vector<int>* ids) override {
    ids->clear();
    return true;
  }
  bool state(int id, int* state) override {
    auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
    if (!NS_ZELK_DB::getInstance()->getRestoreFileInfo(kUid, kVersion, id, *info)) return false;
    *state = info->status;
    return true;
  }
  bool correct() override {
    return crashed(ZELK_TASK_TYPE_RESTORE) &&
           NS_ZELK_DB::getInstance()->correctRestoreFilesState(kUid, kVersion);
  }
  bool reports(int* count, std::int64_t* size, std::int64_t* successSize) override {
    return NS_ZELK_DB::getRestoreFilesNumByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, *count) &&
           NS_ZELK_DB::getRestoreFilesSizeByState(kUid, kVersion, ZELK_TASK_STATE_SUCCESS, *size) &&
           // This sum reads the files table of the version it is given; the
           // restore table is the files table of version 0.
           NS_ZELK_DB::getRestoreSuccessSize(kUid, 0, *successSize);
  }
};

enum class Kind { kBackup, kSync, kRestore };

std::unique_ptr<RunKind> makeRun(Kind kind) {
  switch (kind) {
    case Kind::kBackup:
      return std::make_unique<BackupRun>();
    case Kind::kSync:
      return std::make_unique<SyncRun>();
    case Kind::kRestore:
      return std::make_unique<RestoreRun>();
  }
  return nullptr;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kBackup:
      return "backup";
    case Kind::kSync:
      return "sync";
    case Kind::kRestore:
      return "restore";
  }
  return "?";
}

// How GoogleTest names the parameter in its output.
void PrintTo(Kind kind, std::ostream* os) { *os << kindName(kind); }

// ---- the engine -----------------------------------------------------------------

// The side file: "F id" a file sent, "X id" a file final without sending,
// "C id" a chunk sent; each line written before the state that records it.
struct SentLog {
  std::set<int> files, finals, chunks;
};

SentLog readSentLog(const std::string& path) {
  SentLog log;
  for (const std::string& line : readLines(path)) {
    if (line.size() < 3) continue;
    const int id = std::atoi(line.c_str() + 2);
    (line[0] == 'F' ? log.files : line[0] == 'X' ? log.finals : log.chunks).insert(id);
  }
  return log;
}

// The transfer engine's loop. Every write, and every line of the side file,
// is one step; at step `stopAt` (0: never) the process stops for the parent
// to kill it.
class Engine {
 public:
  Engine(RunKind& run, std::string logPath, int count, bool varied, long stopAt)
      : run_(run), logPath_(std::move(logPath)), count_(count), varied_(varied), stopAt_(stopAt) {}

  // Takes batches until none is left: empty on success, else what failed.
  std::string runToEnd() {
    for (int round = 0; round < 10000; ++round) {
      std::vector<int> batch;
      if (!run_.batch(count_, &batch)) return "a batch failed";
      if (batch.empty()) return "";
      for (int id : batch) ++handedOut_[id];
      step();
      if (!run_.begin()) return "begin failed";
      for (int id : batch) {
        step();
        if (!run_.setState(id, ZELK_TASK_STATE_TRANSFERRING, 0)) return "marking under way failed";
      }
      step();
      if (!run_.commit()) return "commit failed";
      std::vector<Outcome> outcomes;
      for (int id : batch) {
        Outcome outcome = outcomeOf(id);
        if (outcome != Outcome::kFinal && !sendChunks(id, &outcome)) return "sending chunks failed";
        outcomes.push_back(outcome);
      }
      step();
      if (!run_.begin()) return "begin failed";
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!record(batch[i], outcomes[i])) return "recording an outcome failed";
      }
      step();
      if (!run_.commit()) return "commit failed";
    }
    return "the batches never ran out";
  }

  long steps() const { return steps_; }
  const std::map<int, int>& handedOut() const { return handedOut_; }
  const std::map<int, int>& chunksSent() const { return chunksSent_; }

 private:
  enum class Outcome { kSent, kFinal, kFailed };

  void step() {
    if (++steps_ == stopAt_) stopForParent();
  }
  bool log(char what, int id) {
    step();
    return appendLine(logPath_, std::string(1, what) + " " + std::to_string(id));
  }

  Outcome outcomeOf(int file) {
    if (!varied_) return Outcome::kSent;
    if (isFinalFile(file)) return Outcome::kFinal;
    return failsFirstTime(file) && attempts_[file]++ == 0 ? Outcome::kFailed : Outcome::kSent;
  }

  bool sendChunks(int file, Outcome* outcome) {
    if (!run_.hasChunks()) return true;
    std::vector<int> chunks;
    if (!run_.chunksToSend(file, &chunks)) return false;
    for (int chunk : chunks) {
      step();
      if (!run_.setState(chunk, ZELK_TASK_STATE_TRANSFERRING, 0)) return false;
      if (varied_ && chunkFailsFirstTime(chunk) && attempts_[chunk]++ == 0) {
        step();
        *outcome = Outcome::kFailed;
        return run_.setState(chunk, ZELK_TASK_STATE_FAILED, 5);
      }
      if (!log('C', chunk)) return false;
      ++chunksSent_[chunk];
      step();
      if (!run_.setState(chunk, run_.sentChunkState(chunk), 0)) return false;
    }
    return true;
  }

  bool record(int file, Outcome outcome) {
    switch (outcome) {
      case Outcome::kSent:
        if (!log('F', file)) return false;
        step();
        if (!run_.setCloudId(file)) return false;
        step();
        return run_.setState(file, ZELK_TASK_STATE_SUCCESS, 0);
      case Outcome::kFinal:
        if (!log('X', file)) return false;
        step();
        return run_.setState(file, ZELK_TASK_STATE_FINAL, 0);
      case Outcome::kFailed:
        step();
        return run_.setState(file, ZELK_TASK_STATE_FAILED, 5);
    }
    return false;
  }

  RunKind& run_;
  const std::string logPath_;
  const int count_;
  const bool varied_;
  const long stopAt_;
  long steps_ = 0;
  std::map<int, int> attempts_;  // per file and chunk, in this process
  std::map<int, int> handedOut_;
  std::map<int, int> chunksSent_;
};

// ---- the children ---------------------------------------------------------------

enum ChildExit : int {
  kExitOk = 0,
  kExitStartup = 10,
  kExitSetup = 11,
  kExitRun = 12,
  kExitCheck = 20
};

// Sets the run up, then runs it with varied outcomes; stops at `stopAt`.
// A run that ends says "steps N".
int workerChild(int fd, Kind kind, const std::string& folder, const std::string& logPath, int count,
                long stopAt) {
  if (!startLibraryInChild(folder)) return kExitStartup;
  std::unique_ptr<RunKind> run = makeRun(kind);
  if (!run->setup()) return kExitSetup;
  Engine engine(*run, logPath, count, true, stopAt);
  const std::string error = engine.runToEnd();
  if (!error.empty()) {
    childSay(fd, error);
    return kExitRun;
  }
  childSay(fd, "steps " + std::to_string(engine.steps()));
  return kExitOk;
}

// Every item's state; chunks to send and finished chunks per file. Before
// the correction the two chunk queries may disagree (a failed backup chunk is
// in both), after it they must not.
struct Snapshot {
  std::map<int, int> state;
  std::set<int> toSend, finished;
};

std::string takeSnapshot(RunKind& run, bool corrected, Snapshot* snap) {
  for (int file : fileIds()) {
    if (!run.state(file, &snap->state[file])) return "no state for file " + std::to_string(file);
    if (!run.hasChunks() || chunkCount(file) == 0) continue;
    std::vector<int> toSend, finished;
    if (!run.chunksToSend(file, &toSend) || !run.finishedChunks(file, &finished)) {
      return "chunk lists of file " + std::to_string(file) + " failed";
    }
    // The two chunk queries must agree: every chunk is in exactly one.
    std::multiset<int> both(toSend.begin(), toSend.end());
    both.insert(finished.begin(), finished.end());
    std::multiset<int> all;
    for (int i = 0; i < chunkCount(file); ++i) {
      all.insert(chunkId(file, i));
      if (!run.state(chunkId(file, i), &snap->state[chunkId(file, i)])) return "no chunk state";
    }
    if (corrected && both != all) {
      return "file " + std::to_string(file) + ": chunks to send and finished chunks disagree";
    }
    snap->toSend.insert(toSend.begin(), toSend.end());
    snap->finished.insert(finished.begin(), finished.end());
  }
  return "";
}

std::string checkRun(Kind kind, const std::string& logPath, int count, std::string* figures) {
  std::unique_ptr<RunKind> run = makeRun(kind);
  Snapshot before, after;
  std::string error = takeSnapshot(*run, false, &before);
  if (!error.empty()) return "before the correction: " + error;
  if (!run->correct()) return "the correction failed";
  error = takeSnapshot(*run, true, &after);
  if (!error.empty()) return "after the correction: " + error;
  const SentLog killed = readSentLog(logPath);

  for (const auto& [id, state] : before.state) {
    const std::string item = (isChunkId(id) ? "chunk " : "file ") + std::to_string(id);
    const bool sentState = isDoneState(state) || state == ZELK_TASK_STATE_FINISHED;
    if (sentState && after.state[id] != state) {
      return item + " was " + std::to_string(state) + ", corrected to " +
             std::to_string(after.state[id]);
    }
    if (after.state[id] == ZELK_TASK_STATE_TRANSFERRING) return item + " left in flight";
  }
  for (int file : fileIds()) {
    const int state = after.state[file];
    if (state == ZELK_TASK_STATE_SUCCESS && !killed.files.count(file)) {
      return "file " + std::to_string(file) + " done but never sent";
    }
    if (state == ZELK_TASK_STATE_FINAL && !killed.finals.count(file)) {
      return "file " + std::to_string(file) + " final but never decided";
    }
  }
  for (int chunk : after.finished) {
    if (!killed.chunks.count(chunk))
      return "chunk " + std::to_string(chunk) + " finished, never sent";
  }

  Engine resumed(*run, logPath, count, false, 0);
  error = resumed.runToEnd();
  if (!error.empty()) return "the resumed run: " + error;
  std::set<int> expectFiles, expectChunks;
  for (int file : fileIds()) {
    if (isDoneState(after.state[file])) continue;
    expectFiles.insert(file);
    for (int i = 0; i < chunkCount(file); ++i) {
      if (after.toSend.count(chunkId(file, i))) expectChunks.insert(chunkId(file, i));
    }
  }
  auto exactlyOnce = [](const std::map<int, int>& seen, const std::set<int>& expected,
                        const char* what) -> std::string {
    for (const auto& [id, times] : seen) {
      if (!expected.count(id)) return std::string(what) + " " + std::to_string(id) + " repeated";
      if (times != 1) {
        return std::string(what) + " " + std::to_string(id) + " " + std::to_string(times) +
               " times";
      }
    }
    for (int id : expected) {
      if (!seen.count(id)) return std::string(what) + " " + std::to_string(id) + " never resumed";
    }
    return "";
  };
  error = exactlyOnce(resumed.handedOut(), expectFiles, "file");
  if (error.empty()) error = exactlyOnce(resumed.chunksSent(), expectChunks, "chunk");
  if (!error.empty()) return "the resumed run: " + error;

  Snapshot end;
  error = takeSnapshot(*run, true, &end);
  if (!error.empty()) return "at the end: " + error;
  const SentLog sent = readSentLog(logPath);
  std::set<int> done;
  std::int64_t doneSize = 0;
  for (int file : fileIds()) {
    const int state = end.state[file];
    if (!isDoneState(state)) return "file " + std::to_string(file) + " not done at the end";
    if (state != ZELK_TASK_STATE_SUCCESS) continue;
    done.insert(file);
    doneSize += fileSize(file);
    for (int i = 0; run->hasChunks() && i < chunkCount(file); ++i) {
      if (!end.finished.count(chunkId(file, i)))
        return "a chunk of done file " + std::to_string(file) + " unfinished";
    }
  }
  if (done != sent.files) return "the files done are not the files sent";
  if (end.finished != sent.chunks) return "the chunks finished are not the chunks sent";
  int reportedCount = -1;
  std::int64_t reportedSize = -1, successSize = -1;
  if (!run->reports(&reportedCount, &reportedSize, &successSize)) return "the reports failed";
  if (reportedCount != static_cast<int>(done.size()) || reportedSize != doneSize ||
      successSize != doneSize) {
    return "reports " + std::to_string(reportedCount) + " files, " + std::to_string(reportedSize) +
           " and " + std::to_string(successSize) + " bytes; sent " + std::to_string(done.size()) +
           " files, " + std::to_string(doneSize) + " bytes";
  }
  *figures = std::to_string(expectFiles.size()) + " " + std::to_string(expectChunks.size());
  return "";
}

// After a kill (or a run that ended): corrects, resumes and checks. Says
// "<files resumed> <chunks resumed>" on success, else the first fault.
int checkChild(int fd, Kind kind, const std::string& folder, const std::string& logPath,
               int count) {
  if (!startLibraryInChild(folder)) return kExitStartup;
  std::string figures;
  const std::string error = checkRun(kind, logPath, count, &figures);
  childSay(fd, error.empty() ? figures : error);
  return error.empty() ? kExitOk : kExitCheck;
}

// ---- the test -------------------------------------------------------------------

// Batch counts: one file per list, a few, more than a batch of files, and
// no limit.
constexpr int kCounts[] = {1, 4, 9, -1};

class CrashCorrectionTest : public ::testing::TestWithParam<Kind> {};

TEST_P(CrashCorrectionTest, KilledRunsResumeWithoutLosingOrRepeatingWork) {
  const Kind kind = GetParam();
  const std::string name = kindName(kind);
  const long points = envCount("ZELKDB_CRASH_POINTS", reliabilityLongMode() ? 1000 : 20);
  const std::uint64_t seed = reliabilitySeed();
  std::mt19937_64 random(seed);
  std::printf("crash corrections (%s): seed %llu (ZELKDB_RELIABILITY_SEED=%llu repeats this run)\n",
              name.c_str(), static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  const auto started = std::chrono::steady_clock::now();

  // One point: a run stopped and killed at `stopAt` (0: left to end), then
  // checked. Answers the check's figures.
  auto runPoint = [&](int count, long stopAt, std::string* workerSaid) -> std::string {
    TempDir dir;
    const std::string folder = dir.path() + "/db/";
    const std::string logPath = dir.file("sent.log");
    auto worker = ChildProcess::start(
        [&](int fd) { return workerChild(fd, kind, folder, logPath, count, stopAt); });
    EXPECT_NE(worker, nullptr);
    if (worker == nullptr) return "";
    if (stopAt > 0) {
      const bool stopped = worker->waitStopped(120000);
      worker->kill();
      const auto outcome = worker->wait(60000);
      EXPECT_TRUE(stopped) << name << ", count " << count << ", step " << stopAt << ", seed "
                           << seed
                           << ": the run did not reach its kill point: " << describe(outcome);
    } else {
      const auto outcome = worker->wait(120000);
      EXPECT_TRUE(outcome.exited && outcome.exitCode == kExitOk)
          << name << ", count " << count << ": " << describe(outcome);
      *workerSaid = outcome.output;
    }
    auto check =
        runInChild([&](int fd) { return checkChild(fd, kind, folder, logPath, count); }, 120000);
    EXPECT_TRUE(check.exited && check.exitCode == kExitOk)
        << name << ", count " << count << ", killed at step " << stopAt << ", seed " << seed << ": "
        << describe(check);
    return check.output;
  };

  // A whole run per count gives the number of its steps. It is checked as a
  // kill after the end: its batches ran out only when every file was done,
  // so nothing is left to resume.
  std::map<int, long> steps;
  for (int count : kCounts) {
    std::string said;
    EXPECT_EQ(runPoint(count, 0, &said), "0 0") << name << ", count " << count;
    steps[count] = std::atol(said.c_str() + said.find(' ') + 1);
    ASSERT_GT(steps[count], 0) << name << ", count " << count << ": " << said;
  }
  if (::testing::Test::HasFailure()) return;

  long filesResumed = 0, chunksResumed = 0;
  for (long point = 0; point < points; ++point) {
    const int count = kCounts[random() % std::size(kCounts)];
    const long stopAt = 1 + static_cast<long>(random() % static_cast<std::uint64_t>(steps[count]));
    std::istringstream figures(runPoint(count, stopAt, nullptr));
    long files = 0, chunks = 0;
    figures >> files >> chunks;
    filesResumed += files;
    chunksResumed += chunks;
    if (::testing::Test::HasFailure()) return;
  }

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::ostringstream line;
  line << "points=" << points << " seed=" << seed << " steps_per_run=" << steps[1] << "/"
       << steps[4] << "/" << steps[9] << "/" << steps[-1] << " files_resumed=" << filesResumed
       << " chunks_resumed=" << chunksResumed << " lost=0 repeated=0 ms=" << ms;
  printReliabilityLine("crash_corrections_" + name, line.str());
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashCorrectionTest,
                         ::testing::Values(Kind::kBackup, Kind::kSync, Kind::kRestore),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                           std::string name = kindName(param.param);
                           name[0] = static_cast<char>(name[0] - 'a' + 'A');
                           return name;
                         });

}  // namespace
}  // namespace zelkdb::testing
