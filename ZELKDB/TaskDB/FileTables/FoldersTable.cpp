/*
 * Keeps the folders of one version in an SQLite table and offers look-ups, paged lists and updates
 * on it. createTable builds the statement texts into sql_ while a handle is attached, so it has to
 * run before the other methods here, which prepare their text from that array. Reads of whole rows
 * go through firstWith or listWith, and both hand the positioned statement to readFolderRow.
 * Whole-row updates share writeRow. A false result means that the operation failed, and a search
 * without a match is reported separately where the method has a found flag.
 */
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"

#include "ZELKDB/TaskDB/FileTables/StoredNames.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/Statement.h"

namespace zelkdb {

namespace {

// Returns a copy, so the result does not depend on the buffer behind the view.
std::string boundedText(std::string_view text) {
  return std::string(utf8Prefix(text, kFolderTextBytes));
}

}  // namespace

// The indexes follow the order of kFolderRowColumns, so a change to that list has to be made here
// too. Since msg is not selected, fileid is column 12 here although it is the 14th column of the
// table. msg and the members that are not stored keep what the row held before.
void readFolderRow(const StatementView& stmt, FolderRow* row) {
  row->id = stmt.int32(0);
  row->pid = stmt.int32(1);
  row->guid = stmt.int32(2);
  row->code = stmt.int32(3);
  row->sDid = stmt.int32(4);
  row->tDid = stmt.int32(5);
  row->sName = boundedText(stmt.text(6));
  row->tName = boundedText(stmt.text(7));
  row->sNode = boundedText(stmt.text(8));
  row->tNode = boundedText(stmt.text(9));
  row->flag = stmt.int32(10);
  row->status = stmt.int32(11);
  row->fileid = stmt.int32(12);
}

bool FoldersTable::createTable() {
  if (handle() != nullptr) {
    const std::string table = handle()->sqlName();
    // The whole-row selects start with this text, which is what lets readFolderRow read their
    // results by index.
    const std::string select =
        std::string("select ") + kFolderRowColumns + " from " + table + " where ";
    sql_[kExists] = "select id from " + table + " where id=? LIMIT 1";
    // The 14 placeholders stand for the 14 names in kFoldersEnsureList; addFolder binds its values
    // in that order.
    sql_[kInsert] = "insert into " + table + "(" + kFoldersEnsureList +
                    ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // id is the last placeholder, after the 13 columns being set, so writeRow binds it at the end.
    sql_[kUpdate] = "update " + table +
                    " set pid=?,guid=?,code=?,sDid=?,tDid=?,sName=?,tName=?,sNode=?,tNode=?,"
                    "flag=?,status=?,msg=?,fileid=? where id=?";
    sql_[kById] = select + "id=?";
    // Several folders may share a node text, as no index here is declared unique by the table
    // definition; the order by id makes the lowest id the answer each time.
    sql_[kByTNode] = select + "tNode=? ORDER BY id LIMIT 1";
    sql_[kBySNode] = select + "sNode=? ORDER BY id LIMIT 1";
    sql_[kParentNameByTNode] = "select pid, sName from " + table + " where tNode=? ORDER BY id";
    sql_[kBySNodeDone] = select + "sNode=? and status=2 ORDER BY id";
    sql_[kByName] = select + "sName=? and id>=? ORDER BY id LIMIT " + std::to_string(kNamePage);
    // Lists are paged by id, not by offset. With ids 5, 9 and 12 and a count of 2, start id 0
    // gives 5 and 9, and start id 10 then gives 12. A bound limit of -1 means no limit in SQLite.
    sql_[kList] = select + "id>=? ORDER BY id LIMIT ?";
    sql_[kByParent] = select + "pid=? and id>=? ORDER BY id LIMIT ?";
    sql_[kAllOfParent] = select + "pid=? ORDER BY id";
    sql_[kByTDid] = select + "tDid=? and id>=? ORDER BY id LIMIT ?";
    sql_[kBySNodePaged] = select + "sNode=? and id>=? ORDER BY id LIMIT ?";
    sql_[kByGuid] = select + "guid=? and id>=? ORDER BY id LIMIT ?";
    sql_[kCount] = "select COUNT(*) from " + table;
    sql_[kSetStatus] = "update " + table + " set status=?, code=? where id=?";
    sql_[kSetFlag] = "update " + table + " set flag=? where id=?";
    sql_[kMoveStatus] = "update " + table + " set status=? where status=?";
    sql_[kRestoreText] = "select msg from " + table + " where id=?";
  }
  // The index on sNode and status covers both conditions of kBySNodeDone, and through its leading
  // column it also serves the look-ups by sNode alone.
  return createWith(kFoldersColumns,
                    {{"sNode, status", "sNodeStatusIndex"}, {"tNode", "tNodeIndex"}},
                    kFoldersEnsureList);
}

// ---- writes -----------------------------------------------------------------

bool FoldersTable::folderExists(int id) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kExists]);
  return stmt.bindAll({sqlInt(id)}) && stmt.step();
}

bool FoldersTable::addFolder(const FolderRow& row) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kInsert]);
  // The order is that of the statement, not that of the members in FolderRow. Names and nodes are
  // bound as they stand, so the caller passes them quote-encoded: a search for it's looks for it?s
  // and would miss a row stored with the raw quote.
  return stmt.bindAll({sqlInt(row.id), sqlInt(row.pid), sqlInt(row.guid), sqlInt(row.code),
                       sqlInt(row.sDid), sqlInt(row.tDid), sqlText(row.sName),
                       sqlText(row.tName), sqlText(row.sNode), sqlText(row.tNode),
                       sqlInt(row.flag), sqlInt(row.status), sqlText(row.msg),
                       sqlInt(row.fileid)}) &&
         stmt.run();
}

// row.id selects the row and is not itself changed. msg is a separate parameter so that
// updateFolder can clear the stored text whatever row.msg holds.
bool FoldersTable::writeRow(const FolderRow& row, const std::string& msg) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kUpdate]);
  return stmt.bindAll({sqlInt(row.pid), sqlInt(row.guid), sqlInt(row.code), sqlInt(row.sDid),
                       sqlInt(row.tDid), sqlText(row.sName), sqlText(row.tName),
                       sqlText(row.sNode), sqlText(row.tNode), sqlInt(row.flag),
                       sqlInt(row.status), sqlText(msg), sqlInt(row.fileid), sqlInt(row.id)}) &&
         stmt.run();
}

bool FoldersTable::updateFolder(const FolderRow& row) { return writeRow(row, std::string()); }

bool FoldersTable::updateFolderWithMsg(const FolderRow& row) { return writeRow(row, row.msg); }

// Status and code are written together, so a caller that only wants a new status still has to pass
// the code to keep, or 0 to take the folder off the error list.
bool FoldersTable::setFolderStatus(int id, int storedStatus, std::uint32_t code) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kSetStatus]);
  // The code column holds the 32-bit pattern as a signed number.
  return stmt.bindAll({sqlInt(storedStatus), sqlInt(static_cast<std::int32_t>(code)),
                       sqlInt(id)}) &&
         stmt.run();
}

bool FoldersTable::setFolderFlag(int id, int flag) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kSetFlag]);
  return stmt.bindAll({sqlInt(flag), sqlInt(id)}) && stmt.run();
}

bool FoldersTable::moveFoldersStatus(int fromStored, int toStored) {
  if (handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kMoveStatus]);
  // The new status is bound first because SET comes before WHERE in the text, the reverse of the
  // parameter order.
  return stmt.bindAll({sqlInt(toStored), sqlInt(fromStored)}) && stmt.run();
}

// ---- reads ------------------------------------------------------------------

bool FoldersTable::appendRows(StatementView& stmt, std::vector<FolderRow>* out) {
  while (stmt.step()) {
    // A fresh row for each step keeps msg and the unstored members at their defaults instead of
    // carrying them over from the previous folder.
    FolderRow row;
    readFolderRow(stmt, &row);
    out->push_back(std::move(row));
  }
  // The loop also ends when a step fails. The result is then false, but the rows appended so far
  // remain in the vector.
  return stmt.succeeded();
}

// The binds have to match the placeholders of the chosen text in number and order; the enum value
// alone does not check that.
bool FoldersTable::listWith(Sql which, const SqlValues& binds, std::vector<FolderRow>* out) {
  if (handle() == nullptr || out == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[which]);
  if (!stmt.bindAll(binds)) return false;
  return appendRows(stmt, out);
}

bool FoldersTable::firstWith(Sql which, const SqlValues& binds, FolderRow* row, bool* found) {
  // Cleared before any check, so the flag is false on each failing path as well as on a miss.
  if (found != nullptr) *found = false;
  if (handle() == nullptr || row == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[which]);
  if (!stmt.bindAll(binds)) return false;
  if (stmt.step()) {
    readFolderRow(stmt, row);
    if (found != nullptr) *found = true;
    return true;
  }
  // Reached without a row: true means that the search ran and matched nothing, false that the step
  // failed. The caller's row is untouched in both cases.
  return stmt.succeeded();
}

bool FoldersTable::getFolderById(int id, FolderRow* row) {
  if (row == nullptr) return false;
  bool found = false;
  if (!findFolderById(id, row, &found)) return false;
  if (!found) {
    // The stored form of "no such folder": its id, zeros and empty texts.
    FolderRow empty;
    // A new FolderRow starts with pid and status -1, so the zeros are set explicitly. For a
    // missing id 7 the caller gets id 7, pid 0 and status 0, and since endsFolderChain(0) is true,
    // a walk up the parents ends there.
    empty.id = id;
    empty.pid = 0;
    empty.status = 0;
    *row = std::move(empty);
  }
  return true;
}

bool FoldersTable::findFolderById(int id, FolderRow* row, bool* found) {
  return firstWith(kById, {sqlInt(id)}, row, found);
}

bool FoldersTable::getFolderByTNode(const std::string& tNode, FolderRow* row, bool* found) {
  // The key is encoded like the stored text. It lives until firstWith returns, so it outlasts the
  // bound value.
  const std::string key = encodeQuotes(tNode);
  return firstWith(kByTNode, {sqlText(key)}, row, found);
}

bool FoldersTable::getFolderBySNode(const std::string& sNode, FolderRow* row, bool* found) {
  const std::string key = encodeQuotes(sNode);
  return firstWith(kBySNode, {sqlText(key)}, row, found);
}

bool FoldersTable::getParentAndNameByTNode(const std::string& tNode, int* pid,
                                           std::string* name, bool* found) {
  if (found != nullptr) *found = false;
  if (handle() == nullptr || pid == nullptr || name == nullptr) return false;
  const std::string key = encodeQuotes(tNode);
  // Unlike getFolderByTNode, this reads all matches: if folders 3 and 8 share the node, that
  // method returns 3 and this one 8. A step that fails after a match leaves the outputs filled
  // although the result is false.
  CachedStatement stmt = handle()->prepare(sql_[kParentNameByTNode]);
  if (!stmt.bindAll({sqlText(key)})) return false;
  // The last matching row wins, as the walks have always read it.
  while (stmt.step()) {
    *pid = stmt.int32(0);
    *name = boundedText(stmt.text(1));
    if (found != nullptr) *found = true;
  }
  return stmt.succeeded();
}

bool FoldersTable::listFoldersBySNodeDone(const std::string& sNode, std::vector<FolderRow>* out) {
  const std::string key = encodeQuotes(sNode);
  return listWith(kBySNodeDone, {sqlText(key)}, out);
}

bool FoldersTable::listFoldersByName(const std::string& name, int startId,
                                     std::vector<FolderRow>* out) {
  const std::string key = encodeQuotes(name);
  // The page size is part of the text, so only two values are bound. A full page is continued from
  // the last id plus one.
  return listWith(kByName, {sqlText(key), sqlInt(startId)}, out);
}

bool FoldersTable::listFolders(int count, int startId, std::vector<FolderRow>* out) {
  // The start id is bound before the count, following the text rather than the parameters.
  return listWith(kList, {sqlInt(startId), sqlInt(count)}, out);
}

bool FoldersTable::listFoldersByParent(int pid, int startId, int count,
                                       std::vector<FolderRow>* out) {
  return listWith(kByParent, {sqlInt(pid), sqlInt(startId), sqlInt(count)}, out);
}

bool FoldersTable::listAllFoldersOfParent(int pid, std::vector<FolderRow>* out) {
  return listWith(kAllOfParent, {sqlInt(pid)}, out);
}

bool FoldersTable::listFoldersByTDid(int tDid, int startId, int count,
                                     std::vector<FolderRow>* out) {
  return listWith(kByTDid, {sqlInt(tDid), sqlInt(startId), sqlInt(count)}, out);
}

bool FoldersTable::listFoldersBySNode(const std::string& sNode, int startId, int count,
                                      std::vector<FolderRow>* out) {
  const std::string key = encodeQuotes(sNode);
  return listWith(kBySNodePaged, {sqlText(key), sqlInt(startId), sqlInt(count)}, out);
}

bool FoldersTable::listFoldersByGuid(int guid, int startId, int count,
                                     std::vector<FolderRow>* out) {
  return listWith(kByGuid, {sqlInt(guid), sqlInt(startId), sqlInt(count)}, out);
}

bool FoldersTable::countFolders(int* count) {
  if (handle() == nullptr || count == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kCount]);
  // COUNT(*) yields one row even for an empty table, so a missing row here means failure. The
  // count includes the row kRestoreVersionRowId when it is present.
  if (!stmt.step()) return false;
  *count = stmt.int32(0);
  return true;
}

bool FoldersTable::getRestoreVersionText(std::string* text) {
  if (handle() == nullptr || text == nullptr) return false;
  CachedStatement stmt = handle()->prepare(sql_[kRestoreText]);
  if (!stmt.bindAll({sqlInt(kRestoreVersionRowId)})) return false;
  // Cleared only once the query is ready: a missing row gives an empty text, while an earlier
  // failure leaves the caller's text as it was.
  text->clear();
  if (stmt.step()) {
    *text = stmt.string(0);
    return true;
  }
  return stmt.succeeded();
}

}  // namespace zelkdb
