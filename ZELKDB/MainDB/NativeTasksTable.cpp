/*
 * Records which user owns which task, one row per task uid. Each query joins in only the table
 * name from handle()->sqlName() and binds its values as parameters. The two list methods step
 * through all rows and then ask succeeded() whether the loop ended normally or on an error.
 */
#include "ZELKDB/MainDB/NativeTasksTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "taskuid varchar(65) not null,"
    "userid varchar(65) not null,"
    "PRIMARY KEY(taskuid)";

}  // namespace

bool NativeTasksTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

// If t1 is added for u1 and then for u2, the primary key makes the second insert a no-op and u1
// stays. Ignoring a duplicate is no error, so use getOwner() to learn who the owner is.
bool NativeTasksTable::addOwnerIfAbsent(const std::string& taskUid, const std::string& userId) {
  if (handle() == nullptr) return false;
  // One statement keeps the first owner even when two callers race.
  CachedStatement st = handle()->prepare("insert or ignore into " + handle()->sqlName() +
                                         "(taskuid,userid) values(?,?)");
  return st.valid() && st.bindAll({sqlText(taskUid), sqlText(userId)}) && st.run();
}

// False covers both a task without an owner and a failed query, and `userId` is then left
// unchanged.
bool NativeTasksTable::getOwner(const std::string& taskUid, std::string* userId) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("select userid from " + handle()->sqlName() + " where taskuid = ?");
  if (!st.valid() || !st.bindAll({sqlText(taskUid)}) || !st.step()) return false;
  if (userId != nullptr) *userId = st.string(0);
  return true;
}

bool NativeTasksTable::deleteTask(const std::string& taskUid) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("delete from " + handle()->sqlName() + " where taskuid = ?");
  return st.valid() && st.bindAll({sqlText(taskUid)}) && st.run();
}

bool NativeTasksTable::listOwners(std::vector<std::pair<std::string, std::string>>* owners) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("select taskuid, userid from " + handle()->sqlName());
  if (!st.valid()) return false;
  while (st.step()) {
    if (owners != nullptr) owners->emplace_back(st.string(0), st.string(1));
  }
  return st.succeeded();
}

bool NativeTasksTable::listTasksOfUser(const std::string& userId,
                                       std::vector<std::string>* taskUids) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("select taskuid from " + handle()->sqlName() + " where userid = ?");
  if (!st.valid() || !st.bindAll({sqlText(userId)})) return false;
  while (st.step()) {
    if (taskUids != nullptr) taskUids->push_back(st.string(0));
  }
  // A user without tasks gives true and adds nothing; after an error, the uids already appended
  // remain.
  return st.succeeded();
}

}  // namespace zelkdb
