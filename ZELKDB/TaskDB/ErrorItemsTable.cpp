/*
 * Keeps one row per item id and reads all rows back in id order. Writing is a single upsert, so
 * storing an id again replaces its path, transfer task and error code. Both operations give false
 * on a null handle.
 */
#include "ZELKDB/TaskDB/ErrorItemsTable.h"

#include <memory>
#include <utility>

#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

constexpr const char* kErrorColumns =
    "id integer not null,"
    "itemfullpath varchar(1024) not null default '',"
    "transtaskid varchar(260) not null default '',"
    "errorcode integer default '0',"
    "PRIMARY KEY(id)";

constexpr const char* kErrorEnsureList = "id,itemfullpath,transtaskid,errorcode";

}  // namespace

bool ErrorItemsTable::createTable() { return createWith(kErrorColumns, {}, kErrorEnsureList); }

bool ErrorItemsTable::setErrorItem(const ErrorItemRow& row) {
  if (handle() == nullptr) return false;
  // One statement, so that the test for the row and the write cannot be split
  // by another writer.
  const std::string sql = "insert into " + handle()->sqlName() +
                          "(id,itemfullpath,transtaskid,errorcode) values(?,?,?,?) "
                          "on conflict(id) do update set errorcode=excluded.errorcode,"
                          "itemfullpath=excluded.itemfullpath,transtaskid=excluded.transtaskid";
  // Bound in the order of the column list. The update part takes its values from "excluded", the
  // row that could not be inserted, so nothing is bound twice.
  return handle()->execute(sql, {sqlInt(row.id), sqlText(row.itemfullpath),
                                 sqlText(row.transtaskid), sqlInt(row.errorcode)});
}

bool ErrorItemsTable::getErrorItems(std::vector<ErrorItemRow>& rows) {
  if (handle() == nullptr) return false;
  std::unique_ptr<QueryResult> result =
      handle()->select("id,itemfullpath,transtaskid,errorcode", "1 ORDER BY id");
  if (result == nullptr) return false;
  while (result->next()) {
    ErrorItemRow row;
    // A row whose id does not read as a number is left out of the list.
    if (!textToInt32(result->text(0), &row.id)) continue;
    row.itemfullpath = result->text(1);
    row.transtaskid = result->text(2);
    // Narrowing from 64 bits keeps the low 32, so a stored 4294967295 and a stored -1 both read as
    // 0xFFFFFFFF.
    row.errorcode = static_cast<std::uint32_t>(lenientToInt64(result->text(3)));
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace zelkdb
