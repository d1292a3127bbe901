/*
 * Stores and reads the drive rows of one table, keeping the cloud type as a name in the table and
 * as a number in DriveRow. Writes turn the number into its name just before binding, and reads
 * pass through readRow, which turns it back. The two single-row lookups share readFirst and differ
 * only in their condition. Apart from createTable, the methods give false on a null handle.
 */
#include "ZELKDB/TaskDB/DriveTable.h"

#include <memory>
#include <utility>

#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

constexpr const char* kDriveColumns =
    "id integer not null,"
    "did varchar(260) not null,"
    "type varchar(260) not null,"
    "node varchar(512) not null,"
    "PRIMARY KEY(id)";

constexpr const char* kDriveEnsureList = "id,did,type,node";
// Read by position: 0 id, 1 did, 2 type, 3 node.
constexpr const char* kRowColumns = "id,did,type,node";

bool readRow(const QueryResult& rows, DriveRow& row) {
  // Filled as a local and moved out last, so the caller's row stays untouched when the id is not a
  // number.
  DriveRow read;
  if (!textToInt32(rows.text(0), &read.id)) return false;
  read.did = rows.text(1);
  read.type = cloudTypeFromName(rows.text(2));
  read.node = rows.text(3);
  row = std::move(read);
  return true;
}

}  // namespace

bool DriveTable::createTable() { return createWith(kDriveColumns, {}, kDriveEnsureList); }

bool DriveTable::addDrive(const DriveRow& row) {
  if (handle() == nullptr) return false;
  const std::string typeName = cloudTypeName(row.type);
  return handle()->insert(kRowColumns, "?,?,?,?",
                          {sqlInt(row.id), sqlText(row.did), sqlText(typeName), sqlText(row.node)});
}

bool DriveTable::updateDrive(const DriveRow& row) {
  if (handle() == nullptr) return false;
  const std::string typeName = cloudTypeName(row.type);
  return handle()->update("did=?,type=?,node=?", "id=?",
                          {sqlText(row.did), sqlText(typeName), sqlText(row.node), sqlInt(row.id)});
}

bool DriveTable::readFirst(const char* condition, const SqlValues& binds, DriveRow& row) {
  if (handle() == nullptr) return false;
  std::unique_ptr<QueryResult> rows = handle()->select(kRowColumns, condition, binds);
  // A null result means the query failed and a missing first row means no match; the caller sees
  // false for both.
  if (rows == nullptr || !rows->next()) return false;
  return readRow(*rows, row);
}

bool DriveTable::getDriveById(int id, DriveRow& row) {
  return readFirst("id=? ORDER BY id LIMIT 1", {sqlInt(id)}, row);
}

bool DriveTable::getDriveByDid(const std::string& did, DriveRow& row) {
  return readFirst("did=? ORDER BY id LIMIT 1", {sqlText(did)}, row);
}

bool DriveTable::getAllDrives(std::map<int, DriveRow>& rows) {
  if (handle() == nullptr) return false;
  std::unique_ptr<QueryResult> result = handle()->select(kRowColumns, "1 ORDER BY id");
  if (result == nullptr) return false;
  while (result->next()) {
    DriveRow row;
    // A row whose id does not read as a number is skipped and does not fail the whole read.
    if (!readRow(*result, row)) continue;
    rows.emplace(row.id, std::move(row));
  }
  return true;
}

}  // namespace zelkdb
