// The transfer engine's workloads, each run twice in one process: once through
// the public exports, once as a baseline of plain SQLite C calls with reused
// prepared statements running the same statements on an identical file (the
// baseline file is created by the library too, then opened raw). Each
// workload prints one line
//   RESULT <name> n=<rows> lib_s=<s> base_s=<s> ratio=<lib/base> lib_rps=<rows/s> base_rps=<rows/s>
// Usage: engine_bench <workload> [N]
//   scan N        setBakFileInfo of N new files in one task transaction
//   transfer N    getBakFilesNeedTrans batches of 1,000, then
//                 setBakFileUidInCloud + setBakFileState per file
//   report N      counts and sums, getBakLastSuccVersion, error list of 2,000
//   paths         getFileOrFloderFullPathById ten folders deep, 10,000 times
//   percall       setBakFileState outside any transaction, 2,000 times
//   shutdown N    stop() with a task database of N files open
//   memory N      scan + transfer through the library only; prints VmHWM
//   journal N     raw SQLite only: the per-call and batched workloads under
//                 each journal mode (DELETE, TRUNCATE, PERSIST, WAL)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"

namespace {

using Clock = std::chrono::steady_clock;

// The library creates its tables per version; the raw statements below name file_1 and folder_1
// literally, so this number and those texts have to change together.
constexpr int kVersion = 1;
constexpr int kBatch = 1000;
constexpr int kTopFolder = 1;
constexpr int kChainDepth = 9;     // folders 1..9 form one chain
constexpr int kLeafFolders = 100;  // folders 10..109, children of folder 9
constexpr int kFirstLeaf = kChainDepth + 1;
// runReport derives its failure interval from this, and the raw error query has the same number
// written as its limit.
constexpr int kErrorFiles = 2000;

// Stored status numbers of the states the workloads use.
constexpr int kStoredWaiting = 0;
// The baseline queries this status but never stores it.
constexpr int kStoredTransferring = 1;
constexpr int kStoredSuccess = 2;
constexpr int kStoredFailed = 4;

// The steady clock does not jump when the system time is adjusted, so differences are never
// negative.
double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 is a prefix test. The offset 6 skips "VmHWM:", and strtol then passes
    // over the blanks and stops before the unit. The value is the peak of the whole process so
    // far, not its present size.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  // Reached when the file or the entry does not exist, as on systems without /proc.
  return -1;
}

// Does not return, so callers go on as if the step had succeeded. The exit status is 1, while main
// uses 2 for a wrong command line.
void fail(const char* what) {
  std::fprintf(stderr, "engine_bench: %s failed\n", what);
  std::exit(1);
}

// A ratio above 1 means the library was slower: 1000 rows in 0.6 s against 0.5 s give ratio 1.200,
// lib_rps 1667 and base_rps 2000. A time of zero prints 0 instead of dividing by it.
void report(const char* name, long rows, double lib, double base) {
  std::printf("RESULT %s n=%ld lib_s=%.4f base_s=%.4f ratio=%.3f lib_rps=%.0f base_rps=%.0f\n",
              name, rows, lib, base, base > 0 ? lib / base : 0.0, lib > 0 ? rows / lib : 0.0,
              base > 0 ? rows / base : 0.0);
  std::fflush(stdout);
}

// ---- the library side -------------------------------------------------------------

class Library {
 public:
  Library() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkdb-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs the mutable string
    // and root_ can be taken only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    root_ = pattern;
    // Set before startup, so that whatever the library looks up while starting already sees the
    // temporary folder.
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    dbFolder_ = root_ + "/db/";
    if (!NS_ZELK_DB::startup(dbFolder_.c_str())) fail("startup");
  }
  ~Library() {
    // Stop first, then delete, so the library is not running on files that are being removed. The
    // error_code overload reports a failed removal there instead of throwing out of a destructor.
    NS_ZELK_DB::stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Narrows each wide character on its own, which is right for the plain ASCII uids used here:
  // "scan0" becomes "<root>/db/scan0.db".
  std::string taskPath(const std::wstring& uid) const {
    return dbFolder_ + std::string(uid.begin(), uid.end()) + ".db";
  }
  // Creates the task database and the tables of the version, then releases
  // it so that the file can be opened raw.
  std::string makeBaselineFile(const std::wstring& uid) {
    // Called for its side effect of opening the database and creating the version's tables; the
    // count itself is not used.
    int count = 0;
    if (!NS_ZELK_DB::getBakFilesNum(uid.c_str(), kVersion, count)) fail("create baseline file");
    NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid.c_str()));
    return taskPath(uid);
  }

 private:
  std::string root_;
  std::string dbFolder_;
};

// rawInsertFile has to write the same values, or the totals of the two sides drift apart: id 10
// gets size 4106, time 1700000010 and the name "file-10.dat". The caller reuses one record, so
// each call overwrites every field that varies by file.
void fillFile(_tag_ZELK_FILE_INFO* info, int id, int pid) {
  info->id = id;
  info->pid = pid;
  info->type = ZELK_ITEM_TYPE_FILE;
  info->status = ZELK_TASK_STATE_WAITING;
  info->sDid = 1;
  info->tDid = 1;
  info->size = 4096 + id;
  info->time = 1700000000 + id;
  std::swprintf(info->sName2, 767, L"file-%d.dat", id);
  std::swprintf(info->tName, 767, L"file-%d.dat", id);
  std::swprintf(info->sNode, 767, L"/home/user/data/folder-%d/file-%d.dat", pid, id);
}

// Spreads files evenly over folders 10 to 109: id 1 goes to 11, id 99 to 109 and id 100 to 10.
int leafOf(int id) { return kFirstLeaf + id % kLeafFolders; }

bool libScan(const std::wstring& uid, int n) {
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return false;
  bool ok = true;
  for (int id = 1; id <= n && ok; ++id) {
    fillFile(info.get(), id, leafOf(id));
    ok = NS_ZELK_DB::setBakFileInfo(uid.c_str(), kVersion, *info);
  }
  // The commit stands left of && so that it runs even after a failed insert; swapped, a failure
  // would leave the transaction open.
  return NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true) && ok;
}

bool libFolders(const std::wstring& uid) {
  auto info = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return false;
  bool ok = true;
  for (int id = kTopFolder; id < kFirstLeaf + kLeafFolders && ok; ++id) {
    *info = _tag_ZELK_FOLDER_INFO{};
    info->id = id;
    // Folder 1 is the top with pid 0, folders 2 to 9 each hang below the one before, and 10 to 109
    // all share parent 9. A file therefore lies ten folders deep.
    info->pid = id == kTopFolder ? 0 : (id <= kChainDepth ? id - 1 : kChainDepth);
    info->sDid = 1;
    info->tDid = 1;
    info->status = ZELK_TASK_STATE_SUCCESS;
    std::swprintf(info->sName, 767, L"folder-%d", id);
    std::swprintf(info->tName, 767, L"folder-%d", id);
    std::swprintf(info->sNode, 767, L"/home/user/folder-%d", id);
    ok = NS_ZELK_DB::setBakFolderInfo(uid.c_str(), kVersion, *info);
  }
  return NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true) && ok;
}

// The engine's loop; every file with an id divisible by `failEvery` fails
// (0: none fails). Returns the number of files handled.
long libTransfer(const std::wstring& uid, int failEvery) {
  long done = 0;
  int startId = 0;
  wchar_t cloudUid[64];
  std::vector<_tag_ZELK_FILE_INFO> waiting, current, retry;
  for (;;) {
    waiting.clear();
    current.clear();
    retry.clear();
    // The -1 can never equal a file count, so callers that compare the result with n notice it.
    // `current` and `retry` are fetched as part of the measured work but not processed, so failed
    // files are not tried again.
    if (!NS_ZELK_DB::getBakFilesNeedTrans(uid.c_str(), kVersion, kBatch, startId, waiting, current,
                                          retry, "")) {
      return -1;
    }
    if (waiting.empty()) break;
    if (!NS_ZELK_DB::beginTaskTransaction(uid.c_str())) return -1;
    for (const auto& file : waiting) {
      std::swprintf(cloudUid, 64, L"cloud-%d", file.id);
      // With failEvery 50, files 50, 100, 150 and so on fail; the test for 0 also guards the
      // modulo.
      const bool failed = failEvery > 0 && file.id % failEvery == 0;
      if (!NS_ZELK_DB::setBakFileUidInCloud(uid.c_str(), kVersion, file.id, cloudUid) ||
          !NS_ZELK_DB::setBakFileState(uid.c_str(), kVersion, file.id,
                                       failed ? ZELK_TASK_STATE_FAILED : ZELK_TASK_STATE_SUCCESS,
                                       failed ? 20500u : 0u)) {
        return -1;
      }
      ++done;
    }
    if (!NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true)) return -1;
    // Relies on the batch being ordered by id. For 2500 files startId goes 0, 1001, 2001, 2501,
    // and the fourth fetch finds nothing and ends the loop.
    startId = waiting.back().id + 1;
  }
  return done;
}

// Gives version 1 a row in the success stage. runReport needs it because it expects
// getBakLastSuccVersion to return kVersion, and it copies this row into the baseline file.
bool libMarkVersionDone(const std::wstring& uid) {
  auto info = std::make_unique<_tag_ZELK_BACKUP_TASK_INFO>();
  info->index = 0;
  info->sources.emplace_back();
  info->sources.back().drive.type = XR_CLOUD_TYPE(0);
  info->sources.back().drive.did = "local";
  info->sources.back().drive.node = "/home/user";
  std::wcscpy(info->destination.did, L"cloud");
  std::wcscpy(info->destination.node, L"/backup");
  return NS_ZELK_DB::setBakTaskInfo(uid.c_str(), kVersion, *info) &&
         NS_ZELK_DB::updateBakTaskStage(uid.c_str(), kVersion, ZELK_TASKTRANS_STAGE_SUCCESS, 0);
}

// Adds six results into one checksum that runReport compares with that of rawTotals, so a query
// added here needs its twin there. After the first failure the remaining calls are skipped and old
// values are added again, but the false result makes callers discard the sum.
bool libTotals(const std::wstring& uid, std::int64_t* check) {
  int count = 0;
  std::int64_t size = 0;
  const wchar_t* u = uid.c_str();
  bool ok = NS_ZELK_DB::getBakFilesNum(u, kVersion, count);
  *check += count;
  ok = ok && NS_ZELK_DB::getBakFilesNumByState(u, kVersion, ZELK_TASK_STATE_SUCCESS, count);
  *check += count;
  ok = ok && NS_ZELK_DB::getBakFilesNumByType(u, kVersion, ZELK_ITEM_TYPE_FILE, count, "");
  *check += count;
  ok = ok && NS_ZELK_DB::getSuccessSize(u, kVersion, size);
  *check += size;
  ok = ok && NS_ZELK_DB::getSuccessSizeByInCloud(u, kVersion, size);
  *check += size;
  ok = ok && NS_ZELK_DB::getBakFilesSize(u, kVersion, size);
  *check += size;
  return ok;
}

// ---- the baseline side --------------------------------------------------------------

class Raw {
 public:
  explicit Raw(const std::string& path, const char* journalMode = nullptr) {
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of yielding a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      fail("raw open");
    }
    // SQLite then hands writes to the system without waiting for the disk, so the timings measure
    // statement work rather than disk flushes.
    exec("PRAGMA synchronous = OFF; ");
    // Waits up to 12 seconds for another connection's lock before giving up with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 12000);
    if (journalMode != nullptr) exec(std::string("PRAGMA journal_mode=") + journalMode);
  }
  ~Raw() {
    // Has to precede the close: sqlite3_close refuses a connection that still has unfinalized
    // statements and leaves it open.
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql.c_str());
  }
  // A statement prepared once and reused; reset and unbound on every lease.
  sqlite3_stmt* stmt(const std::string& sql) {
    // The exact text is the key, so a text that differs by one space is prepared separately. The
    // map keeps ownership, and asking for a text again resets its earlier use; two overlapping
    // reads therefore need different texts.
    auto found = statements_.find(sql);
    sqlite3_stmt* s = nullptr;
    if (found == statements_.end()) {
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(sql.c_str());
      statements_.emplace(sql, s);
    } else {
      s = found->second;
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
    return s;
  }
  void run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(sqlite3_errmsg(db_));
    // Resetting at once ends the statement, so it does not keep a lock until its next use. Result
    // columns can't be read after run().
    sqlite3_reset(s);
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

constexpr const char* kFileCols =
    "id,pid,type,code,sDid,tDid,status,time,size,sNode,tNode,sName,tName,md5,msg,bfid,uploadSize";

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which matters because callers pass
// string literals and char buffers that become temporary strings.
void bindText(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int i) {
  // Text is fetched before its length: the call may convert the value, and the byte count has to
  // describe the converted form. NULL becomes an empty string.
  const unsigned char* t = sqlite3_column_text(s, i);
  return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t),
                                                    sqlite3_column_bytes(s, i));
}

// The baseline's record of one row: the same columns, decoded once.
struct RawFile {
  // Follows kFileCols except for msg, column 14, which is selected but not kept.
  int id, pid, type, code, sDid, tDid, status, bfid;
  std::int64_t time, size;
  std::string sNode, tNode, sName, tName, md5, uploadSize;
};

void rawInsertFile(Raw& raw, int id, int pid) {
  char name[64];
  char node[128];
  std::snprintf(name, sizeof(name), "file-%d.dat", id);
  std::snprintf(node, sizeof(node), "/home/user/data/folder-%d/file-%d.dat", pid, id);
  // Looks the id up before inserting it, so each file costs a read and a write. A hit means the
  // file was not empty at the start, which would spoil the comparison.
  sqlite3_stmt* exists = raw.stmt("select id from file_1 where id=? LIMIT 1");
  sqlite3_bind_int(exists, 1, id);
  if (sqlite3_step(exists) == SQLITE_ROW) fail("unexpected row");
  sqlite3_reset(exists);
  sqlite3_stmt* s = raw.stmt(std::string("insert into file_1(") + kFileCols +
                             ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  const std::string sName = name;
  const std::string sNode = node;
  // Bind indexes count from 1 in the order of kFileCols, while column reads in rawSelectFiles
  // count from 0: size is bind 9 here and column 8 there. A new column has to be added in both
  // places.
  sqlite3_bind_int(s, 1, id);
  sqlite3_bind_int(s, 2, pid);
  sqlite3_bind_int(s, 3, 0);
  sqlite3_bind_int(s, 4, 0);
  sqlite3_bind_int(s, 5, 1);
  sqlite3_bind_int(s, 6, 1);
  sqlite3_bind_int(s, 7, kStoredWaiting);
  sqlite3_bind_int64(s, 8, 1700000000 + id);
  sqlite3_bind_int64(s, 9, 4096 + id);
  bindText(s, 10, sNode);
  bindText(s, 11, "");
  bindText(s, 12, sName);
  bindText(s, 13, sName);
  bindText(s, 14, "");
  bindText(s, 15, "");
  sqlite3_bind_int(s, 16, 0);
  bindText(s, 17, "");
  raw.run(s);
}

void rawScan(Raw& raw, int n) {
  // One transaction for all rows, as in libScan; otherwise every insert would commit by itself.
  raw.exec("BEGIN transaction");
  for (int id = 1; id <= n; ++id) rawInsertFile(raw, id, leafOf(id));
  raw.exec("COMMIT transaction");
}

void rawFolders(Raw& raw) {
  raw.exec("BEGIN transaction");
  // Mirrors libFolders in ids, names and parents, because runReport and runPaths compare the paths
  // built from both trees.
  for (int id = kTopFolder; id < kFirstLeaf + kLeafFolders; ++id) {
    sqlite3_stmt* s = raw.stmt(
        "insert into folder_1(id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,msg,"
        "fileid) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const std::string name = "folder-" + std::to_string(id);
    sqlite3_bind_int(s, 1, id);
    sqlite3_bind_int(s, 2, id == kTopFolder ? 0 : (id <= kChainDepth ? id - 1 : kChainDepth));
    sqlite3_bind_int(s, 3, 0);
    sqlite3_bind_int(s, 4, 0);
    sqlite3_bind_int(s, 5, 1);
    sqlite3_bind_int(s, 6, 1);
    bindText(s, 7, name);
    bindText(s, 8, name);
    bindText(s, 9, "/home/user/" + name);
    bindText(s, 10, "");
    sqlite3_bind_int(s, 11, 0);
    sqlite3_bind_int(s, 12, kStoredSuccess);
    bindText(s, 13, "");
    sqlite3_bind_int(s, 14, 0);
    raw.run(s);
  }
  raw.exec("COMMIT transaction");
}

// Appends to `out`, so callers clear it between batches.
void rawSelectFiles(Raw& raw, int status, int startId, std::vector<RawFile>* out) {
  sqlite3_stmt* s = raw.stmt(std::string("select ") + kFileCols +
                             " from file_1 where status=? and id>=? ORDER BY id LIMIT ?");
  sqlite3_bind_int(s, 1, status);
  sqlite3_bind_int(s, 2, startId);
  sqlite3_bind_int(s, 3, kBatch);
  while (sqlite3_step(s) == SQLITE_ROW) {
    // Applied after the LIMIT, so rows of other types would use up places in the batch;
    // rawInsertFile writes only type 0, so none are lost here.
    if (sqlite3_column_int(s, 2) != 0) continue;  // whole files only
    RawFile& f = out->emplace_back();
    f.id = sqlite3_column_int(s, 0);
    f.pid = sqlite3_column_int(s, 1);
    f.type = sqlite3_column_int(s, 2);
    f.code = sqlite3_column_int(s, 3);
    f.sDid = sqlite3_column_int(s, 4);
    f.tDid = sqlite3_column_int(s, 5);
    f.status = sqlite3_column_int(s, 6);
    f.time = sqlite3_column_int64(s, 7);
    f.size = sqlite3_column_int64(s, 8);
    f.sNode = columnText(s, 9);
    f.tNode = columnText(s, 10);
    f.sName = columnText(s, 11);
    f.tName = columnText(s, 12);
    f.md5 = columnText(s, 13);
    f.bfid = sqlite3_column_int(s, 15);
    f.uploadSize = columnText(s, 16);
  }
  // Ends the read before rawTransfer begins its write transaction.
  sqlite3_reset(s);
}

long rawTransfer(Raw& raw, int failEvery) {
  long done = 0;
  int startId = 0;
  std::vector<RawFile> waiting, current, retry;
  char cloudUid[64];
  for (;;) {
    waiting.clear();
    current.clear();
    retry.clear();
    // These two reads find no rows but belong to the timed work: status 1 is never stored, and
    // files that failed in earlier batches have ids below startId.
    rawSelectFiles(raw, kStoredTransferring, startId, &current);
    rawSelectFiles(raw, kStoredFailed, startId, &retry);
    rawSelectFiles(raw, kStoredWaiting, startId, &waiting);
    if (waiting.empty()) break;
    raw.exec("BEGIN transaction");
    for (const RawFile& f : waiting) {
      std::snprintf(cloudUid, sizeof(cloudUid), "cloud-%d", f.id);
      // Two updates per file, not one combined, to match the two library calls that libTransfer
      // makes for each file.
      sqlite3_stmt* t = raw.stmt("update file_1 set tNode=? where id=?");
      bindText(t, 1, cloudUid);
      sqlite3_bind_int(t, 2, f.id);
      raw.run(t);
      const bool failed = failEvery > 0 && f.id % failEvery == 0;
      sqlite3_stmt* u = raw.stmt("update file_1 set status=?,code=? where id=?");
      sqlite3_bind_int(u, 1, failed ? kStoredFailed : kStoredSuccess);
      sqlite3_bind_int(u, 2, failed ? 20500 : 0);
      sqlite3_bind_int(u, 3, f.id);
      raw.run(u);
      ++done;
    }
    raw.exec("COMMIT transaction");
    // Every waiting row of this batch has been given a new status, and the next batch starts one
    // past its last id.
    startId = waiting.back().id + 1;
  }
  return done;
}

std::int64_t rawNumber(Raw& raw, const std::string& sql, int param = -1) {
  sqlite3_stmt* s = raw.stmt(sql);
  // Negative means the text has no placeholder. Zero is a real value, used for type 0, so the test
  // has to include it.
  if (param >= 0) sqlite3_bind_int(s, 1, param);
  if (sqlite3_step(s) != SQLITE_ROW) fail(sql.c_str());
  // sum() over no rows gives one row holding NULL, which reads as 0.
  const std::int64_t value = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  return value;
}

// One finished file with id 1 adds 1 three times and its size 4097 three times, 12294 in all. The
// sum grows over the rounds of runReport, so both sides need the same number of rounds.
void rawTotals(Raw& raw, std::int64_t* check) {
  *check += rawNumber(raw, "select COUNT(*) from file_1");
  *check += rawNumber(raw, "select COUNT(*) from file_1 where status=? and type = 0", kStoredSuccess);
  *check += rawNumber(raw, "select COUNT(*) from file_1 where (type=? and status != 3 )", 0);
  *check += rawNumber(raw, "select sum(size) from file_1 where type=0 and status=2 and tNode != ''");
  *check += rawNumber(
      raw, "select sum(size) from file_1 where size < 33554433 and status=2 and tNode != ''");
  *check += rawNumber(raw, "select sum(size) from file_1 where type=0");
}

int rawLastSuccVersion(Raw& raw) {
  sqlite3_stmt* s = raw.stmt("select id,status from version where 1 ORDER BY id");
  int last = -1;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const std::string status = columnText(s, 1);
    // A later match replaces an earlier one, so the highest id with either status wins; -1 remains
    // when none matches. The comparison is exact, so the spelling has to stay as stored.
    if (status == "success" || status == "canceld") last = sqlite3_column_int(s, 0);
  }
  return last;
}

struct RawFolder {
  int pid = 0;
  int sDid = 0;
  std::string sName;
};

// One folder row by id, as the path walks read it.
bool rawFolder(Raw& raw, int id, RawFolder* out) {
  sqlite3_stmt* s = raw.stmt("select pid, sName, sDid from folder_1 where id=?");
  sqlite3_bind_int(s, 1, id);
  if (sqlite3_step(s) != SQLITE_ROW) {
    sqlite3_reset(s);
    return false;
  }
  out->pid = sqlite3_column_int(s, 0);
  // Copied into a string before the reset, after which SQLite's own text pointer is no longer
  // valid.
  out->sName = columnText(s, 1);
  out->sDid = sqlite3_column_int(s, 2);
  sqlite3_reset(s);
  return true;
}

// The full path of file `id`: its name below its folders up to the top one.
template <class ReadFolder>
void rawFilePath(Raw& raw, int id, ReadFolder&& readFolder, std::string* path, std::string* top) {
  sqlite3_stmt* s = raw.stmt("select pid, sName from file_1 where id=?");
  sqlite3_bind_int(s, 1, id);
  if (sqlite3_step(s) != SQLITE_ROW) fail("file row");
  int parent = sqlite3_column_int(s, 0);
  std::string built = columnText(s, 1);
  sqlite3_reset(s);
  for (;;) {
    // The walk ends at a missing folder or one whose sDid is not positive. The pointer is used
    // only until the next readFolder call, which lets runPaths keep a single buffer for all
    // levels.
    const RawFolder* folder = readFolder(parent);
    if (folder == nullptr || folder->sDid <= 0) break;
    // The top folder's name goes to `top` and stays out of the path. File 1 lies in folder 11, so
    // its path is "folder-2/.../folder-9/folder-11/file-1.dat" with top "folder-1". The parent is
    // then 0, which has no row, and the loop ends.
    if (folder->pid != 0) {
      built = folder->sName + "/" + built;
    } else {
      *top = folder->sName;
    }
    parent = folder->pid;
  }
  *path = std::move(built);
}

// ---- workloads ------------------------------------------------------------------------

void runScan(int n) {
  Library lib;
  // A short untimed scan on each side first, so that neither timed run pays
  // for a cold process (allocator, page cache, SQLite's first use).
  constexpr int kWarmUp = 10000;
  if (!libScan(L"scanwarm", kWarmUp)) fail("library warm-up");
  {
    Raw warm(lib.makeBaselineFile(L"scanwarmbase"));
    rawScan(warm, kWarmUp);
  }
  // The two sides alternate and the best of each counts, which keeps the
  // noise of a shared machine out of the ratio; large sizes run once.
  const int rounds = n <= 100000 ? 3 : 1;
  double libBest = 0;
  double rawBest = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each round needs a new database, since ids start at 1 again and rawInsertFile rejects an id
    // that exists.
    const std::wstring uid = L"scan" + std::to_wstring(round);
    auto start = Clock::now();
    if (!libScan(uid, n)) fail("library scan");
    const double libSeconds = seconds(start);
    // Closing, creating the baseline file and opening it all fall between the two timed parts, so
    // neither side is charged for them.
    NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid.c_str()));
    Raw raw(lib.makeBaselineFile(L"scanbase" + std::to_wstring(round)));
    start = Clock::now();
    rawScan(raw, n);
    const double rawSeconds = seconds(start);
    // The first round always sets the best value, because the initial 0 would beat every real
    // time.
    if (round == 0 || libSeconds < libBest) libBest = libSeconds;
    if (round == 0 || rawSeconds < rawBest) rawBest = rawSeconds;
  }
  report("scan", n, libBest, rawBest);
}

void runTransfer(int n) {
  Library lib;
  const std::wstring uid = L"transfer";
  if (!libScan(uid, n)) fail("library scan");
  auto start = Clock::now();
  // Timing begins after the scan, so only the transfer counts. The comparison catches both a -1
  // and a short run.
  if (libTransfer(uid, 0) != n) fail("library transfer");
  const double libSeconds = seconds(start);
  NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid.c_str()));
  Raw raw(lib.makeBaselineFile(L"transferbase"));
  rawScan(raw, n);
  start = Clock::now();
  if (rawTransfer(raw, 0) != n) fail("raw transfer");
  // The elapsed time is taken while the arguments are evaluated, so printing is not part of it.
  report("transfer", n, libSeconds, seconds(start));
}

void runReport(int n) {
  Library lib;
  const std::wstring uid = L"report";
  // 100000 files give an interval of 50 and so 2000 failures. Below 2000 files the division gives
  // 0, which max raises to 1, so every file fails.
  const int failEvery = std::max(1, n / kErrorFiles);
  if (!libFolders(uid)) fail("library folders");
  if (!libScan(uid, n)) fail("library scan");
  if (libTransfer(uid, failEvery) != n) fail("library transfer");
  if (!libMarkVersionDone(uid)) fail("library version row");
  Raw raw(lib.makeBaselineFile(L"reportbase"));
  rawFolders(raw);
  rawScan(raw, n);
  if (rawTransfer(raw, failEvery) != n) fail("raw report setup");
  {
    // The same version row as the library's, copied across.
    raw.exec("delete from version");
    raw.exec("ATTACH DATABASE '" + lib.taskPath(uid) + "' AS src");
    // Copies by column position, which works because the library created both version tables. The
    // old rows are deleted first so that none can clash with or add to the copied ones.
    raw.exec("insert into version select * from src.version");
    raw.exec("DETACH DATABASE src");
  }
  constexpr int kRounds = 3;
  std::int64_t libCheck = 0;
  std::int64_t rawCheck = 0;
  // Start values far above any real time, so that std::min takes the first measurement.
  double libTotalsS = 1e9, rawTotalsS = 1e9, libVersionS = 1e9, rawVersionS = 1e9;
  double libErrorsS = 1e9, rawErrorsS = 1e9;
  std::size_t libErrors = 0, rawErrors = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    if (!libTotals(uid, &libCheck)) fail("library totals");
    libTotalsS = std::min(libTotalsS, seconds(start));
    start = Clock::now();
    rawTotals(raw, &rawCheck);
    rawTotalsS = std::min(rawTotalsS, seconds(start));

    start = Clock::now();
    int version = 0;
    // One lookup is too short to time well, so a hundred are timed together and the combined
    // figure below divides by 100.
    for (int i = 0; i < 100; ++i) {
      if (!NS_ZELK_DB::getBakLastSuccVersion(uid.c_str(), version) || version != kVersion) {
        fail("getBakLastSuccVersion");
      }
    }
    libVersionS = std::min(libVersionS, seconds(start));
    start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      if (rawLastSuccVersion(raw) != kVersion) fail("raw last version");
    }
    rawVersionS = std::min(rawVersionS, seconds(start));

    start = Clock::now();
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> errors;
    if (!NS_ZELK_DB::getLastFileErrCode(uid.c_str(), kVersion, errors)) fail("getLastFileErrCode");
    libErrorsS = std::min(libErrorsS, seconds(start));
    libErrors = errors.size();

    start = Clock::now();
    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> rawList;
    sqlite3_stmt* s = raw.stmt(
        "select tNode, id, code, status ,msg, sName from file_1 where type=0 and status != 2 and "
        "status != 3 ORDER BY id limit 2000");
    while (sqlite3_step(s) == SQLITE_ROW) {
      auto& info = rawList.emplace_back();
      info.tNode = columnText(s, 0);
      info.id = sqlite3_column_int(s, 1);
      // Read as 64 bits and then narrowed, so codes above the range of a signed int survive.
      info.errorcode = static_cast<std::uint32_t>(sqlite3_column_int64(s, 2));
      info.status = sqlite3_column_int(s, 3);
      info.msg = columnText(s, 4);
      // Only the bare file name for now; the path walk below overwrites it.
      info.itemfullpath = columnText(s, 5);
    }
    // Each folder is read once per round, however many files share it. With an interval of 50, the
    // failed files lie only in folders 10 and 60, so eleven folder rows serve them all.
    std::unordered_map<int, RawFolder> memo;
    auto readFolder = [&](int id) -> const RawFolder* {
      auto it = memo.find(id);
      if (it == memo.end()) {
        RawFolder f;
        // A missing folder is not remembered, so id 0 at the end of each walk is queried again for
        // every file.
        if (!rawFolder(raw, id, &f)) return nullptr;
        it = memo.emplace(id, std::move(f)).first;
      }
      // Pointers to unordered_map elements stay valid when later inserts rehash the map.
      return &it->second;
    };
    for (auto& info : rawList) {
      rawFilePath(raw, info.id, readFolder, &info.itemfullpath, &info.topName);
    }
    rawErrorsS = std::min(rawErrorsS, seconds(start));
    rawErrors = rawList.size();
    // Compares the first entry once and only prints a difference; the totals and the list lengths
    // below end the run when they differ.
    if (round == 0 && !errors.empty() &&
        (errors[0].itemfullpath != rawList[0].itemfullpath || errors[0].topName != rawList[0].topName)) {
      std::fprintf(stderr, "path mismatch: %s | %s\n", errors[0].itemfullpath.c_str(),
                   rawList[0].itemfullpath.c_str());
    }
  }
  if (libCheck != rawCheck) fail("totals differ");
  if (libErrors != rawErrors) fail("error lists differ");
  // Six queries over n files each; the long factor keeps the product from overflowing an int.
  report("report_totals", 6L * n, libTotalsS, rawTotalsS);
  report("report_lastsucc", 100, libVersionS, rawVersionS);
  report("report_errors", static_cast<long>(libErrors), libErrorsS, rawErrorsS);
  // Stands for one report screen: all totals, one version lookup and one error list.
  const double libAll = libTotalsS + libVersionS / 100 + libErrorsS;
  const double base = rawTotalsS + rawVersionS / 100 + rawErrorsS;
  report("report", n, libAll, base);
}

void runPaths() {
  constexpr int kFiles = 10000;
  constexpr int kLookups = 10000;
  Library lib;
  const std::wstring uid = L"paths";
  if (!libFolders(uid) || !libScan(uid, kFiles)) fail("library paths setup");
  Raw raw(lib.makeBaselineFile(L"pathsbase"));
  rawFolders(raw);
  rawScan(raw, kFiles);
  double libBest = 1e9, rawBest = 1e9;
  std::string libPath, rawPath;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
      std::string path, top;
      // With as many lookups as files, each round asks for every id from 1 to 10000 once.
      if (!NS_ZELK_DB::getFileOrFloderFullPathById(uid.c_str(), kVersion, 1 + i % kFiles, path,
                                                   top)) {
        fail("getFileOrFloderFullPathById");
      }
      if (i == 0) libPath = top + "|" + path;
    }
    libBest = std::min(libBest, seconds(start));
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
      std::string path, top;
      RawFolder folder;
      // One read transaction per walk, as the library holds it.
      sqlite3_stmt* hold = raw.stmt("SELECT 1 FROM sqlite_master LIMIT 1");
      (void)sqlite3_step(hold);
      // The folder buffer is overwritten at each level and nothing is remembered between files, so
      // each walk reads all its folder rows again, unlike the memo in runReport.
      rawFilePath(
          raw, 1 + i % kFiles,
          [&](int id) -> const RawFolder* { return rawFolder(raw, id, &folder) ? &folder : nullptr; },
          &path, &top);
      // Until this reset the unfinished statement keeps the read transaction open. Without it,
      // every small lookup in the walk would start and end a read transaction of its own.
      sqlite3_reset(hold);
      if (i == 0) rawPath = top + "|" + path;
    }
    rawBest = std::min(rawBest, seconds(start));
  }
  if (libPath != rawPath) {
    std::fprintf(stderr, "paths differ: %s | %s\n", libPath.c_str(), rawPath.c_str());
  }
  report("paths", kLookups, libBest, rawBest);
}

void runPerCall() {
  constexpr int kFiles = 2000;
  Library lib;
  const std::wstring uid = L"percall";
  if (!libScan(uid, kFiles)) fail("library setup");
  // No task transaction is open around this loop, so the cost of each call standing alone is what
  // gets measured.
  auto start = Clock::now();
  for (int id = 1; id <= kFiles; ++id) {
    if (!NS_ZELK_DB::setBakFileState(uid.c_str(), kVersion, id, ZELK_TASK_STATE_SUCCESS, 0)) {
      fail("setBakFileState");
    }
  }
  const double libSeconds = seconds(start);
  NS_ZELK_DB::getInstance()->closeTaskDB2(const_cast<wchar_t*>(uid.c_str()));
  Raw raw(lib.makeBaselineFile(L"percallbase"));
  rawScan(raw, kFiles);
  start = Clock::now();
  for (int id = 1; id <= kFiles; ++id) {
    // Also outside a transaction: SQLite commits each update by itself, so 2000 updates mean 2000
    // commits.
    sqlite3_stmt* u = raw.stmt("update file_1 set status=?,code=? where id=?");
    sqlite3_bind_int(u, 1, kStoredSuccess);
    sqlite3_bind_int(u, 2, 0);
    sqlite3_bind_int(u, 3, id);
    raw.run(u);
  }
  report("percall", kFiles, libSeconds, seconds(start));
}

void runShutdown(int n) {
  double libSeconds = 0;
  double rawSeconds = 0;
  std::string basePath;
  {
    Library lib;
    const std::wstring uid = L"shutdown";
    if (!libScan(uid, n) || libTransfer(uid, 0) != n) fail("library setup");
    basePath = lib.makeBaselineFile(L"shutdownbase");
    {
      Raw raw(basePath);
      rawScan(raw, n);
      rawTransfer(raw, 0);
      auto* keep = new Raw(basePath);  // a second handle whose close is timed
      sqlite3_stmt* s = keep->stmt("select COUNT(*) from file_1");
      // Makes the second handle read the file, so that its close has a used connection and a
      // prepared statement to release.
      sqlite3_step(s);
      auto start = Clock::now();
      // Times the finalizing and closing done by ~Raw while `raw` still has the file open, so this
      // is not the last connection to close.
      delete keep;
      rawSeconds = seconds(start);
    }
    auto start = Clock::now();
    // Called here rather than left to ~Library so that its result and time can be taken; the
    // destructor then calls stop() again. The enclosing block ends before the second Library
    // starts.
    if (!NS_ZELK_DB::stop()) fail("stop");
    libSeconds = seconds(start);
  }
  report("shutdown", n, libSeconds, rawSeconds);
  {
    // For scale: what a VACUUM of the same file would have cost at every stop.
    Library again;
    const std::string path = again.makeBaselineFile(L"vacuum");
    Raw raw(path);
    rawScan(raw, n);
    rawTransfer(raw, 0);
    auto start = Clock::now();
    // Rewrites the whole database, and SQLite allows it only outside a transaction; rawTransfer
    // has committed its last batch by now. The line is reported against the same close time as
    // above.
    raw.exec("VACUUM");
    const double vacuumSeconds = seconds(start);
    report("vacuum_reference", n, vacuumSeconds, rawSeconds);
  }
}

void runMemory(int n) {
  // No baseline runs in this workload, because the peak covers the whole process and would include
  // the baseline's memory too.
  Library lib;
  const std::wstring uid = L"memory";
  if (!libScan(uid, n) || libTransfer(uid, 0) != n) fail("library memory run");
  std::int64_t check = 0;
  // Adds the reporting queries to the measured work; only their success is checked, not the sum.
  if (!libTotals(uid, &check)) fail("totals");
  std::printf("RESULT memory n=%d vmhwm_kb=%ld\n", n, peakRssKb());
}

void runJournal(int n) {
  constexpr int kCalls = 2000;
  Library lib;
  int serial = 0;
  for (const char* mode : {"DELETE", "TRUNCATE", "PERSIST", "WAL"}) {
    // A new file for each mode, since WAL mode is recorded in the database file and would carry
    // over to the next run.
    const std::string path = lib.makeBaselineFile(L"journal" + std::to_wstring(++serial));
    Raw raw(path, mode);
    auto start = Clock::now();
    rawScan(raw, n);
    const double scanS = seconds(start);
    start = Clock::now();
    rawTransfer(raw, 0);
    const double transferS = seconds(start);
    start = Clock::now();
    // Single commits, where the journal modes differ most in work per row. An id above n matches
    // no row, and the update still completes.
    for (int id = 1; id <= kCalls; ++id) {
      sqlite3_stmt* u = raw.stmt("update file_1 set status=?,code=? where id=?");
      sqlite3_bind_int(u, 1, kStoredSuccess);
      sqlite3_bind_int(u, 2, 0);
      sqlite3_bind_int(u, 3, id);
      raw.run(u);
    }
    const double perCallS = seconds(start);
    start = Clock::now();
    constexpr int kReads = 20000;
    for (int i = 0; i < kReads; ++i) {
      sqlite3_stmt* r = raw.stmt("select pid, sName from file_1 where id=?");
      // Cycles through ids 1 to n, so n has to be at least 1. Each read is reset at once and
      // therefore runs as its own read transaction.
      sqlite3_bind_int(r, 1, 1 + i % n);
      if (sqlite3_step(r) != SQLITE_ROW) fail("read");
      sqlite3_reset(r);
    }
    const double readS = seconds(start);
    // Turns totals into rates and microseconds: 0.05 s for the 2000 calls prints percall_us=25.0.
    std::printf(
        "RESULT journal mode=%s scan_rps=%.0f transfer_rps=%.0f percall_us=%.1f read_us=%.2f\n",
        mode, n / scanS, n / transferS, perCallS * 1e6 / kCalls, readS * 1e6 / kReads);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s scan|transfer|report|paths|percall|shutdown|memory|journal [N]\n",
                 argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  // Applies to the workloads that take a size; paths and percall use fixed counts and ignore it.
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  // Each run function makes its own Library, so one process runs one workload. An unknown name
  // returns 2, the same as a missing argument.
  if (what == "scan") runScan(n);
  else if (what == "transfer") runTransfer(n);
  else if (what == "report") runReport(n);
  else if (what == "paths") runPaths();
  else if (what == "percall") runPerCall();
  else if (what == "shutdown") runShutdown(n);
  else if (what == "memory") runMemory(n);
  else if (what == "journal") runJournal(n);
  else return 2;
  return 0;
}
