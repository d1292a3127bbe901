/*
 * Runs SQL given by a test against the table that a task kind, uid, version and table choice
 * select. onHandle finds the table's handle, and runOnTable and cellOfTable pass it the work as a
 * lambda that puts the table's name into the text and binds the values. addItem and addFolderRow
 * build their inserts on runOnTable, so a missing table reaches them as false.
 */
#include "support/ReportsRows.h"

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
#include "ZELKDB/TaskDB/QLNDBMgr.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"
#include "ZELKDB/sqlite/QueryResult.h"

namespace zelkdb::testing {

namespace {

// op runs exactly once, with null when the helper or table is missing, so each caller picks its
// own failure value. The result type is taken from op: bool for runOnTable, an optional string for
// cellOfTable.
template <class Op>
auto onHandle(TaskTables kind, const std::string& uid, int version, Table table, Op&& op)
    -> decltype(op(static_cast<TableHandle*>(nullptr))) {
  QLNDBMgr& mgr = taskDbManager();
  TableBase* base = nullptr;
  if (kind == TaskTables::kSync) {
    auto helper = mgr.makeSyncHelper(uid, version);
    if (helper) {
      // The two table classes differ, so both sides are cast to the base to give the conditional
      // one type.
      base = table == Table::kFiles ? static_cast<TableBase*>(helper->filesTable())
                                    : static_cast<TableBase*>(helper->foldersTable());
    }
  } else {
    auto helper = kind == TaskTables::kBackupRestore ? mgr.makeRestoreFilesHelper(uid, version)
                                                     : mgr.makeFilesHelper(uid, version);
    if (helper) {
      // Within this branch the kinds differ only for files: kFolders takes foldersTable() from
      // either helper, while kFiles takes restoreTable() for kBackupRestore.
      if (table == Table::kFolders) {
        base = helper->foldersTable();
      } else {
        base = kind == TaskTables::kBackupRestore
                   ? static_cast<TableBase*>(helper->restoreTable())
                   : static_cast<TableBase*>(helper->filesTable());
      }
    }
  }
  return op(base != nullptr ? base->handle() : nullptr);
}

std::string withTable(const std::string& sql, const TableHandle& handle) {
  // SQLite cannot bind a table name as a parameter, so it is put into the text.
  return replaceAll(sql, "{table}", handle.sqlName());
}

}  // namespace

bool runOnTable(TaskTables kind, const std::string& uid, int version, Table table,
                const std::string& sql, const SqlValues& values) {
  return onHandle(kind, uid, version, table, [&](TableHandle* handle) {
    return handle != nullptr && handle->execute(withTable(sql, *handle), values);
  });
}

std::optional<std::string> cellOfTable(TaskTables kind, const std::string& uid, int version,
                                       Table table, const std::string& sql,
                                       const SqlValues& values) {
  return onHandle(kind, uid, version, table, [&](TableHandle* handle) -> std::optional<std::string> {
    if (handle == nullptr) return std::nullopt;
    CachedStatement stmt = handle->prepare(withTable(sql, *handle));
    // The checks must run in this order, as a cell exists only after a successful step. Empty text
    // still comes back as "", distinct from nullopt.
    if (!stmt.valid() || !stmt.bindAll(values) || !stmt.step() || stmt.isNull(0)) {
      return std::nullopt;
    }
    return stmt.string(0);
  });
}

bool addItem(TaskTables kind, const std::string& uid, int version, int id, int pid, int type,
             int storedStatus, int code, const std::string& name, const std::string& msg) {
  const std::string encoded = replaceAll(name, "'", "?");
  // The backup tables also keep an upload size (not null there).
  const std::string columns = kind == TaskTables::kSync ? "" : ",uploadSize";
  // Must change together with columns, or the counts differ and the insert fails: 16 of each for
  // sync, 17 for the backup kinds.
  const std::string values = kind == TaskTables::kSync ? "" : ",''";
  return runOnTable(kind, uid, version, Table::kFiles,
                    "insert into {table}(id,pid,type,code,sDid,tDid,status,time,size,sNode,tNode,"
                    "sName,tName,md5,msg,bfid" + columns +
                        ") values(?,?,?,?,5,0,?,0,0,'',?,?,?,'',?,0" + values + ")",
                    {sqlInt(id), sqlInt(pid), sqlInt(type), sqlInt(code), sqlInt(storedStatus),
                     sqlText("node-" + std::to_string(id)), sqlText(encoded), sqlText(encoded),
                     sqlText(msg)});
}

bool addFolderRow(TaskTables kind, const std::string& uid, int version, int id, int pid,
                  const std::string& name, int storedStatus, int code, const std::string& msg,
                  const std::string& sNode, int sDid) {
  // Only the name is encoded here; sNode is stored as given, unlike in insertFolder.
  const std::string encoded = replaceAll(name, "'", "?");
  return runOnTable(kind, uid, version, Table::kFolders,
                    "insert into {table}(id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,"
                    "status,msg,fileid) values(?,?,0,?,?,0,?,?,?,'',0,?,?,0)",
                    {sqlInt(id), sqlInt(pid), sqlInt(code), sqlInt(sDid), sqlText(encoded),
                     sqlText(encoded), sqlText(sNode), sqlInt(storedStatus), sqlText(msg)});
}

}  // namespace zelkdb::testing
