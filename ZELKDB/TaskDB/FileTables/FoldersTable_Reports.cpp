// The folder error list, the message look-up and the narrow read that the
// path walks of the error lists use, on the folders table of one version.
#include <string_view>

#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

namespace {

std::string decoded(std::string_view stored) { return replaceAll(std::string(stored), "?", "'"); }

// The texts only differ in the table name, so each is one entry of the
// connection's statement cache per table.
std::string errorListSql(const TableHandle& h) {
  return "select tNode, id, code, msg, sName from " + h.sqlName() + " where code!=0 ORDER BY id";
}
std::string msgByCodeSql(const TableHandle& h, bool skipRestoreVersionRow) {
  return "select msg from " + h.sqlName() + " where code=?" +
         (skipRestoreVersionRow ? " and id!=" + std::to_string(FoldersTable::kRestoreVersionRowId)
                                : std::string()) +
         " ORDER BY id";
}
std::string linkSql(const TableHandle& h) {
  return "select pid, sName, sDid from " + h.sqlName() + " where id=?";
}

}  // namespace

bool FoldersTable::listFolderErrors(std::vector<ErrorRow>* out) {
  if (out == nullptr || handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(errorListSql(*handle()));
  if (!stmt.valid()) return false;
  while (stmt.step()) {
    ErrorRow& row = out->emplace_back();
    row.tNode = decoded(stmt.text(0));
    row.id = stmt.int32(1);
    row.code = static_cast<std::uint32_t>(stmt.int64(2));
    row.msg = stmt.string(3);
    row.sName = decoded(stmt.text(4));
  }
  return stmt.succeeded();
}

bool FoldersTable::getMsgByCode(int code, bool skipRestoreVersionRow, std::string* msg) {
  if (msg == nullptr || handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(msgByCodeSql(*handle(), skipRestoreVersionRow));
  if (!stmt.valid() || !stmt.bind(1, sqlInt(code))) return false;
  while (stmt.step()) *msg = stmt.string(0);
  return stmt.succeeded();
}

bool FoldersTable::getFolderLink(int id, FolderLink* link, bool* found) {
  if (link == nullptr || found == nullptr || handle() == nullptr) return false;
  *found = false;
  CachedStatement stmt = handle()->prepare(linkSql(*handle()));
  if (!stmt.valid() || !stmt.bind(1, sqlInt(id))) return false;
  if (stmt.step()) {
    link->pid = stmt.int32(0);
    link->sName = stmt.string(1);
    link->sDid = stmt.int32(2);
    *found = true;
    return true;
  }
  return stmt.succeeded();
}

}  // namespace zelkdb
