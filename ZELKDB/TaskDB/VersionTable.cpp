/*
 * Stores and reads the rows of the table "version" through the handle that TableBase supplies.
 * Writes bind their values to placeholders. Single-column reads go through readTextColumn(), while
 * whole-row reads select kRowColumns and pass each result row to readRow(), which finds the values
 * by position. The methods that run statements test handle() first and report failure when it is
 * null.
 */
#include "ZELKDB/TaskDB/VersionTable.h"

#include <memory>
#include <utility>

#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

constexpr const char* kVersionColumns =
    "id integer not null,"
    "type varchar(20) not null,"
    "date integer,"
    "status varchar(20) not null,"
    "fromjson varchar(2048) not null,"
    "tojson varchar(2048) not null,"
    "diffjson varchar(2048),"
    "oldstatus varchar(20),"
    "PRIMARY KEY(id)";

// Holds the same names as kVersionColumns. A new column has to be added to both, and also to
// kRowColumns, RowColumn, readRow() and the bound lists of the writes.
constexpr const char* kVersionEnsureList = "id,type,date,status,fromjson,tojson,diffjson,oldstatus";

// Whole-row reads name their columns rather than "*": a table that gained
// columns in another order still reads by these positions.
constexpr const char* kRowColumns = "id,type,date,status,fromjson,tojson,diffjson,oldstatus";
// Each value is a position in kRowColumns, so the two must keep the same order: kDiff is 6 because
// diffjson is the seventh name.
enum RowColumn { kId = 0, kType, kDate, kStatus, kFrom, kTo, kDiff, kOldStatus };

constexpr const char* kById = "id=?";
constexpr const char* kByIdFirst = "id=? ORDER BY id LIMIT 1";

// Reads the current row of `rows` into `row`; false when a column that must
// hold a value is NULL or the id is not decimal text.
bool readRow(const QueryResult& rows, VersionRow& row) {
  // The schema lets date be NULL, yet a NULL there rejects the whole row here, whereas getDate()
  // reports it as 0.
  for (int column : {kId, kType, kDate, kStatus, kFrom, kTo}) {
    if (rows.isNull(column)) return false;
  }
  // Filled aside and moved out at the end, so a row whose id does not parse leaves the caller's
  // row unchanged.
  VersionRow read;
  if (!textToInt32(rows.text(kId), &read.id)) return false;
  read.type = rows.text(kType);
  // A date that is not decimal text reads as 0, like a missing one.
  (void)textToInt64(rows.text(kDate), &read.date);
  read.status = rows.text(kStatus);
  read.fromjson = rows.text(kFrom);
  read.tojson = rows.text(kTo);
  read.diffjson = rows.text(kDiff);
  read.oldstatus = rows.text(kOldStatus);
  row = std::move(read);
  return true;
}

}  // namespace

bool VersionTable::createTable() { return createWith(kVersionColumns, {}, kVersionEnsureList); }

bool VersionTable::addVersion(const VersionRow& row) {
  if (handle() == nullptr) return false;
  // The values follow kRowColumns, not the member order of VersionRow, which puts oldstatus before
  // status. Swapping them would go unnoticed, since both are text.
  return handle()->insert(kRowColumns, "?,?,?,?,?,?,?,?",
                          {sqlInt(row.id), sqlText(row.type), sqlInt(row.date),
                           sqlText(row.status), sqlText(row.fromjson), sqlText(row.tojson),
                           sqlText(row.diffjson), sqlText(row.oldstatus)});
}

bool VersionTable::updateVersion(const VersionRow& row) {
  if (handle() == nullptr) return false;
  // The id is bound last because its placeholder stands in the condition, after the seven of the
  // set list.
  return handle()->update(
      "type=?,date=?,status=?,fromjson=?,tojson=?,diffjson=?,oldstatus=?", kById,
      {sqlText(row.type), sqlInt(row.date), sqlText(row.status), sqlText(row.fromjson),
       sqlText(row.tojson), sqlText(row.diffjson), sqlText(row.oldstatus), sqlInt(row.id)});
}

bool VersionTable::delVersion(int id) {
  if (handle() == nullptr) return false;
  return handle()->deleteRows(kById, {sqlInt(id)});
}

bool VersionTable::updateFromAndToJson(const std::string& from, const std::string& to) {
  if (handle() == nullptr) return false;
  return handle()->update("fromjson=?,tojson=?", kById,
                          {sqlText(from), sqlText(to), sqlInt(0)});
}

bool VersionTable::updateStatus(int id, const std::string& status) {
  if (handle() == nullptr) return false;
  return handle()->update("status=?", kById, {sqlText(status), sqlInt(id)});
}

bool VersionTable::updateOldStatus(int id, const std::string& oldStatus) {
  if (handle() == nullptr) return false;
  return handle()->update("oldstatus=?", kById, {sqlText(oldStatus), sqlInt(id)});
}

bool VersionTable::updateDate(int id, std::int64_t date) {
  if (handle() == nullptr) return false;
  return handle()->update("date=?", kById, {sqlInt(date), sqlInt(id)});
}

bool VersionTable::updateDiffJson(int id, const std::string& diffJson) {
  if (handle() == nullptr) return false;
  return handle()->update("diffjson=?", kById, {sqlText(diffJson), sqlInt(id)});
}

bool VersionTable::getVersionIds(std::set<int>& ids) {
  if (handle() == nullptr) return false;
  // The argument is the condition of the select: the constant 1 matches every row and lets the
  // ordering follow it.
  std::unique_ptr<QueryResult> rows = handle()->select("id", "1 ORDER BY id");
  if (rows == nullptr) return false;
  while (rows->next()) {
    std::int32_t id = 0;
    if (!textToInt32(rows->text(0), &id)) continue;
    // Row 0 describes the task, not a run, so it is left out while negative ids are kept: rows -2,
    // 0, 1 and 3 give -2, 1 and 3.
    if (id != 0) ids.insert(id);
  }
  return true;
}

std::uint32_t VersionTable::getVersionIdList(std::vector<int>& ids) {
  if (handle() == nullptr) return kCodeNoVersionIds;
  std::unique_ptr<QueryResult> rows;
  std::uint32_t code = handle()->selectWithCode("id", "1 ORDER BY id", &rows);
  if (code != 0) return code;
  // A code of 0 does not by itself prove that there are rows to read, so a null result gets its
  // own code.
  if (rows == nullptr) return kCodeNoVersionIds;
  while (rows->next()) {
    std::int32_t id = 0;
    if (!textToInt32(rows->text(0), &id)) continue;
    if (id != 0) ids.push_back(id);
  }
  return 0;
}

bool VersionTable::versionExists(int id) {
  if (handle() == nullptr) return false;
  std::unique_ptr<QueryResult> rows = handle()->select("id", kByIdFirst, {sqlInt(id)});
  return rows != nullptr && rows->rowCount() > 0;
}

// The column name becomes part of the statement text and is not bound, so pass only fixed names,
// as the getters below do.
bool VersionTable::readTextColumn(const char* column, int id, std::string& out) {
  if (handle() == nullptr) return false;
  std::unique_ptr<QueryResult> rows = handle()->select(column, kByIdFirst, {sqlInt(id)});
  if (rows == nullptr || !rows->next()) return false;
  out = rows->text(0);
  return true;
}

bool VersionTable::getStatus(int id, std::string& status) {
  return readTextColumn("status", id, status);
}

bool VersionTable::getOldStatus(int id, std::string& oldStatus) {
  return readTextColumn("oldstatus", id, oldStatus);
}

bool VersionTable::getDiffJson(int id, std::string& diffJson) {
  return readTextColumn("diffjson", id, diffJson);
}

bool VersionTable::getDate(int id, std::int64_t& date) {
  std::string text;
  if (!readTextColumn("date", id, text)) return false;
  // A NULL date arrives here as empty text. It is settled before the parse, whose failure would
  // keep the caller's old value instead of giving 0.
  if (text.empty()) {
    date = 0;
    return true;
  }
  // Not decimal text: the caller's value stays.
  (void)textToInt64(text, &date);
  return true;
}

bool VersionTable::getVersion(int id, VersionRow& row) {
  if (handle() == nullptr) return false;
  (void)ensureColumns(kVersionEnsureList);
  // The select names all eight columns and would fail on a file that lacks one, which is why the
  // columns are ensured first.
  std::unique_ptr<QueryResult> rows = handle()->select(kRowColumns, kByIdFirst, {sqlInt(id)});
  if (rows == nullptr || !rows->next()) return false;
  return readRow(*rows, row);
}

bool VersionTable::getAllVersions(std::map<int, VersionRow>& rows) {
  if (handle() == nullptr) return false;
  (void)ensureColumns(kVersionEnsureList);
  std::unique_ptr<QueryResult> result = handle()->select(kRowColumns, "1 ORDER BY id");
  if (result == nullptr) return false;
  while (result->next()) {
    VersionRow row;
    // An unreadable row is skipped: the rows after it are still versions.
    if (!readRow(*result, row)) continue;
    // Reading the key from the object being moved is fine: moving a VersionRow leaves its integer
    // id intact.
    rows.emplace(row.id, std::move(row));
  }
  return true;
}

}  // namespace zelkdb
