/*
 * Takes the main database from a file path to a set of attached table objects, then reads and
 * writes some of its tables with direct SQL. open() makes the connection and hands over to
 * openTableSet(), which attaches the tables one by one and adds columns that older files lack; a
 * false result tears everything down again. The later operations fetch the SQLite handle through
 * handle(), prepare a statement, bind values and step it, so they depend on the connection and not
 * on the table objects. openMutex_ covers open() and close(), but not those operations.
 */
#include "ZELKDB/MainDB/ZELKDB.h"

#include <sqlite3.h>

#include <string_view>

#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/MainDB/NativeCloudsTable.h"
#include "ZELKDB/MainDB/NativeConfigTable.h"
#include "ZELKDB/MainDB/NativeTasksTable.h"
#include "ZELKDB/MainDB/NativeUsersTable.h"
#include "ZELKDB/MainDB/RestoreParmsTable.h"
#include "ZELKDB/MainDB/SettingTable.h"
#include "ZELKDB/MainDB/TasksCreatedNativeTable.h"
#include "ZELKDB/MainDB/TasksSrcDestTable.h"
#include "ZELKDB/MainDB/TasksTable.h"
#include "ZELKDB/MainDB/Tasks_ReviseTimeTable.h"
#include "ZELKDB/MainDB/ZELKDBStatements.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/Statement.h"

namespace zelkdb {

namespace {

using main_db::kFailed;
using main_db::kOk;
using main_db::runWrite;

// Used both as a bound value in the existence check and as the table name for the added column, so
// it must match the name spelled out in kCreateGroupClouds.
constexpr const char* kGroupClouds = "group_clouds";

// Run as UTF-16 text, exactly as older versions created the table (the two
// blanks before "integer" included), so that schema texts stay comparable.
constexpr std::u16string_view kCreateGroupClouds =
    u"create table if not exists 'group_clouds' (group_cloud_id TEXT, group_cloud_name TEXT, "
    u"cloudids TEXT, other TEXT, update_time  integer)";

// The name is compared as a value here, so upper and lower case count, unlike in SQLite's own
// lookup of table names.
constexpr const char* kTableExistsSql =
    "select name from sqlite_master where type = 'table' and name = ?";

// The readers fetch result columns by position, so the order in this and the following select
// lists is part of their contract.
constexpr const char* kSelectCloudDest =
    "select destid, destpath from native_clouds where clouduid = ?";
constexpr const char* kSelectBackupVersion =
    "select bversion, progress from tasks where uid = ?";
constexpr const char* kSelectRestoreVersion =
    "select rversion, progress from tasks where uid = ?";
// Both version updates also overwrite the row's type with the task type that the caller passes.
constexpr const char* kUpdateBackupVersion = "update tasks set bversion = ?, type = ? where uid = ?";
constexpr const char* kUpdateRestoreVersion =
    "update tasks set rversion = ?, type = ? where uid = ?";
constexpr const char* kUpdateLastFileCount =
    "update tasks set lastfilecount = ?, lastfiletotalcount = ?, lastfilesize = ?, "
    "lastfiletotalsize = ? where uid = ?";
constexpr const char* kSelectLastFileCount =
    "select lastfilecount, lastfiletotalcount, lastfilesize, lastfiletotalsize from tasks "
    "where uid = ?";
constexpr const char* kSelectSubInfo = "select subinfo from native_users where account = ?";
constexpr const char* kUpdateSubInfo = "update native_users set subinfo = ? where account = ?";

// Null when attaching fails; the new table object is then freed on return. The table gets a plain
// pointer, so ownership of the connection stays with ZELKDB.
template <typename T>
std::unique_ptr<T> attachTable(DbConnection* connection) {
  auto table = std::make_unique<T>();
  if (!table->attach(T::kTableName, connection)) return nullptr;
  return table;
}

// Adds `column` with `type` when the check says it is missing. A failed
// check skips the addition (kOk); otherwise the addition's code.
std::uint32_t addColumnIfMissing(sqlite3* db, const char* table, const char* column,
                                 const char* type) {
  bool exists = false;
  if (columnExists(db, table, column, &exists) != kCodeOk) return kCodeOk;
  // A column that is already there counts as success, which lets the migrations run at every open.
  if (exists) return kCodeOk;
  return addColumn(db, table, column, type);
}

// The counters, the encryption text and the command record were added to the
// tasks table over time; files of older versions get them here.
void migrateTasks(sqlite3* db) {
  struct Column {
    const char* name;
    const char* type;
  };
  // SQLite derives a column's affinity from its type text. "long long(0)" contains none of the
  // keywords it looks for and so gets NUMERIC, which still stores whole numbers as integers.
  static constexpr Column kColumns[] = {
      {"lastfilecount", "long long(0)"}, {"lastfiletotalcount", "long long(0)"},
      {"lastfilesize", "long long(0)"},  {"lastfiletotalsize", "long long(0)"},
      {"encrypt", "long long(0)"},       {"cmdsize", "integer"},
      {"cmd", "blob"},
  };
  for (const Column& column : kColumns) {
    // A failed addition leaves the column missing; only its users fail.
    (void)addColumnIfMissing(db, TasksTable::kTableName, column.name, column.type);
  }
}

// A failed check or addition is returned: older files without the data
// folder columns cannot serve the later tables' exports reliably.
std::uint32_t migrateNativeClouds(sqlite3* db) {
  // The first failure ends the loop: when destid cannot be added, destpath is not tried.
  for (const char* column : {"destid", "destpath"}) {
    bool exists = false;
    const std::uint32_t check = columnExists(db, NativeCloudsTable::kTableName, column, &exists);
    if (check != kCodeOk) return check;
    if (!exists) {
      const std::uint32_t added = addColumn(db, NativeCloudsTable::kTableName, column, "text");
      if (added != kCodeOk) return added;
    }
  }
  return kCodeOk;
}

}  // namespace

ZELKDB::ZELKDB() = default;

ZELKDB::~ZELKDB() { closeAll(); }

// Works on a partly built object too, since resetting an empty pointer does nothing. It takes no
// lock itself: open() and close() call it with openMutex_ held. path_ is left to the callers.
void ZELKDB::closeAll() {
  // Tables first: they use the connection, which compacts and closes last.
  tasks_.reset();
  nativeTasks_.reset();
  nativeUsers_.reset();
  nativeClouds_.reset();
  nativeConfig_.reset();
  tasksCreatedNative_.reset();
  taskUpdataTime_.reset();
  tasksSrcDest_.reset();
  backupSetting_.reset();
  restoreParams_.reset();
  connection_.reset();
  opened_ = false;
}

void ZELKDB::close() {
  std::lock_guard<std::mutex> guard(openMutex_);
  closeAll();
  path_.clear();
}

bool ZELKDB::open(const std::string& mainDbPath) {
  std::lock_guard<std::mutex> guard(openMutex_);
  // An open object keeps its file: a different path passed here is ignored until close() has run.
  if (opened_) return true;
  closeAll();
  path_ = mainDbPath;
  // Read before create(), because the retry below needs to know whether a file disappeared during
  // the attempt. If the file existed and is still there after the failure, there is no second try.
  const bool existed = isFile(mainDbPath);
  connection_ = DbConnection::create(mainDbPath);
  // A damaged file is moved aside by the failed open; trying once more starts
  // a fresh file, so that start-up does not fail on it (a failed start would
  // make the next export start the library on the default folder instead).
  if (!connection_ && existed && !isFile(mainDbPath)) {
    connection_ = DbConnection::create(mainDbPath);
  }
  if (!connection_) {
    ZELK_LOG_ERROR("[ZELK_DB]cannot open the main database");
    path_.clear();
    return false;
  }
  if (!openTableSet()) {
    ZELK_LOG_ERROR("[ZELK_DB]cannot check or create group_clouds");
    closeAll();
    path_.clear();
    return false;
  }
  // Set last, so isOpen() does not report true while the tables are still being attached.
  opened_ = true;
  return true;
}

// An early "return true" skips everything below it, group_clouds included. For example, if
// nativeConfig_ fails, tasks_ to nativeClouds_ stay usable and the other five tables after
// nativeConfig_ stay null with it.
bool ZELKDB::openTableSet() {
  DbConnection* connection = connection_.get();
  sqlite3* db = connection->rawHandle();
  if (db == nullptr) return false;

  // A failed table ends the sequence with success: the tables so far stay
  // usable, the rest stay null and the operations that need them fail.
  tasks_ = attachTable<TasksTable>(connection);
  // Uses the handle and not the table object, and ignores its own failures, so it can run before
  // the null test.
  migrateTasks(db);
  if (!tasks_) return true;

  nativeTasks_ = attachTable<NativeTasksTable>(connection);
  if (!nativeTasks_) return true;

  nativeUsers_ = attachTable<NativeUsersTable>(connection);
  (void)addColumnIfMissing(db, NativeUsersTable::kTableName, "subinfo", "text");
  if (!nativeUsers_) return true;

  nativeClouds_ = attachTable<NativeCloudsTable>(connection);
  if (!nativeClouds_) return true;
  // On failure nativeClouds_ itself stays attached; only the later tables are left out.
  if (migrateNativeClouds(db) != kCodeOk) return true;

  nativeConfig_ = attachTable<NativeConfigTable>(connection);
  if (!nativeConfig_) return true;
  tasksCreatedNative_ = attachTable<TasksCreatedNativeTable>(connection);
  if (!tasksCreatedNative_) return true;
  taskUpdataTime_ = attachTable<Tasks_ReviseTimeTable>(connection);
  if (!taskUpdataTime_) return true;
  tasksSrcDest_ = attachTable<TasksSrcDestTable>(connection);
  if (!tasksSrcDest_) return true;

  // Only a failed addition stops the sequence here; a failed column check comes back as kCodeOk
  // and lets it go on.
  if (addColumnIfMissing(db, TasksSrcDestTable::kTableName, "isdestgroup", "blob(0)") !=
      kCodeOk) {
    return true;
  }

  backupSetting_ = attachTable<SettingTable>(connection);
  if (!backupSetting_) return true;
  restoreParams_ = attachTable<RestoreParmsTable>(connection);
  if (!restoreParams_) return true;

  bool exists = false;
  {
    // The block ends the life of the check statement before the table is created or altered.
    Statement check;
    if (check.prepare(db, kTableExistsSql) != SQLITE_OK || !check.valid()) return false;
    if (!check.bindAll({sqlText(kGroupClouds)})) return false;
    exists = check.step();
    // step() gives false both for "no row" and for an error; succeeded() tells them apart. Only a
    // proven absence leads to the create statement. The reads further down use the same pair of
    // calls.
    if (!exists && !check.succeeded()) return false;
  }
  if (!exists) {
    Statement create;
    if (create.prepare16(db, kCreateGroupClouds) != SQLITE_OK || !create.run()) return false;
  }
  // Files made before merge clouds had a change time.
  (void)addColumnIfMissing(db, kGroupClouds, "update_time", "integer(0)");
  return true;
}

// Null before open() and after close(), when connection_ is empty, or when the connection does not
// open. The operations below turn null into kFailed.
sqlite3* ZELKDB::handle() {
  if (!connection_) return nullptr;
  if (!connection_->open()) return nullptr;
  return connection_->rawHandle();
}

// ---- other main tables -------------------------------------------------------------

int ZELKDB::getCloudDestInfo(const std::string& cloudUid, std::string& destId,
                             std::string& destPath) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kSelectCloudDest) != SQLITE_OK || !st.valid()) return kFailed;
  if (!st.bindAll({sqlText(cloudUid)})) return kFailed;
  if (!st.step()) return st.succeeded() ? kCodeNoCloudDest : kFailed;
  // A NULL column leaves the caller's string as it was, while the call still returns kOk.
  if (!st.isNull(0)) destId = st.string(0);
  if (!st.isNull(1)) destPath = st.string(1);
  return kOk;
}

int ZELKDB::getTaskVersionAndErrCode(const std::string& taskUid, int taskType, int& version,
                                     int& errNumber) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  // Types 1 and 4 use bversion, every other value rversion. setTaskVersion() must keep the same
  // test, or a version would be written to one column and read from the other.
  const bool backup = taskType == 1 || taskType == 4;
  Statement st;
  if (st.prepare(db, backup ? kSelectBackupVersion : kSelectRestoreVersion) != SQLITE_OK ||
      !st.valid()) {
    return kFailed;
  }
  if (!st.bindAll({sqlText(taskUid)})) return kFailed;
  if (!st.step()) return st.succeeded() ? kCodeNoTaskVersion : kFailed;
  version = st.int32(0);
  // A row without progress text is still a success: the version is valid and errNumber is -1.
  if (st.isNull(1)) {
    errNumber = -1;
    return kOk;
  }
  const std::string progress = st.string(1);
  // Takes the text between the first '[' and the last ']'. For "ab[12]c" open is 2 and close is 5,
  // so substr(3, 2) passes "12" on. A missing bracket, or a ']' that only comes before the '[',
  // gives -1.
  const std::size_t open = progress.find('[');
  const std::size_t close = progress.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open) {
    errNumber = -1;
  } else {
    errNumber = lenientToInt32(progress.substr(open + 1, close - open - 1).c_str());
  }
  return kOk;
}

int ZELKDB::setTaskVersion(const std::string& taskUid, int taskType, int version) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  const bool backup = taskType == 1 || taskType == 4;
  Statement st;
  if (st.prepare(db, backup ? kUpdateBackupVersion : kUpdateRestoreVersion) != SQLITE_OK) {
    return kFailed;
  }
  // An update that matches no row also runs to completion, so an unknown taskUid still gives kOk.
  return runWrite(st, {sqlInt(version), sqlInt(taskType), sqlText(taskUid)});
}

int ZELKDB::setTaskLastFileCount(const std::string& taskUid, std::int64_t lastFileCount,
                                 std::int64_t lastFileTotalCount, std::int64_t lastFileSize,
                                 std::int64_t lastFileTotalSize) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kUpdateLastFileCount) != SQLITE_OK) return kFailed;
  // The values must follow the order of the placeholders. The four counters share one type, so the
  // compiler would not notice a swap.
  return runWrite(st, {sqlInt(lastFileCount), sqlInt(lastFileTotalCount), sqlInt(lastFileSize),
                       sqlInt(lastFileTotalSize), sqlText(taskUid)});
}

int ZELKDB::getTaskLastFileCount(const std::string& taskUid, std::int64_t& lastFileCount,
                                 std::int64_t& lastFileTotalCount, std::int64_t& lastFileSize,
                                 std::int64_t& lastFileTotalSize) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kSelectLastFileCount) != SQLITE_OK || !st.valid()) return kFailed;
  if (!st.bindAll({sqlText(taskUid)})) return kFailed;
  if (!st.step()) return st.succeeded() ? kCodeNoTaskLastFileCount : kFailed;
  // Reached only with a row; on kCodeNoTaskLastFileCount or kFailed the four outputs keep the
  // caller's values.
  lastFileCount = st.int64(0);
  lastFileTotalCount = st.int64(1);
  lastFileSize = st.int64(2);
  lastFileTotalSize = st.int64(3);
  return kOk;
}

int ZELKDB::getUserSubInfo(const std::string& account, std::string& subInfo) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kSelectSubInfo) != SQLITE_OK || !st.valid()) return kFailed;
  if (!st.bindAll({sqlText(account)})) return kFailed;
  if (!st.step()) return st.succeeded() ? kCodeNoUserSubInfo : kFailed;
  const std::string_view value = st.text(0);
  // An empty value leaves subInfo untouched and still returns kOk, so the caller cannot tell it
  // from a stored text equal to what it passed in.
  if (!value.empty()) subInfo.assign(value);
  return kOk;
}

int ZELKDB::setUserSubInfo(const std::string& account, const std::string& subInfo) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kUpdateSubInfo) != SQLITE_OK) return kFailed;
  return runWrite(st, {sqlText(subInfo), sqlText(account)});
}

// The static is built on the first call, which C++ makes safe between threads, and destroyed at
// process exit, where the destructor closes the database.
ZELKDB& mainDbObject() {
  static ZELKDB object;
  return object;
}

}  // namespace zelkdb

// C linkage keeps the exported name unmangled for lookup by name. The caller gets a pointer to the
// static object and must not delete it. This call does not open the database.
extern "C" ZELKDB_EXPORT IZelkDB* GetZelkdbObj() { return &zelkdb::mainDbObject(); }
