/*
 * Keeps one row of two change times per task uid. The row operations first need a table handle,
 * then prepare a statement with the table's SQL name, bind values where there are some, and step
 * or run it; the first failing stage gives false. Insert and update are separate, so a caller
 * picks between them, for instance with hasRow.
 */
#include "ZELKDB/MainDB/Tasks_ReviseTimeTable.h"

#include <utility>

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "taskuid varchar(65) not null,"
    "revisetime integer default '0',"
    "otherInfoRevisetime integer default '0',"
    "PRIMARY KEY(taskuid)";

}  // namespace

bool Tasks_ReviseTimeTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

// False means no row, but also a missing handle or a statement that failed; the cases are not told
// apart.
bool Tasks_ReviseTimeTable::hasRow(const std::string& taskUid) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("select taskuid from " + handle()->sqlName() + " where taskuid = ?");
  return st.valid() && st.bindAll({sqlText(taskUid)}) && st.step();
}

bool Tasks_ReviseTimeTable::insertTimes(const std::string& taskUid, std::int64_t reviseTime,
                                        std::int64_t otherInfoReviseTime) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("insert into " + handle()->sqlName() +
                                         "(taskuid,revisetime,otherInfoRevisetime) values(?,?,?)");
  // taskuid is the primary key, so inserting a task that already has a row fails and gives false;
  // updateTimes is the call for that case.
  return st.valid() &&
         st.bindAll({sqlText(taskUid), sqlInt(reviseTime), sqlInt(otherInfoReviseTime)}) &&
         st.run();
}

bool Tasks_ReviseTimeTable::updateTimes(const std::string& taskUid, std::int64_t reviseTime,
                                        std::int64_t otherInfoReviseTime) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(
      "update " + handle()->sqlName() +
      " set revisetime = ?, otherInfoRevisetime = ? where taskuid = ?");
  return st.valid() &&
         st.bindAll({sqlInt(reviseTime), sqlInt(otherInfoReviseTime), sqlText(taskUid)}) &&
         st.run();
}

bool Tasks_ReviseTimeTable::getTimes(const std::string& taskUid, std::int64_t* reviseTime,
                                     std::int64_t* otherInfoReviseTime) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("select revisetime, otherInfoRevisetime from " +
                                         handle()->sqlName() + " where taskuid = ?");
  if (!st.valid() || !st.bindAll({sqlText(taskUid)}) || !st.step()) return false;
  // Either pointer may be null when the caller wants just one of the times.
  if (reviseTime != nullptr) *reviseTime = st.int64(0);
  if (otherInfoReviseTime != nullptr) *otherInfoReviseTime = st.int64(1);
  return true;
}

bool Tasks_ReviseTimeTable::listAll(std::vector<type_ZELK_TASKUID_DATATIME>* times) {
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare("select taskuid, revisetime, otherInfoRevisetime from " +
                                         handle()->sqlName());
  if (!st.valid()) return false;
  while (st.step()) {
    // With a null list the rows are still stepped through, so the result still tells whether the
    // query ran to its end.
    if (times == nullptr) continue;
    type_ZELK_TASKUID_DATATIME record{};
    record.taskuid = st.string(0);
    record.revisetime = st.int64(1);
    record.otherInfoRevisetime = st.int64(2);
    times->push_back(std::move(record));
  }
  // step() ends the loop both after the last row and on an error; records appended before an error
  // stay in the list.
  return st.succeeded();
}

bool Tasks_ReviseTimeTable::deleteRow(const std::string& taskUid) {
  if (handle() == nullptr) return false;
  CachedStatement st =
      handle()->prepare("delete from " + handle()->sqlName() + " where taskuid = ?");
  return st.valid() && st.bindAll({sqlText(taskUid)}) && st.run();
}

}  // namespace zelkdb
