/*
 * Keeps one database row per task and gives callers typed reads and writes of it by uid, with
 * values bound as parameters. createTable() has to run first, because it fills sqlTable_, the
 * quoted name that the row statements splice into their SQL. Single-column setters go through
 * updateColumns() and single-column getters through selectRow(), which leaves a cached statement
 * on the found row for the caller to read. Whole-row reads share one column list and one record
 * reader, so the column positions and the record fields have to stay in step. The fixed-size
 * strategy and command records are stored as raw bytes beside a size column, while the restore
 * parameters report result codes instead of bool.
 */
#include "ZELKDB/MainDB/TasksTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb {

namespace {

// Text that only a newly created table gets in full. The uid is the primary key, so a second
// insert of the same uid fails. The columns name, displayname, pcid and hostname are NOT NULL
// without a default, so an insert has to supply all four.
constexpr const char* kCreateColumns =
    "uid varchar(65) not null,"
    "type int default '0',"
    "name varchar(100) not null,"
    "displayname varchar(100) not null,"
    "createtime integer default '0',"
    "lastexectime integer default '0',"
    "laststarttime integer default '0',"
    "lastrestime integer default '0',"
    "lastresexectime integer default '0',"
    "datasize long long default '0',"
    "cloudtype int default '0',"
    "clouduid varchar(260) default '',"
    "location varchar(512) default '',"
    "strategysize int default '0',"
    "strategy blob,"
    "schedulesize int default '0',"
    "schedule blob,"
    "taskPathFromCloud varchar(512) default '',"
    "isvalid int default '1',"
    "isneedretry int default '0',"
    "pcid varchar(100) not null,"
    "hostname varchar(100) not null,"
    "file integer default '0',"
    "bversion integer default '-1',"
    "status integer default '0',"
    "stoptype integer default '0',"
    "udata integer default '0',"
    "enable int default '0',"
    "progress varchar(1024) default '',"
    "isneeddb int default '0',"
    "rversion int default '0',"
    "lastfilecount long long default '0',"
    "lastfiletotalcount long long default '0',"
    "lastfilesize long long default '0',"
    "lastfiletotalsize long long default '0',"
    "encrypt varchar(2048) default '',"
    "cmdsize integer default '0',"
    "cmd blob,"
    "PRIMARY KEY(uid)";

// Positions of kColumnList, which is also the select list of the row
// readers: naming the columns keeps the positions right in files whose older
// columns were appended in another order.
enum Col : int {
  // The order must match kColumnList name for name, since the readers fetch cells by these
  // numbers: kUid is 0, kBVersion is 19, kLastFileTotalSize is 31. A name inserted in only one of
  // the two shifts every later field without any SQL error. kColumnCount has to stay last so that
  // it equals the number of columns.
  kUid, kType, kName, kDisplayName, kCreateTime, kLastExecTime, kLastStartTime, kLastResTime,
  kLastResExecTime, kDataSize, kCloudType, kCloudUid, kLocation, kTaskPathFromCloud, kIsValid,
  kIsNeedRetry, kPcId, kHostName, kFile, kBVersion, kStatus, kStopType, kUData, kEnable,
  kProgress, kEncrypt, kIsNeedDb, kRVersion, kLastFileCount, kLastFileTotalCount, kLastFileSize,
  kLastFileTotalSize, kColumnCount
};

// One mark for each name in kColumnList. SQLite refuses to prepare an insert whose value count
// differs from its column count, so a new column needs a new mark here as well.
constexpr const char* kInsertPlaceholders =
    "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?";

// Column names cannot be bound as SQL parameters, so the time column is spliced into the statement
// text. Going through the enum restricts that text to the five fixed names below.
const char* timeColumn(TasksTable::TaskTime which) {
  switch (which) {
    case TasksTable::TaskTime::kCreate: return "createtime";
    case TasksTable::TaskTime::kLastExec: return "lastexectime";
    case TasksTable::TaskTime::kLastStart: return "laststarttime";
    case TasksTable::TaskTime::kLastRes: return "lastrestime";
    case TasksTable::TaskTime::kLastResExec: return "lastresexectime";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; the caller
  // still gets a valid column name.
  return "createtime";
}

// One reader for the row record. `listForm` reads a NULL bversion as -1, as
// the all-rows list always did; single-row reads give 0.
void readTaskRow(const StatementView& st, bool listForm, _tag_ZELK_TASKLIST_INFO* row) {
  // Cells are fetched as 64-bit values and narrowed, so a stored number beyond the 32-bit range
  // loses its high bits in these fields. Times, sizes and counts are therefore read with int64
  // directly.
  auto i32 = [&](int c) { return static_cast<std::int32_t>(st.int64(c)); };
  row->uid = st.string(kUid);
  row->type = i32(kType);
  row->name = st.string(kName);
  row->displayname = st.string(kDisplayName);
  row->createtime = st.int64(kCreateTime);
  row->lastexectime = st.int64(kLastExecTime);
  row->laststarttime = st.int64(kLastStartTime);
  row->lastrestime = st.int64(kLastResTime);
  row->lastresexectime = st.int64(kLastResExecTime);
  row->datasize = st.int64(kDataSize);
  row->cloudtype = i32(kCloudType);
  row->clouduid = st.string(kCloudUid);
  row->location = st.string(kLocation);
  row->taskPathFromCloud = st.string(kTaskPathFromCloud);
  row->isvalid = i32(kIsValid);
  row->isneedretry = i32(kIsNeedRetry);
  row->pcid = st.string(kPcId);
  row->hostname = st.string(kHostName);
  row->file = st.int64(kFile);
  // The NULL test has to be explicit, because SQLite's integer read turns NULL into 0 and a
  // missing version would look like version 0. A NULL cell gives -1 in the lists and 0 in
  // getTaskRow(); a stored 7 gives 7 in both.
  row->bversion = st.isNull(kBVersion) ? (listForm ? -1 : 0) : i32(kBVersion);
  row->status = i32(kStatus);
  row->stoptype = i32(kStopType);
  row->udata = st.int64(kUData);
  row->enable = i32(kEnable);
  row->progress = st.string(kProgress);
  row->encrypt = st.string(kEncrypt);
  row->isneeddb = i32(kIsNeedDb);
  // Unlike bversion, a NULL here reads as -1 in both forms, which agrees with getRestoreParam().
  row->rversion = st.isNull(kRVersion) ? -1 : i32(kRVersion);
  row->lastfilecount = st.int64(kLastFileCount);
  row->lastfiletotalcount = st.int64(kLastFileTotalCount);
  row->lastfilesize = st.int64(kLastFileSize);
  row->lastfiletotalsize = st.int64(kLastFileTotalSize);
}

// An empty cell (NULL or '') of a time column.
bool isEmptyCell(const StatementView& st, int column) {
  // Integer affinity leaves '' stored as text, because it does not look like a number, so such a
  // cell is not NULL and would read as time 0. The type is asked for before the text is fetched,
  // since SQLite leaves the reported type undefined after a conversion.
  return st.isNull(column) || (sqlite3_column_type(st.raw(), column) == SQLITE_TEXT &&
                               st.text(column).empty());
}

}  // namespace

bool TasksTable::createTable() {
  if (handle() == nullptr) return false;
  // Set before the table is created and kept for the later statements, which would otherwise be
  // built with an empty table name.
  sqlTable_ = handle()->sqlName();
  // kCreateColumns shapes a new file and kColumnList tells the second step which names to look for
  // in an old one. The strategy and schedule columns with their sizes, like the command columns,
  // are only in the create text, so this call does not add them to an existing table.
  return createWith(kCreateColumns, {}, kColumnList);
}

// ---- private building blocks --------------------------------------------------

bool TasksTable::updateColumns(const char* assignments, const std::string& uid,
                               SqlValues values) {
  if (handle() == nullptr) return false;
  // The uid goes last because its mark stands in the where clause, after the marks of the
  // assignments. For "clouduid = ?, cloudtype = ?" the bound order is cloud uid, cloud type, uid.
  // An update that matches no row still runs to completion, so true does not prove that the row
  // exists.
  values.push_back(sqlText(uid));
  CachedStatement st =
      handle()->prepare("update " + sqlTable_ + " set " + assignments + " where uid = ?");
  return st.valid() && st.bindAll(values) && st.run();
}

// A missing row and a failed query both give false, so callers cannot tell them apart. The uid is
// the primary key, so one step is enough. The column text goes into the SQL unquoted and has to
// come from fixed names, not from data.
bool TasksTable::selectRow(const char* columns, const std::string& uid, CachedStatement* stmt) {
  if (handle() == nullptr) return false;
  *stmt = handle()->prepare(std::string("select ") + columns + " from " + sqlTable_ +
                            " where uid = ?");
  return stmt->valid() && stmt->bindAll({sqlText(uid)}) && stmt->step();
}

// Rows are added behind whatever the vector already holds; it is not cleared first. Rows read
// before a failure stay in it, so the contents are complete only when the result is true.
bool TasksTable::appendRows(CachedStatement& stmt, std::vector<_tag_ZELK_TASKLIST_INFO>* rows) {
  if (!stmt.valid()) return false;
  while (stmt.step()) {
    _tag_ZELK_TASKLIST_INFO row{};
    readTaskRow(stmt, true, &row);
    if (rows != nullptr) rows->push_back(std::move(row));
  }
  // step() stops returning true both at the end of the rows and on an error, and this call
  // separates the two. Without it a list cut short would pass for a complete one.
  return stmt.succeeded();
}

// The caller's buffer has to hold at least `capacity` bytes. Bytes beyond the copied count keep
// their earlier contents, so a caller that needs defined values there initialises the record
// first.
bool TasksTable::readBlob(const char* sizeColumn, const char* blobColumn, const std::string& uid,
                          void* out, int capacity) {
  if (out == nullptr) return false;
  CachedStatement st;
  const std::string columns = std::string(sizeColumn) + ", " + blobColumn;
  if (!selectRow(columns.c_str(), uid, &st)) return false;
  // Rejects NULL and text cells before any byte is fetched; the type has to be read before blob()
  // can convert the cell. This is also why a schedule, which is written as text, is not read
  // through this method.
  if (sqlite3_column_type(st.raw(), 1) != SQLITE_BLOB) return false;
  const std::int64_t stored = st.int64(0);
  const void* bytes = st.blob(1);
  const std::int64_t available = st.bytes(1);
  // The smallest of the recorded size, the real blob length and the buffer size wins, and a
  // negative recorded size becomes 0. With strategysize 36, a blob of 20 bytes and capacity 36, 20
  // bytes are copied. With strategysize 0 nothing is copied and the result is still true.
  const std::int64_t count =
      std::max<std::int64_t>(0, std::min({stored, available, std::int64_t{capacity}}));
  if (count > 0 && bytes != nullptr) std::memcpy(out, bytes, static_cast<std::size_t>(count));
  return true;
}

// ---- whole rows -----------------------------------------------------------------

bool TasksTable::getTaskRow(const std::string& uid, _tag_ZELK_TASKLIST_INFO* row) {
  CachedStatement st;
  if (!selectRow(kColumnList, uid, &st)) return false;
  if (row != nullptr) readTaskRow(st, false, row);
  return true;
}

// Selects just the key, so no other cell is read. A failed query also answers false, so false is
// not proof that the uid is free.
bool TasksTable::taskRowExists(const std::string& uid) {
  CachedStatement st;
  return selectRow("uid", uid, &st);
}

// The strategy, schedule and command columns are not named in the insert and start with their
// defaults: size 0 and a NULL blob. A uid that is already present makes the insert fail on the
// primary key and leaves the old row as it was.
bool TasksTable::insertTaskRow(const _tag_ZELK_TASKLIST_INFO& r) {
  if (handle() == nullptr) return false;
  // Bound by position, so the order has to be that of kColumnList. Swapping two entries of the
  // same kind would raise no error and store each value in the other's column.
  const SqlValues values = {
      sqlText(r.uid),          sqlInt(r.type),
      sqlText(r.name),         sqlText(r.displayname),
      sqlInt(r.createtime),    sqlInt(r.lastexectime),
      sqlInt(r.laststarttime), sqlInt(r.lastrestime),
      sqlInt(r.lastresexectime), sqlInt(r.datasize),
      sqlInt(r.cloudtype),     sqlText(r.clouduid),
      sqlText(r.location),     sqlText(r.taskPathFromCloud),
      sqlInt(r.isvalid),       sqlInt(r.isneedretry),
      sqlText(r.pcid),         sqlText(r.hostname),
      sqlInt(r.file),          sqlInt(r.bversion),
      sqlInt(r.status),        sqlInt(r.stoptype),
      sqlInt(r.udata),         sqlInt(r.enable),
      sqlText(r.progress),     sqlText(r.encrypt),
      sqlInt(0) /* isneeddb */, sqlInt(0) /* rversion */,
      sqlInt(r.lastfilecount), sqlInt(r.lastfiletotalcount),
      sqlInt(r.lastfilesize),  sqlInt(r.lastfiletotalsize),
  };
  // Stops the build when the enum grows, as a reminder to extend the value list above, the
  // placeholder text and readTaskRow() too. It checks the enum only, not those three.
  static_assert(kColumnCount == 32);
  CachedStatement st = handle()->prepare("insert into " + sqlTable_ + "(" + kColumnList +
                                         ") values(" + kInsertPlaceholders + ")");
  return st.valid() && st.bindAll(values) && st.run();
}

bool TasksTable::updateTaskRow(const _tag_ZELK_TASKLIST_INFO& r, bool withBackupVersion) {
  struct Assignment {
    const char* column;
    SqlValue value;
    // False leaves the column out of the statement, which keeps its stored value; binding 0 or
    // NULL instead would overwrite it.
    bool written;
  };
  // laststarttime 0 means "not known in this record" and keeps the stored
  // time; bversion is written only when the record carries it.
  const Assignment assignments[] = {
      {"type", sqlInt(r.type), true},
      {"name", sqlText(r.name), true},
      {"displayname", sqlText(r.displayname), true},
      {"createtime", sqlInt(r.createtime), true},
      {"lastexectime", sqlInt(r.lastexectime), true},
      {"laststarttime", sqlInt(r.laststarttime), r.laststarttime != 0},
      {"lastrestime", sqlInt(r.lastrestime), true},
      {"lastresexectime", sqlInt(r.lastresexectime), true},
      {"datasize", sqlInt(r.datasize), true},
      {"cloudtype", sqlInt(r.cloudtype), true},
      {"clouduid", sqlText(r.clouduid), true},
      {"location", sqlText(r.location), true},
      {"taskPathFromCloud", sqlText(r.taskPathFromCloud), true},
      {"isvalid", sqlInt(r.isvalid), true},
      {"isneedretry", sqlInt(r.isneedretry), true},
      {"pcid", sqlText(r.pcid), true},
      {"hostname", sqlText(r.hostname), true},
      {"progress", sqlText(r.progress), true},
      {"encrypt", sqlText(r.encrypt), true},
      {"file", sqlInt(r.file), true},
      {"bversion", sqlInt(r.bversion), withBackupVersion},
      {"status", sqlInt(r.status), true},
      {"stoptype", sqlInt(r.stoptype), true},
      {"enable", sqlInt(r.enable), true},
      {"udata", sqlInt(r.udata), true},
      {"lastfilecount", sqlInt(r.lastfilecount), true},
      {"lastfiletotalcount", sqlInt(r.lastfiletotalcount), true},
      {"lastfilesize", sqlInt(r.lastfilesize), true},
      {"lastfiletotalsize", sqlInt(r.lastfiletotalsize), true},
  };
  std::string sql;
  SqlValues values;
  for (const Assignment& a : assignments) {
    // Skipping drops the name and the value together, so marks and values stay paired. Of the 29
    // assignments, a record with laststarttime 0 and no backup version writes 27, and
    // updateColumns() adds the uid as the 28th value. The unconditional entries ensure that the
    // set list is never empty.
    if (!a.written) continue;
    if (!sql.empty()) sql += ", ";
    sql += a.column;
    sql += " = ?";
    values.push_back(a.value);
  }
  return updateColumns(sql.c_str(), r.uid, std::move(values));
}

bool TasksTable::ensureTaskRow(const std::string& uid) {
  if (taskRowExists(uid)) return true;
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("insert into " + sqlTable_ + "(uid) values(?)");
  return st.valid() && st.bindAll({sqlText(uid)}) && st.run();
}

// Deletes from this table only; the task's source and destination rows have their own removal,
// TasksSrcDestTable::removeTask(). Deleting a uid that has no row also returns true.
bool TasksTable::deleteTaskRow(const std::string& uid) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("delete from " + sqlTable_ + " where uid = ?");
  return st.valid() && st.bindAll({sqlText(uid)}) && st.run();
}

bool TasksTable::listTaskRows(std::vector<_tag_ZELK_TASKLIST_INFO>* rows) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare(std::string("select ") + kColumnList + " from " + sqlTable_);
  return appendRows(st, rows);
}

bool TasksTable::listTaskRows(int type, std::vector<_tag_ZELK_TASKLIST_INFO>* rows) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(std::string("select ") + kColumnList + " from " +
                                         sqlTable_ + " where type = ?");
  if (!st.valid() || !st.bindAll({sqlInt(type)})) return false;
  return appendRows(st, rows);
}

// Depends on schedulesize, which setTaskSchedule() writes together with the text, so the schedule
// itself is not read. Sizes 0 to 2 are not counted, 3 and above are.
bool TasksTable::countScheduledTasks(std::int64_t* count) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("select count(*) from " + sqlTable_ + " where schedulesize >2");
  // A count without grouping yields one row even for an empty table, so a failed step here means
  // an error and not a count of zero.
  if (!st.valid() || !st.step()) return false;
  if (count != nullptr) *count = st.int64(0);
  return true;
}

// ---- single columns ---------------------------------------------------------------

bool TasksTable::setTaskType(const std::string& uid, int type) {
  return updateColumns("type = ?", uid, {sqlInt(type)});
}

bool TasksTable::getTaskType(const std::string& uid, int* type) {
  CachedStatement st;
  if (!selectRow("type", uid, &st)) return false;
  if (type != nullptr) *type = st.int32(0);
  return true;
}

bool TasksTable::setTaskName(const std::string& uid, std::string_view name) {
  return updateColumns("name = ?", uid, {sqlText(name)});
}

bool TasksTable::getTaskName(const std::string& uid, std::string* name) {
  CachedStatement st;
  if (!selectRow("name", uid, &st)) return false;
  if (name != nullptr) *name = st.string(0);
  return true;
}

bool TasksTable::setTaskDisplayName(const std::string& uid, std::string_view name) {
  return updateColumns("displayname = ?", uid, {sqlText(name)});
}

bool TasksTable::setTaskLocation(const std::string& uid, std::string_view location) {
  return updateColumns("location = ?", uid, {sqlText(location)});
}

bool TasksTable::setTaskRetry(const std::string& uid, int isNeedRetry) {
  return updateColumns("isneedretry = ?", uid, {sqlInt(isNeedRetry)});
}

bool TasksTable::setTaskVersionNumber(const std::string& uid, int version) {
  return updateColumns("bversion = ?", uid, {sqlInt(version)});
}

// Reduces the flag to 0 or 1, so 5 is stored as 1. insertTaskRow() and updateTaskRow() store the
// record's isvalid as it is, so readers should test for nonzero rather than compare with 1.
bool TasksTable::setTaskValid(const std::string& uid, int valid) {
  return updateColumns("isvalid = ?", uid, {sqlInt(valid != 0 ? 1 : 0)});
}

bool TasksTable::getTaskValid(const std::string& uid, int* valid) {
  CachedStatement st;
  if (!selectRow("isvalid", uid, &st)) return false;
  if (valid != nullptr) *valid = st.int32(0);
  return true;
}

bool TasksTable::setTaskTime(const std::string& uid, TaskTime which, std::int64_t time) {
  const std::string assignment = std::string(timeColumn(which)) + " = ?";
  return updateColumns(assignment.c_str(), uid, {sqlInt(time)});
}

bool TasksTable::getTaskTime(const std::string& uid, TaskTime which, std::int64_t* time) {
  CachedStatement st;
  if (!selectRow(timeColumn(which), uid, &st)) return false;
  // The empty test runs before int64() because it needs the cell's original type. Since an empty
  // cell still returns true, the caller has to preset `time` to recognise that nothing was stored.
  if (time != nullptr && !isEmptyCell(st, 0)) *time = st.int64(0);
  return true;
}

bool TasksTable::setTaskDataSize(const std::string& uid, std::int64_t size) {
  return updateColumns("datasize = ?", uid, {sqlInt(size)});
}

bool TasksTable::getTaskDataSize(const std::string& uid, std::int64_t* size) {
  CachedStatement st;
  if (!selectRow("datasize", uid, &st)) return false;
  if (size != nullptr) *size = st.int64(0);
  return true;
}

bool TasksTable::setTaskFileNum(const std::string& uid, std::int64_t count) {
  return updateColumns("file = ?", uid, {sqlInt(count)});
}

bool TasksTable::setTaskUdata(const std::string& uid, std::int64_t udata) {
  return updateColumns("udata = ?", uid, {sqlInt(udata)});
}

bool TasksTable::getTaskUdata(const std::string& uid, std::int64_t* udata) {
  CachedStatement st;
  if (!selectRow("udata", uid, &st)) return false;
  if (udata != nullptr) *udata = st.int64(0);
  return true;
}

bool TasksTable::setTaskEnable(const std::string& uid, bool enabled) {
  return updateColumns("enable = ?", uid, {sqlInt(enabled ? 1 : 0)});
}

bool TasksTable::getTaskEnable(const std::string& uid, bool* enabled) {
  CachedStatement st;
  if (!selectRow("enable", uid, &st)) return false;
  if (enabled != nullptr) *enabled = st.int64(0) != 0;
  return true;
}

bool TasksTable::setTaskErrorText(const std::string& uid, std::string_view text) {
  return updateColumns("progress = ?", uid, {sqlText(text)});
}

bool TasksTable::getTaskErrorText(const std::string& uid, std::string* text) {
  CachedStatement st;
  if (!selectRow("progress", uid, &st)) return false;
  if (text != nullptr) *text = st.string(0);
  return true;
}

bool TasksTable::getTaskHostName(const std::string& uid, std::string* hostName) {
  CachedStatement st;
  if (!selectRow("hostname", uid, &st)) return false;
  if (hostName != nullptr) *hostName = st.string(0);
  return true;
}

bool TasksTable::getTaskPcId(const std::string& uid, std::string* pcId) {
  CachedStatement st;
  if (!selectRow("pcid", uid, &st)) return false;
  if (pcId != nullptr) *pcId = st.string(0);
  return true;
}

bool TasksTable::setTaskEncrypt(const std::string& uid, std::string_view encrypt) {
  return updateColumns("encrypt = ?", uid, {sqlText(encrypt)});
}

// Reports only whether some text is stored, without returning or checking it; NULL and '' both
// count as not encrypted.
bool TasksTable::getTaskEncrypted(const std::string& uid, bool* encrypted) {
  CachedStatement st;
  if (!selectRow("encrypt", uid, &st)) return false;
  if (encrypted != nullptr) *encrypted = !st.isNull(0) && !st.text(0).empty();
  return true;
}

// Both columns change in one statement, so a failure cannot leave a new cloud uid beside the old
// cloud type.
bool TasksTable::setTaskCloud(const std::string& uid, std::string_view cloudUid, int cloudType) {
  return updateColumns("clouduid = ?, cloudtype = ?", uid, {sqlText(cloudUid), sqlInt(cloudType)});
}

// ---- blobs ------------------------------------------------------------------------

bool TasksTable::setTaskStrategy(const std::string& uid, const _tag_POLICY_PARAM& policy) {
  // Stores the record's memory image, so the record has to be at least kStrategyBytes long, and a
  // change to its field layout would alter the meaning of rows already stored. Size and bytes are
  // written in one update because readBlob() limits its copy by the stored size.
  return updateColumns("strategysize = ?, strategy = ?", uid,
                       {sqlInt(kStrategyBytes), sqlBlob(&policy, kStrategyBytes)});
}

bool TasksTable::getTaskStrategy(const std::string& uid, _tag_POLICY_PARAM* policy) {
  return readBlob("strategysize", "strategy", uid, policy, kStrategyBytes);
}

// The size counts bytes, not characters, so a UTF-8 text with one two-byte letter counts one more
// than its length in letters. Writing it in the same update keeps countScheduledTasks() in
// agreement with the text.
bool TasksTable::setTaskSchedule(const std::string& uid, std::string_view schedule) {
  return updateColumns("schedulesize = ?, schedule = ?", uid,
                       {sqlInt(static_cast<std::int64_t>(schedule.size())), sqlText(schedule)});
}

bool TasksTable::getTaskSchedule(const std::string& uid, std::string* schedule) {
  CachedStatement st;
  if (!selectRow("schedule", uid, &st)) return false;
  if (schedule != nullptr) {
    // Read as bytes: older writers stored the text as a blob.
    const char* bytes = static_cast<const char*>(st.blob(0));
    // Asked for after blob(), the order SQLite recommends, so that the length belongs to the
    // fetched form. The real cell length is used and schedulesize is ignored, and building the
    // string with a length keeps embedded zero bytes.
    const int size = st.bytes(0);
    schedule->assign(bytes != nullptr && size > 0 ? std::string(bytes, size) : std::string());
  }
  return true;
}

// Works like the strategy: a raw image of the record's first kCommandBytes bytes, tied to the
// record's layout, with the size written in the same update.
bool TasksTable::setTaskCommand(const std::string& uid, const _tag_ZELK_CMD_INFO& command) {
  return updateColumns("cmdsize = ?, cmd = ?", uid,
                       {sqlInt(kCommandBytes), sqlBlob(&command, kCommandBytes)});
}

bool TasksTable::getTaskCommand(const std::string& uid, _tag_ZELK_CMD_INFO* command) {
  return readBlob("cmdsize", "cmd", uid, command, kCommandBytes);
}

// ---- restore parameters -------------------------------------------------------------

std::uint32_t TasksTable::setRestoreParam(const std::string& uid, int rversion, bool isNeedDb) {
  // Gives a code of its own when the table is not attached, so callers can tell that from a failed
  // statement; the bool setters answer false for both.
  if (handle() == nullptr) return kCodeTableExecUnbound;
  return handle()->updateWithCode("rversion = ?, isneeddb = ?", "uid = ?",
                                  {sqlInt(rversion), sqlInt(isNeedDb ? 1 : 0), sqlText(uid)});
}

std::uint32_t TasksTable::getRestoreParam(const std::string& uid, int* rversion, bool* isNeedDb) {
  if (handle() == nullptr) return kCodeTableQueryUnbound;
  std::unique_ptr<QueryResult> result;
  const std::uint32_t code =
      handle()->selectWithCode("rversion, isneeddb", "uid = ?", &result, {sqlText(uid)});
  if (code != kCodeOk) return code;
  // A missing row counts as success here, unlike in the bool getters. Callers that care have to
  // preset the outputs and see whether they changed.
  if (result == nullptr || !result->next()) return kCodeOk;
  if (rversion != nullptr) {
    *rversion = result->isNull(0) ? -1 : static_cast<int>(result->int64(0));
  }
  if (isNeedDb != nullptr) *isNeedDb = result->int64(1) != 0;
  return kCodeOk;
}

}  // namespace zelkdb
