#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"

#include <utility>

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

namespace {

constexpr const char* kSyncFoldersColumns =
    "id integer not null,"
    "pid integer not null,"
    "guid integer,"
    "code integer,"
    "sDid integer,"
    "tDid integer,"
    "sName varchar(512),"
    "tName varchar(512),"
    "sNode varchar(512),"
    "tNode varchar(512),"
    "flag integer,"
    "status integer,"
    "msg varchar(512),"
    "fileid integer,"
    "PRIMARY KEY(id)";

constexpr const char* kSyncFoldersEnsureList =
    "id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,msg,fileid";

// Read and written by position in this order.
constexpr const char* kRowColumns =
    "id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,msg,fileid";

std::string bounded(std::string_view text) {
  return std::string(utf8Prefix(text, kSyncFolderTextBytes));
}

void readRow(const StatementView& st, SyncFolderRow* row) {
  row->id = st.int32(0);
  row->pid = st.int32(1);
  row->guid = st.int32(2);
  row->code = st.int32(3);
  row->sDid = st.int32(4);
  row->tDid = st.int32(5);
  row->sName = bounded(st.text(6));
  row->tName = bounded(st.text(7));
  row->sNode = bounded(st.text(8));
  row->tNode = bounded(st.text(9));
  row->flag = st.int32(10);
  row->status = st.int32(11);
  row->msg = st.string(12);
  row->fileid = st.int32(13);
}

bool bindValues(StatementView& st, const SqlValues& values) {
  int index = 1;
  for (const SqlValue& value : values) {
    if (!st.bind(index++, value)) return false;
  }
  return true;
}

}  // namespace

bool FoldersTable_Sync::createTable() {
  buildSql();
  return createWith(kSyncFoldersColumns,
                    {{"sNode, status", "sNodeStatusIndex"}, {"tNode", "tNodeIndex"}},
                    kSyncFoldersEnsureList);
}

void FoldersTable_Sync::buildSql() {
  if (handle() == nullptr) return;
  const std::string t = handle()->sqlName();
  const std::string from = " from " + t + " where ";
  const std::string h = std::string("select ") + kRowColumns + from;
  const std::string page = " ORDER BY id LIMIT ?";
  sql_[kExists] = "select id" + from + "id=? LIMIT 1";
  sql_[kInsert] = "insert into " + t + "(" + kRowColumns + ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  sql_[kUpdate] = "update " + t +
                  " set pid=?,guid=?,code=?,sDid=?,tDid=?,sName=?,tName=?,sNode=?,tNode=?,"
                  "flag=?,status=?,msg=?,fileid=? where id=?";
  sql_[kSetStatus] = "update " + t + " set status=?, code=? where id=?";
  sql_[kDelete] = "delete" + from + "id=?";
  sql_[kById] = h + "id=? ORDER BY id LIMIT 1";
  sql_[kByTNode] = h + "tNode=? ORDER BY id LIMIT 1";
  sql_[kBySNode] = h + "sNode=? ORDER BY id LIMIT 1";
  sql_[kMsgById] = "select msg" + from + "id=? ORDER BY id LIMIT 1";
  sql_[kBySNodeDone] = h + "sNode=? and status=2 ORDER BY id";
  sql_[kByName] = h + "sName=? and id>=? ORDER BY id LIMIT 100";
  sql_[kFrom] = h + "id>=?" + page;
  sql_[kByParent] = h + "pid=? and id>=?" + page;
  sql_[kAllOfParent] = h + "pid=? ORDER BY id";
  sql_[kByTDid] = h + "tDid=? and id>=?" + page;
  sql_[kBySNodePage] = h + "sNode=? and id>=?" + page;
  sql_[kByGuid] = h + "guid=? and id>=?" + page;
  sql_[kCount] = "select COUNT(*) from " + t;
}

bool FoldersTable_Sync::selectRows(const std::string& sql, const SqlValues& binds, int limit,
                                   const SyncFolderSink& out) {
  if (!out || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql);
  if (!st.valid() || !bindValues(st, binds)) return false;
  int read = 0;
  while ((limit < 0 || read < limit) && st.step()) {
    SyncFolderRow row;
    readRow(st, &row);
    out(row);
    ++read;
  }
  return (limit >= 0 && read >= limit) || st.succeeded();
}

// True when the query ran; the row is filled only when one matched.
bool FoldersTable_Sync::selectFirst(const std::string& sql, const SqlValues& binds,
                                    SyncFolderRow* row) {
  if (row == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql);
  if (!st.valid() || !bindValues(st, binds)) return false;
  if (st.step()) {
    readRow(st, row);
    return true;
  }
  return st.succeeded();
}

bool FoldersTable_Sync::runWrite(const std::string& sql, const SqlValues& binds) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql);
  return st.valid() && bindValues(st, binds) && st.run();
}

bool FoldersTable_Sync::folderExists(int id) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql_[kExists]);
  return st.valid() && st.bind(1, sqlInt(id)) && st.step();
}

bool FoldersTable_Sync::addFolder(const SyncFolderRow& r) {
  return runWrite(sql_[kInsert],
                  {sqlInt(r.id), sqlInt(r.pid), sqlInt(r.guid), sqlInt(r.code), sqlInt(r.sDid),
                   sqlInt(r.tDid), sqlText(r.sName), sqlText(r.tName), sqlText(r.sNode),
                   sqlText(r.tNode), sqlInt(r.flag), sqlInt(r.status), sqlText(r.msg),
                   sqlInt(r.fileid)});
}

bool FoldersTable_Sync::writeRow(const SyncFolderRow& r, bool keepMsg) {
  const std::string_view msg = keepMsg ? std::string_view(r.msg) : std::string_view("");
  return runWrite(sql_[kUpdate],
                  {sqlInt(r.pid), sqlInt(r.guid), sqlInt(r.code), sqlInt(r.sDid), sqlInt(r.tDid),
                   sqlText(r.sName), sqlText(r.tName), sqlText(r.sNode), sqlText(r.tNode),
                   sqlInt(r.flag), sqlInt(r.status), sqlText(msg), sqlInt(r.fileid),
                   sqlInt(r.id)});
}

bool FoldersTable_Sync::updateFolder(const SyncFolderRow& row) { return writeRow(row, false); }
bool FoldersTable_Sync::updateFolderWithMsg(const SyncFolderRow& row) {
  return writeRow(row, true);
}

bool FoldersTable_Sync::setFolderStatus(int id, int stored, int code) {
  return runWrite(sql_[kSetStatus], {sqlInt(stored), sqlInt(code), sqlInt(id)});
}

bool FoldersTable_Sync::deleteFolder(int id) { return runWrite(sql_[kDelete], {sqlInt(id)}); }

bool FoldersTable_Sync::getFolderById(int id, SyncFolderRow* row, bool* found) {
  if (row == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql_[kById]);
  if (!st.valid() || !st.bind(1, sqlInt(id))) return false;
  if (found != nullptr) *found = false;
  if (st.step()) {
    readRow(st, row);
    if (found != nullptr) *found = true;
    return true;
  }
  if (!st.succeeded()) return false;
  SyncFolderRow empty;
  empty.id = id;
  empty.pid = 0;
  empty.status = 0;
  *row = std::move(empty);
  return true;
}

bool FoldersTable_Sync::getFolderByTNode(const std::string& tNode, SyncFolderRow* row) {
  const std::string key = encodeSyncQuotes(tNode);
  return selectFirst(sql_[kByTNode], {sqlText(key)}, row);
}

bool FoldersTable_Sync::getFolderBySNode(const std::string& sNode, SyncFolderRow* row) {
  const std::string key = encodeSyncQuotes(sNode);
  return selectFirst(sql_[kBySNode], {sqlText(key)}, row);
}

bool FoldersTable_Sync::getMsgById(int id, std::string* msg) {
  if (msg == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql_[kMsgById]);
  if (!st.valid() || !st.bind(1, sqlInt(id))) return false;
  if (st.step()) {
    *msg = st.string(0);
    return true;
  }
  return st.succeeded();
}

bool FoldersTable_Sync::listFoldersBySNodeDone(const std::string& sNode, const SyncFolderSink& out) {
  const std::string key = encodeSyncQuotes(sNode);
  return selectRows(sql_[kBySNodeDone], {sqlText(key)}, -1, out);
}

bool FoldersTable_Sync::listFoldersByName(const std::string& name, int startId,
                                          const SyncFolderSink& out) {
  const std::string key = encodeSyncQuotes(name);
  return selectRows(sql_[kByName], {sqlText(key), sqlInt(startId)}, 100, out);
}

bool FoldersTable_Sync::listFolders(int count, int startId, const SyncFolderSink& out) {
  return selectRows(sql_[kFrom], {sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::listFoldersByParent(int pid, int startId, int count,
                                            const SyncFolderSink& out) {
  return selectRows(sql_[kByParent], {sqlInt(pid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::listAllFoldersOfParent(int pid, const SyncFolderSink& out) {
  return selectRows(sql_[kAllOfParent], {sqlInt(pid)}, -1, out);
}

bool FoldersTable_Sync::listFoldersByTDid(int tDid, int startId, int count,
                                          const SyncFolderSink& out) {
  return selectRows(sql_[kByTDid], {sqlInt(tDid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::listFoldersBySNode(const std::string& sNode, int startId, int count,
                                           const SyncFolderSink& out) {
  const std::string key = encodeSyncQuotes(sNode);
  return selectRows(sql_[kBySNodePage], {sqlText(key), sqlInt(startId), sqlInt(count)}, count,
                    out);
}

bool FoldersTable_Sync::listFoldersByGuid(int guid, int startId, int count,
                                          const SyncFolderSink& out) {
  return selectRows(sql_[kByGuid], {sqlInt(guid), sqlInt(startId), sqlInt(count)}, count, out);
}

bool FoldersTable_Sync::countFolders(int* count) {
  if (count == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(sql_[kCount]);
  if (!st.valid() || !st.step()) return false;
  *count = st.int32(0);
  return true;
}

}  // namespace zelkdb
