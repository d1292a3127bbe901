/*
 * Stores and fetches one row of restore parameters per tid. The SQL text is built on each call
 * from handle()->sqlName() and, for the insert and the select, from kColumnList, so the order of
 * that list decides both the bind order and the column indexes. writeRow looks the tid up first
 * and then updates or inserts. The operations return false when there is no handle.
 */
#include "ZELKDB/MainDB/RestoreParmsTable.h"

namespace zelkdb {

namespace {

// A new column needs an entry here and in kColumnList, plus changes to the update text, both bind
// lists, the insert's placeholders and the indexes in getRow.
constexpr const char* kCreateColumns =
    "tid varchar(65) not null PRIMARY KEY ,"
    "isroot  int not null,"
    "iversion  int not null,"
    "type int,"
    "strategy int,"
    "itemcount int not null,"
    "srcid varchar(65) ,"
    "destid varchar(65) ,"
    "path varchar(2048) ,"
    "files varchar(4096),"
    "filetypes varchar(2048)";

}  // namespace

bool RestoreParmsTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

bool RestoreParmsTable::writeRow(const RestoreParamsRow& row) {
  if (handle() == nullptr) return false;
  const std::string table = handle()->sqlName();
  CachedStatement probe = handle()->prepare("select tid from " + table + " where tid = ?");
  if (!probe.valid() || !probe.bindAll({sqlText(row.tid)})) return false;
  const bool exists = probe.step();
  // A false step() may be an error instead of a missing row; only a lookup that ended properly may
  // go on to the insert.
  if (!exists && !probe.succeeded()) return false;
  // Finishes the lookup before the table is changed, so that its select is not still open during
  // the write.
  probe.reset();

  if (exists) {
    CachedStatement st = handle()->prepare(
        "update " + table +
        " set isroot = ?, iversion = ?, type = ?, strategy = ?, itemcount = ?, srcid = ?, "
        "destid = ?, path = ?, files = ?, filetypes = ? where tid = ?");
    // The tid is bound last because it fills the where clause.
    return st.valid() &&
           st.bindAll({sqlInt(row.isroot), sqlInt(row.iversion), sqlInt(row.type),
                       sqlInt(row.strategy), sqlInt(row.itemcount), sqlText(row.srcid),
                       sqlText(row.destid), sqlText(row.path), sqlText(row.files),
                       sqlText(row.filetypes), sqlText(row.tid)}) &&
           st.run();
  }
  // Eleven placeholders for the eleven names in kColumnList, bound in that order with the tid
  // first.
  CachedStatement st = handle()->prepare("insert into " + table + "(" + kColumnList +
                                         ") values(?,?,?,?,?,?,?,?,?,?,?)");
  return st.valid() &&
         st.bindAll({sqlText(row.tid), sqlInt(row.isroot), sqlInt(row.iversion),
                     sqlInt(row.type), sqlInt(row.strategy), sqlInt(row.itemcount),
                     sqlText(row.srcid), sqlText(row.destid), sqlText(row.path),
                     sqlText(row.files), sqlText(row.filetypes)}) &&
         st.run();
}

bool RestoreParmsTable::getRow(const std::string& tid, RestoreParamsRow* row) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(std::string("select ") + kColumnList + " from " +
                                         handle()->sqlName() + " where tid = ?");
  // A missing row and a failed query both end here as false; the caller cannot tell them apart.
  if (!st.valid() || !st.bindAll({sqlText(tid)}) || !st.step()) return false;
  // A null row turns the call into a plain test for existence.
  if (row == nullptr) return true;
  // The index is the position in kColumnList, from tid at 0 to filetypes at 10.
  row->tid = st.string(0);
  row->isroot = st.int32(1);
  row->iversion = st.int32(2);
  row->type = st.int32(3);
  row->strategy = st.int32(4);
  row->itemcount = st.int32(5);
  row->srcid = st.string(6);
  row->destid = st.string(7);
  row->path = st.string(8);
  row->files = st.string(9);
  row->filetypes = st.string(10);
  return true;
}

bool RestoreParmsTable::deleteRow(const std::string& tid) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("delete from " + handle()->sqlName() + " where tid = ?");
  // A tid without a row is no error for SQLite: the delete runs and removes nothing.
  return st.valid() && st.bindAll({sqlText(tid)}) && st.run();
}

}  // namespace zelkdb
