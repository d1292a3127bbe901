/*
 * Keeps one set of settings for each pair of task id and task type. writeRow looks the pair up and
 * then updates or inserts; getRow reads the whole row back, and getNotice fetches a single column
 * for callers that need no more. deleteTask works on the task id alone. The select and the insert
 * take their columns from kColumnList, so its order governs the bind list and the indexes in
 * getRow. The operations return false without a handle.
 */
#include "ZELKDB/MainDB/SettingTable.h"

namespace zelkdb {

namespace {

// The key is the generated id, and nothing in the schema makes (taskid, tasktype) unique. That
// rule rests on the lookup in writeRow; an "insert or replace" would find no conflict and add a
// second row.
constexpr const char* kCreateColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "taskid varchar(65) not null,"
    "tasktype int not null,"
    "notice int not null,"
    "type varchar(65)  not null ,"
    "way varchar(65)  not null,"
    "clean varchar(65)  not null,"
    "zone varchar(65)  not null,"
    "srcinfo varchar(512)  not null,"
    "destinfo varchar(512)  not null,"
    "email varchar(512)  not null,"
    "items varchar(512)  not null,"
    "date long long  not null,"
    "vid int  not null,"
    "path varchar(1024)  not null,"
    "delitem  blob(0)  not null";

}  // namespace

bool SettingTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

bool SettingTable::getRow(const std::string& taskId, int taskType, SettingRow* row) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(std::string("select ") + kColumnList + " from " +
                                         handle()->sqlName() +
                                         " where taskid = ? and tasktype = ?");
  if (!st.valid() || !st.bindAll({sqlText(taskId), sqlInt(taskType)}) || !st.step()) {
    return false;
  }
  // With a null row the call only tells whether the pair has settings.
  if (row == nullptr) return true;
  row->taskid = st.string(0);
  row->tasktype = st.int32(1);
  row->notice = st.int32(2);
  row->type = st.string(3);
  row->way = st.string(4);
  row->clean = st.string(5);
  row->zone = st.string(6);
  row->srcinfo = st.string(7);
  row->destinfo = st.string(8);
  row->email = st.string(9);
  row->items = st.string(10);
  // Read as 64 bits like the field; int32 would cut off large values.
  row->date = st.int64(11);
  row->vid = st.int32(12);
  row->path = st.string(13);
  // The column is declared blob, but writeRow binds an integer 0 or 1. SQLite keeps an integer as
  // it is in such a column, so it can be read back as a number.
  row->delitem = st.int64(14) != 0;
  return true;
}

bool SettingTable::writeRow(const SettingRow& row) {
  if (handle() == nullptr) return false;
  const std::string table = handle()->sqlName();
  CachedStatement probe =
      handle()->prepare("select id from " + table + " where taskid = ? and tasktype = ?");
  if (!probe.valid() || !probe.bindAll({sqlText(row.taskid), sqlInt(row.tasktype)})) return false;
  const bool exists = probe.step();
  // Separates "no such pair" from a failed lookup. Inserting after a failure could leave two rows
  // for one pair, since the schema would not object.
  if (!exists && !probe.succeeded()) return false;
  // Ends the select before the same table is written.
  probe.reset();

  // Made once because both statements below bind it, the update as its thirteenth value and the
  // insert as its fifteenth.
  const SqlValue delitem = sqlInt(row.delitem ? 1 : 0);
  if (exists) {
    CachedStatement st = handle()->prepare(
        "update " + table +
        " set notice = ?, type = ?, way = ?, clean = ?, zone = ?, srcinfo = ?, destinfo = ?, "
        "email = ?, items = ?, date = ?, vid = ?, path = ?, delitem = ? "
        "where taskid = ? and tasktype = ?");
    // Thirteen new values come first, then the pair for the where clause. The pair itself is never
    // rewritten.
    return st.valid() &&
           st.bindAll({sqlInt(row.notice), sqlText(row.type), sqlText(row.way),
                       sqlText(row.clean), sqlText(row.zone), sqlText(row.srcinfo),
                       sqlText(row.destinfo), sqlText(row.email), sqlText(row.items),
                       sqlInt(row.date), sqlInt(row.vid), sqlText(row.path), delitem,
                       sqlText(row.taskid), sqlInt(row.tasktype)}) &&
           st.run();
  }
  // id is not in kColumnList, so SQLite assigns it. The fifteen placeholders match the fifteen
  // names, and as these columns are all "not null" without a default, none can be dropped.
  CachedStatement st = handle()->prepare("insert into " + table + "(" + kColumnList +
                                         ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  return st.valid() &&
         st.bindAll({sqlText(row.taskid), sqlInt(row.tasktype), sqlInt(row.notice),
                     sqlText(row.type), sqlText(row.way), sqlText(row.clean), sqlText(row.zone),
                     sqlText(row.srcinfo), sqlText(row.destinfo), sqlText(row.email),
                     sqlText(row.items), sqlInt(row.date), sqlInt(row.vid), sqlText(row.path),
                     delitem}) &&
         st.run();
}

bool SettingTable::getNotice(const std::string& taskId, int taskType, int* notice) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("select notice from " + handle()->sqlName() +
                                         " where taskid = ? and tasktype = ?");
  // No row and a failed query give the same false, and notice keeps its earlier value in both
  // cases.
  if (!st.valid() || !st.bindAll({sqlText(taskId), sqlInt(taskType)}) || !st.step()) {
    return false;
  }
  if (notice != nullptr) *notice = st.int32(0);
  return true;
}

bool SettingTable::deleteTask(const std::string& taskId) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("delete from " + handle()->sqlName() + " where taskid = ?");
  // With rows for task types 1 and 2 under one task id, both go in this single statement.
  return st.valid() && st.bindAll({sqlText(taskId)}) && st.run();
}

}  // namespace zelkdb
