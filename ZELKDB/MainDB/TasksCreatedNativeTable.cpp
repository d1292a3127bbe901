/*
 * Maintains a set of task ids in a table with a single column, where the presence of a row is the
 * whole information. Adding, removing and testing work on one id, and listAll copies the ids into
 * a set. Without a handle each of these returns false.
 */
#include "ZELKDB/MainDB/TasksCreatedNativeTable.h"

namespace zelkdb {

namespace {

// The primary key is what makes addIfAbsent work: "insert or ignore" skips a duplicate only
// because the key reports the conflict.
constexpr const char* kCreateColumns =
    "taskuid varchar(65) not null,"
    "PRIMARY KEY(taskuid)";

}  // namespace

bool TasksCreatedNativeTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

bool TasksCreatedNativeTable::addIfAbsent(const std::string& taskUid) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("insert or ignore into " + handle()->sqlName() + "(taskuid) values(?)");
  return st.valid() && st.bindAll({sqlText(taskUid)}) && st.run();
}

bool TasksCreatedNativeTable::remove(const std::string& taskUid) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("delete from " + handle()->sqlName() + " where taskuid = ?");
  return st.valid() && st.bindAll({sqlText(taskUid)}) && st.run();
}

bool TasksCreatedNativeTable::contains(const std::string& taskUid) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("select taskuid from " + handle()->sqlName() + " where taskuid = ?");
  // False also covers a failed query, so it does not prove that the task is absent.
  return st.valid() && st.bindAll({sqlText(taskUid)}) && st.step();
}

bool TasksCreatedNativeTable::listAll(std::set<std::string>* taskUids) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("select taskuid from " + handle()->sqlName());
  if (!st.valid()) return false;
  while (st.step()) {
    // The set is added to, not cleared first; with a null pointer the query still runs and only
    // its success is reported.
    if (taskUids != nullptr) taskUids->insert(st.string(0));
  }
  return st.succeeded();
}

}  // namespace zelkdb
