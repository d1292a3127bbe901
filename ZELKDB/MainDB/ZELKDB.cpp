/*
 * Opens the main database file, attaches its tables, adds columns that older files lack, and
 * serves merge cloud, task, cloud and user queries over one connection. open() has to succeed
 * before the queries can work: they obtain the raw SQLite pointer through handle(), which gives
 * null without a connection. Merge clouds are rows of group_clouds whose member list is stored as
 * JSON text; the wide calls convert to and from UTF-8 and share their helpers with the narrow
 * ones. One process-wide object is handed out through GetZelkdbObj.
 */
#include "ZELKDB/MainDB/ZELKDB.h"

#include <sqlite3.h>

#include <json/json.h>

#include <exception>
#include <string_view>

#include "ZELKDB/common/JsonText.h"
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
#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/Statement.h"

namespace zelkdb {

namespace {

// kFailed stands for a missing connection or a statement that could not be prepared, bound or run.
// A row lookup that ran but found nothing answers with a code of its own, so callers can tell the
// two apart.
constexpr int kFailed = static_cast<int>(kCodeStatementFailed);
constexpr int kOk = 0;

constexpr const char* kGroupClouds = "group_clouds";

// Run as UTF-16 text, exactly as older versions created the table (the two
// blanks before "integer" included), so that schema texts stay comparable.
constexpr std::u16string_view kCreateGroupClouds =
    u"create table if not exists 'group_clouds' (group_cloud_id TEXT, group_cloud_name TEXT, "
    u"cloudids TEXT, other TEXT, update_time  integer)";

// The compare is case-sensitive, but a table stored as Group_Clouds does no harm: the create text
// says "if not exists" and SQLite matches table names without regard to case, so the create then
// does nothing.
constexpr const char* kTableExistsSql =
    "select name from sqlite_master where type = 'table' and name = ?";
// SQLite table names are case-insensitive; the stored spelling is returned.
constexpr const char* kTableNamedSql =
    "select name from sqlite_master where type = 'table' and name = ? collate nocase";

// Statement texts of the merge cloud operations, UTF-8 and UTF-16 forms.
#define ZELK_SQL_PAIR(name, text)            \
  constexpr std::string_view name = text;    \
  constexpr std::u16string_view name##W = u"" text

// Each use defines two constants from one text, here kSelectMergeCloud and kSelectMergeCloudW; the
// leading u"" turns the whole run of adjacent literals into UTF-16. readMergeCloud relies on this
// column order for its indexes 0 to 3.
ZELK_SQL_PAIR(kSelectMergeCloud,
              "select group_cloud_id, group_cloud_name, cloudids, update_time from group_clouds "
              "where group_cloud_id = ?");
// Selects no update_time, so readMergeClouds fills in 0.
ZELK_SQL_PAIR(kSelectMergeClouds,
              "select group_cloud_id, group_cloud_name, cloudids from group_clouds");
ZELK_SQL_PAIR(kUpdateMergeCloud,
              "update group_clouds set group_cloud_name = ?, cloudids = ? where group_cloud_id = ?");
ZELK_SQL_PAIR(kInsertMergeCloud,
              "insert into group_clouds (group_cloud_id, group_cloud_name, cloudids, other, "
              "update_time) values (?, ?, ?, ?, ?)");
ZELK_SQL_PAIR(kUpdateMergeCloudTime,
              "update group_clouds set update_time = ? where group_cloud_id = ?");
ZELK_SQL_PAIR(kDeleteMergeCloud, "delete from group_clouds where group_cloud_id = ?");

#undef ZELK_SQL_PAIR

constexpr const char* kSelectCloudDest =
    "select destid, destpath from native_clouds where clouduid = ?";
constexpr const char* kSelectBackupVersion =
    "select bversion, progress from tasks where uid = ?";
constexpr const char* kSelectRestoreVersion =
    "select rversion, progress from tasks where uid = ?";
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

// UTF-8 to UTF-16 for statement texts prepared in their wide form.
std::u16string toUtf16(std::string_view utf8) {
  std::wstring wide;
  (void)toWideWin(utf8, &wide);  // an empty result is a valid (empty) text
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t unit : wide) {
    const auto cp = static_cast<std::uint32_t>(unit);
    // Where wchar_t is 16 bits, as on Windows, the units are UTF-16 already and pass through,
    // surrogate pairs included. The other branches serve a 32-bit wchar_t.
    if constexpr (sizeof(wchar_t) == 2) {
      out.push_back(static_cast<char16_t>(cp));
    } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // For U+1F600, v is 0xF600: its upper bits give 0x3D and the unit 0xD83D, its lower ten bits
      // give 0x200 and the unit 0xDE00.
      const std::uint32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // A lone surrogate or a value above 0x10FFFF has no UTF-16 form, so U+FFFD takes its place.
      out.push_back(u'\xFFFD');
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::wstring wideText(std::string_view utf8) {
  std::wstring out;
  (void)toWideWin(utf8, &out);  // bad bytes read as U+FFFD; empty stays empty
  return out;
}

bool prepareStatement(Statement& st, sqlite3* db, std::string_view sql,
                      std::u16string_view sqlW, bool wide) {
  // Refusing a null database here lets callers pass handle() straight in without a test of their
  // own.
  if (db == nullptr) return false;
  const int rc = wide ? st.prepare16(db, sqlW) : st.prepare(db, sql);
  return rc == SQLITE_OK && st.valid();
}

// Runs a statement that returns no rows: kOk when it ran to completion.
int runWrite(Statement& st, const SqlValues& values) {
  if (!st.bindAll(values)) return kFailed;
  return st.run() ? kOk : kFailed;
}

template <typename T>
std::unique_ptr<T> attachTable(DbConnection* connection) {
  // The table is handed over only once it is attached; on failure the object is freed and the
  // caller's member ends up null.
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
  // Columns are handled one after the other, so a failure at destpath can leave destid already
  // added; a later open finds it present and goes on from there.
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

// Takes no lock, because open() and close() call it while they hold openMutex_, a std::mutex that
// one thread cannot lock twice. Resetting a null pointer does nothing, so a partly opened set or a
// second call is fine.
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
  // An object that is already open answers true without looking at mainDbPath; switching files
  // takes a close() first.
  if (opened_) return true;
  closeAll();
  path_ = mainDbPath;
  // Taken before the first create, which may make the file or move it away. The second try needs
  // both facts: a file was there and is now gone. If it is still in place after the failure, or
  // was not there before, there is no second try.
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
  // False here means no raw handle or trouble with group_clouds; a main table that fails to attach
  // still counts as an open database.
  if (!openTableSet()) {
    ZELK_LOG_ERROR("[ZELK_DB]cannot check or create group_clouds");
    closeAll();
    path_.clear();
    return false;
  }
  opened_ = true;
  return true;
}

// Order matters, since each early return leaves everything after it undone. If nativeUsers_ fails
// to attach, for example, nativeClouds_ and the later tables stay null and the group_clouds step
// at the end does not run either, yet the result is true.
bool ZELKDB::openTableSet() {
  DbConnection* connection = connection_.get();
  sqlite3* db = connection->rawHandle();
  if (db == nullptr) return false;

  // A failed table ends the sequence with success: the tables so far stay
  // usable, the rest stay null and the operations that need them fail.
  tasks_ = attachTable<TasksTable>(connection);
  migrateTasks(db);
  if (!tasks_) return true;

  nativeTasks_ = attachTable<NativeTasksTable>(connection);
  if (!nativeTasks_) return true;

  nativeUsers_ = attachTable<NativeUsersTable>(connection);
  (void)addColumnIfMissing(db, NativeUsersTable::kTableName, "subinfo", "text");
  if (!nativeUsers_) return true;

  nativeClouds_ = attachTable<NativeCloudsTable>(connection);
  if (!nativeClouds_) return true;
  // A failure here keeps nativeClouds_ attached, while the tables below stay null.
  if (migrateNativeClouds(db) != kCodeOk) return true;

  nativeConfig_ = attachTable<NativeConfigTable>(connection);
  if (!nativeConfig_) return true;
  tasksCreatedNative_ = attachTable<TasksCreatedNativeTable>(connection);
  if (!tasksCreatedNative_) return true;
  taskUpdataTime_ = attachTable<Tasks_ReviseTimeTable>(connection);
  if (!taskUpdataTime_) return true;
  tasksSrcDest_ = attachTable<TasksSrcDestTable>(connection);
  if (!tasksSrcDest_) return true;

  // A check that fails counts as success in addColumnIfMissing, so only a failed addition stops
  // the sequence here.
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
    Statement check;
    if (check.prepare(db, kTableExistsSql) != SQLITE_OK || !check.valid()) return false;
    if (!check.bindAll({sqlText(kGroupClouds)})) return false;
    exists = check.step();
    // step() gives false both for no row and for an error; without succeeded() a failed lookup
    // would pass for a missing table.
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

// Asks the connection to open on each call, and gives null when there is no connection or that
// fails. The pointer belongs to the connection, so it must not be kept past closeAll().
sqlite3* ZELKDB::handle() {
  if (!connection_) return nullptr;
  if (!connection_->open()) return nullptr;
  return connection_->rawHandle();
}

// ---- member text ---------------------------------------------------------------

std::string ZELKDB::membersToText(const std::vector<MergeCloudItem>& members) {
  Json::Value root;  // null: the stored form of an empty list
  if (!members.empty()) {
    root = Json::Value(Json::arrayValue);
    for (const MergeCloudItem& member : members) {
      Json::Value item(Json::objectValue);
      item["cloudId"] = member.cloudId;
      item["isExistData"] = member.isExistData;
      root.append(item);
    }
  }
  // A single member "c1" with data becomes [{"cloudId":"c1","isExistData":true}], while an empty
  // list is written as null. membersFromText turns both back into the same list, since a root that
  // is no array yields no members.
  Json::FastWriter writer;
  return writer.write(root);
}

std::vector<MergeCloudItem> ZELKDB::membersFromText(const std::string& text) {
  std::vector<MergeCloudItem> members;
  // The column may have been written by another program: any JSON is read,
  // and whatever is not an array of objects is skipped rather than trusted.
  try {
    Json::Value root;
    if (!parseJsonText(text, &root)) return members;
    if (!root.isArray()) return members;
    for (const Json::Value& element : root) {
      if (!element.isObject()) continue;
      MergeCloudItem member{};
      // A missing key reads as a null value, and as element is const nothing is inserted. Null
      // converts to false and to empty text, so {} yields a member with an empty id, and a numeric
      // id such as 12 becomes "12".
      const Json::Value& flag = element["isExistData"];
      member.isExistData = flag.isConvertibleTo(Json::booleanValue) ? flag.asBool() : false;
      const Json::Value& id = element["cloudId"];
      if (id.isConvertibleTo(Json::stringValue)) member.cloudId = id.asString();
      members.push_back(std::move(member));
    }
  } catch (const std::exception&) {
    // An exception also drops the members read before it, so a half-read list is not returned.
    members.clear();
  }
  return members;
}

namespace {

// Reads the first merge cloud of `id`; `noRowCode` when there is none.
int readMergeCloud(sqlite3* db, const std::string& id, bool wide, int noRowCode,
                   MergeCloudInfo* out) {
  Statement st;
  if (!prepareStatement(st, db, kSelectMergeCloud, kSelectMergeCloudW, wide)) return kFailed;
  if (!st.bindAll({sqlText(id)})) return kFailed;
  // No row gives noRowCode, which the wide and narrow callers set differently; out is untouched
  // until a row has been found.
  if (!st.step()) return st.succeeded() ? noRowCode : kFailed;
  out->group_cloud_id = st.string(0);
  out->group_cloud_name = st.string(1);
  out->members = ZELKDB::membersFromText(st.string(2));
  out->update_time = st.int64(3);
  return kOk;
}

// Appends every merge cloud with update_time 0. Rows read before a failing
// step are kept: the select was prepared, which is what the result reports.
int readMergeClouds(sqlite3* db, bool wide, std::vector<MergeCloudInfo>* out) {
  Statement st;
  if (!prepareStatement(st, db, kSelectMergeClouds, kSelectMergeCloudsW, wide)) return kFailed;
  while (st.step()) {
    MergeCloudInfo info{};
    info.update_time = 0;
    info.group_cloud_id = st.string(0);
    info.group_cloud_name = st.string(1);
    info.members = ZELKDB::membersFromText(st.string(2));
    out->push_back(std::move(info));
  }
  return kOk;
}

// Copies field by field, because the wide and narrow records are separate types; only the name and
// the ids need converting.
MergeCloudInfoW toWideInfo(const MergeCloudInfo& info) {
  MergeCloudInfoW wide{};
  wide.update_time = info.update_time;
  wide.group_cloud_name = wideText(info.group_cloud_name);
  wide.group_cloud_id = wideText(info.group_cloud_id);
  for (const MergeCloudItem& member : info.members) {
    MergeCloudItemW item{};
    item.isExistData = member.isExistData;
    item.cloudId = wideText(member.cloudId);
    wide.members.push_back(std::move(item));
  }
  return wide;
}

}  // namespace

// ---- merge clouds ----------------------------------------------------------------

int ZELKDB::writeMergeCloud(const std::string& id, const std::string& name,
                            const std::vector<MergeCloudItem>& members, std::int64_t updateTime,
                            bool wide) {
  // Looks the id up first and then updates or inserts, because the two cases write different
  // columns: an insert also stores updateTime and an empty text for the other column.
  sqlite3* db = handle();
  bool exists = false;
  {
    Statement select;
    if (!prepareStatement(select, db, kSelectMergeCloud, kSelectMergeCloudW, wide)) {
      return kFailed;
    }
    if (!select.bindAll({sqlText(id)})) return kFailed;
    exists = select.step();
    // group_cloud_id has no unique constraint in the create text, so a failed lookup taken for "no
    // row" could insert a second row for the same id.
    if (!exists && !select.succeeded()) return kFailed;
  }
  const std::string memberText = membersToText(members);
  Statement write;
  if (exists) {
    // The change time is the client's and is written only on its own.
    if (!prepareStatement(write, db, kUpdateMergeCloud, kUpdateMergeCloudW, wide)) {
      return kFailed;
    }
    return runWrite(write, {sqlText(name), sqlText(memberText), sqlText(id)});
  }
  if (!prepareStatement(write, db, kInsertMergeCloud, kInsertMergeCloudW, wide)) return kFailed;
  static const std::string kEmptyOther;
  return runWrite(write, {sqlText(id), sqlText(name), sqlText(memberText), sqlText(kEmptyOther),
                          sqlInt(updateTime)});
}

int ZELKDB::getMergeCloudW(const std::wstring& id, MergeCloudInfoW& info) {
  MergeCloudInfo narrow{};
  const int code = readMergeCloud(handle(), toUtf8(id), true, kCodeNoMergeCloudW, &narrow);
  // info changes only on success; the code from readMergeCloud passes through as it is.
  if (code == kOk) info = toWideInfo(narrow);
  return code;
}

// The row is named by the id argument; the group_cloud_id inside info is not looked at, here or in
// setMergeCloud.
int ZELKDB::setMergeCloudW(const std::wstring& id, const MergeCloudInfoW& info) {
  std::vector<MergeCloudItem> members;
  members.reserve(info.members.size());
  for (const MergeCloudItemW& member : info.members) {
    MergeCloudItem item{};
    item.isExistData = member.isExistData;
    item.cloudId = toUtf8(member.cloudId);
    members.push_back(std::move(item));
  }
  return writeMergeCloud(toUtf8(id), toUtf8(info.group_cloud_name), members, info.update_time,
                         true);
}

int ZELKDB::setMergeCloudChangeTimeW(const std::wstring& id, const std::int64_t& updateTime) {
  Statement st;
  if (!prepareStatement(st, handle(), kUpdateMergeCloudTime, kUpdateMergeCloudTimeW, true)) {
    return kFailed;
  }
  const std::string key = toUtf8(id);
  // An id with no row still gives kOk, since in SQLite an update that matches nothing is a
  // success. The same holds for the deletes by id below.
  return runWrite(st, {sqlInt(updateTime), sqlText(key)});
}

int ZELKDB::getMergeCloudsW(std::vector<MergeCloudInfoW>& clouds) {
  std::vector<MergeCloudInfo> narrow;
  const int code = readMergeClouds(handle(), true, &narrow);
  // Appends to clouds without clearing it, so a caller that reuses a vector keeps the old entries
  // in front.
  for (const MergeCloudInfo& info : narrow) clouds.push_back(toWideInfo(info));
  return code;
}

int ZELKDB::clearNamedTable(const std::string& tableName, bool wide) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  // The name comes from the caller: accept only the name of an existing table
  // (in any letter case, as SQLite does), and put the table's stored name, as
  // a quoted identifier, into the statement text.
  std::string storedName;
  {
    Statement check;
    if (check.prepare(db, kTableNamedSql) != SQLITE_OK || !check.valid()) return kFailed;
    if (!check.bindAll({sqlText(tableName)})) return kFailed;
    if (!check.step()) return kFailed;  // no such table, or the check failed
    storedName = check.string(0);
  }
  // A table name cannot be bound as a parameter, so it goes into the text with each quote doubled:
  // a table named a"b gives delete from "a""b".
  const std::string sql = "delete from \"" + replaceAll(storedName, "\"", "\"\"") + "\"";
  Statement del;
  const int rc = wide ? del.prepare16(db, toUtf16(sql)) : del.prepare(db, sql);
  if (rc != SQLITE_OK || !del.valid()) return kFailed;
  return del.run() ? kOk : kFailed;
}

int ZELKDB::clearTableW(std::wstring tableName) { return clearNamedTable(toUtf8(tableName), true); }

// Goes through the same name check, so it answers kFailed when the file has no group_clouds table.
int ZELKDB::clearMergeCloudsW() { return clearTableW(L"group_clouds"); }

int ZELKDB::delMergeCloudW(std::wstring id) {
  Statement st;
  if (!prepareStatement(st, handle(), kDeleteMergeCloud, kDeleteMergeCloudW, true)) {
    return kFailed;
  }
  const std::string key = toUtf8(id);
  return runWrite(st, {sqlText(key)});
}

int ZELKDB::getMergeCloud(const std::string& id, MergeCloudInfo& info) {
  MergeCloudInfo read{};
  const int code = readMergeCloud(handle(), id, false, kCodeNoMergeCloud, &read);
  if (code == kOk) info = std::move(read);
  return code;
}

int ZELKDB::setMergeCloud(const std::string& id, const MergeCloudInfo& info) {
  return writeMergeCloud(id, info.group_cloud_name, info.members, info.update_time, false);
}

int ZELKDB::getMergeClouds(std::vector<MergeCloudInfo>& clouds) {
  return readMergeClouds(handle(), false, &clouds);
}

int ZELKDB::clearTable(std::string tableName) { return clearNamedTable(tableName, false); }

int ZELKDB::clearMergeClouds() { return clearMergeCloudsW(); }

int ZELKDB::delMergeCloud(std::string id) {
  Statement st;
  if (!prepareStatement(st, handle(), kDeleteMergeCloud, kDeleteMergeCloudW, false)) {
    return kFailed;
  }
  return runWrite(st, {sqlText(id)});
}

int ZELKDB::getMergeCloudIdsOfCloud(std::string cloudId, std::vector<std::string>& ids) {
  std::vector<MergeCloudInfo> clouds;
  (void)getMergeClouds(clouds);  // a failed read simply finds nothing
  for (const MergeCloudInfo& cloud : clouds) {
    for (const MergeCloudItem& member : cloud.members) {
      // ids gets one entry per matching member, not per merge cloud: if g1 lists the cloud twice,
      // g1 is pushed twice. removeCloudFromMergeClouds depends on that.
      if (member.cloudId == cloudId) ids.push_back(cloud.group_cloud_id);
    }
  }
  return kOk;
}

int ZELKDB::removeCloudFromMergeClouds(std::string cloudId) {
  std::vector<std::string> ids;
  (void)getMergeCloudIdsOfCloud(cloudId, ids);
  // An id listed twice comes twice, so a cloud listed twice loses both entries.
  for (const std::string& id : ids) {
    // Each pass reads the row afresh, so the second pass for the same id sees the list that the
    // first one wrote and removes the next match.
    MergeCloudInfo cloud{};
    if (getMergeCloud(id, cloud) != kOk) continue;
    for (auto it = cloud.members.begin(); it != cloud.members.end(); ++it) {
      if (it->cloudId == cloudId) {
        // erase() invalidates the iterator, so the loop has to stop at once; a further match is
        // left to the next pass.
        cloud.members.erase(it);
        break;
      }
    }
    // Best effort per merge cloud: one failed write must not stop the others.
    (void)setMergeCloud(id, cloud);
  }
  // The result is kOk even when nothing matched or a write failed.
  return kOk;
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
  // A NULL column leaves its output as the caller set it, so callers should start from known
  // values.
  if (!st.isNull(0)) destId = st.string(0);
  if (!st.isNull(1)) destPath = st.string(1);
  return kOk;
}

int ZELKDB::getTaskVersionAndErrCode(const std::string& taskUid, int taskType, int& version,
                                     int& errNumber) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  // Types 1 and 4 use bversion, every other value uses rversion. setTaskVersion makes the same
  // choice, and the two must agree, or a version would be read from a column it was not written
  // to.
  const bool backup = taskType == 1 || taskType == 4;
  Statement st;
  if (st.prepare(db, backup ? kSelectBackupVersion : kSelectRestoreVersion) != SQLITE_OK ||
      !st.valid()) {
    return kFailed;
  }
  if (!st.bindAll({sqlText(taskUid)})) return kFailed;
  if (!st.step()) return st.succeeded() ? kCodeNoTaskVersion : kFailed;
  version = st.int32(0);
  if (st.isNull(1)) {
    errNumber = -1;
    return kOk;
  }
  const std::string progress = st.string(1);
  // For progress "50[12]", open is 2 and close is 5, so substr(3, 2) yields "12" for the number.
  // The first '[' is paired with the last ']'. NULL, or text without brackets in that order, gives
  // -1, and the call still returns kOk.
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
  // The type column is rewritten along with the version, so taskType both picks the version column
  // and becomes the row's stored type.
  return runWrite(st, {sqlInt(version), sqlInt(taskType), sqlText(taskUid)});
}

int ZELKDB::setTaskLastFileCount(const std::string& taskUid, std::int64_t lastFileCount,
                                 std::int64_t lastFileTotalCount, std::int64_t lastFileSize,
                                 std::int64_t lastFileTotalSize) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kUpdateLastFileCount) != SQLITE_OK) return kFailed;
  // Values follow the order in kUpdateLastFileCount: counts before sizes, uid last.
  // getTaskLastFileCount reads the four columns back in the same order.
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
  // An empty value leaves subInfo as the caller passed it, and the result is still kOk.
  if (!value.empty()) subInfo.assign(value);
  return kOk;
}

// Changes an existing account row and does not add one; an account without a row still gives kOk.
int ZELKDB::setUserSubInfo(const std::string& account, const std::string& subInfo) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  Statement st;
  if (st.prepare(db, kUpdateSubInfo) != SQLITE_OK) return kFailed;
  return runWrite(st, {sqlText(subInfo), sqlText(account)});
}

ZELKDB& mainDbObject() {
  // A function-local static is built on the first call, once even when threads race, and destroyed
  // at exit, where the destructor closes the database.
  static ZELKDB object;
  return object;
}

}  // namespace zelkdb

// Each call returns the same pointer to that static object, so the caller must not delete it.
extern "C" ZELKDB_EXPORT IZelkDB* GetZelkdbObj() { return &zelkdb::mainDbObject(); }
