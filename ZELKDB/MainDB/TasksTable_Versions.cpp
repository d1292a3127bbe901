// Task-row fields that the version exports read and write: file count,
// current version, state with its change stamp, stop type, and the identity
// copied into a task-info record.
#include <memory>
#include <utility>

#include "ZELKDB/MainDB/ChangeStamp.h"
#include "ZELKDB/MainDB/TasksTable.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

// Reads and writes single fields of the task row named by uid. Readers go through readColumn,
// which hands back a result already standing on the row, and then copy cells out; writers issue
// one bound UPDATE each. With no table handle, readers and writers alike answer false, and a
// reader that finds no row leaves its output argument as it was.
constexpr const char* kByUid = "uid=?";
constexpr const char* kByUidFirst = "uid=? LIMIT 1";

// The first cell of the uid's row, or null when there is no row.
std::unique_ptr<QueryResult> readColumn(TableHandle* handle, const char* column,
                                        const std::string& uid) {
  if (handle == nullptr) return nullptr;
  std::unique_ptr<QueryResult> rows = handle->select(column, kByUidFirst, {sqlText(uid)});
  // next() is taken here, so callers read text(0) at once; calling next() again would step past
  // the one row that LIMIT 1 allows.
  if (rows == nullptr || !rows->next()) return nullptr;
  return rows;
}

}  // namespace

bool TasksTable::getRunIdentity(const std::string& uid, RunIdentity& identity) {
  std::unique_ptr<QueryResult> row = readColumn(handle(), "type,uid,name,displayname", uid);
  if (row == nullptr) return false;
  // Cells are read in the order of the select list and collected in a local record, so identity is
  // replaced in one move at the end.
  RunIdentity read;
  read.type = lenientToInt32(row->text(0));
  read.uid = row->text(1);
  read.name = row->text(2);
  read.displayname = row->text(3);
  identity = std::move(read);
  return true;
}

bool TasksTable::setRunFileCount(const std::string& uid, std::int64_t count) {
  // Values follow the question marks: the SET part first, then the uid of the condition.
  return handle() != nullptr && handle()->update("file=?", kByUid, {sqlInt(count), sqlText(uid)});
}

bool TasksTable::setRunVersion(const std::string& uid, int version) {
  return handle() != nullptr &&
         handle()->update("bversion=?", kByUid, {sqlInt(version), sqlText(uid)});
}

bool TasksTable::getRunVersion(const std::string& uid, std::int64_t& version) {
  std::unique_ptr<QueryResult> row = readColumn(handle(), "bversion", uid);
  if (row == nullptr) return false;
  std::int64_t value = 0;
  // NULL or text that is not decimal reads as 0.
  if (!textToInt64(row->text(0), &value)) value = 0;
  version = value;
  return true;
}

// The state and a new change stamp go out in one UPDATE, so neither is stored without the other;
// the other setters here leave udata alone.
bool TasksTable::setRunState(const std::string& uid, int state) {
  return handle() != nullptr &&
         handle()->update("status=?, udata=?", kByUid,
                          {sqlInt(state), sqlInt(newChangeStamp()), sqlText(uid)});
}

bool TasksTable::getRunState(const std::string& uid, int& state) {
  std::unique_ptr<QueryResult> row = readColumn(handle(), "status", uid);
  if (row == nullptr) return false;
  state = lenientToInt32(row->text(0));
  return true;
}

bool TasksTable::setRunStopType(const std::string& uid, int stopType) {
  return handle() != nullptr &&
         handle()->update("stoptype=?", kByUid, {sqlInt(stopType), sqlText(uid)});
}

bool TasksTable::getRunStopType(const std::string& uid, int& stopType) {
  std::unique_ptr<QueryResult> row = readColumn(handle(), "stoptype", uid);
  if (row == nullptr) return false;
  stopType = lenientToInt32(row->text(0));
  return true;
}

bool TasksTable::setRunDestValid(const std::string& uid, bool valid) {
  return handle() != nullptr &&
         handle()->update("isvalid=?", kByUid, {sqlInt(valid ? 1 : 0), sqlText(uid)});
}

bool TasksTable::setRunDisplayName(const std::string& uid, const std::string& displayName) {
  return handle() != nullptr &&
         handle()->update("displayname=?", kByUid, {sqlText(displayName), sqlText(uid)});
}

}  // namespace zelkdb
