// Shapes shared by the version exports of backup and sync tasks: the task
// row in the main database, deleting a version with its tables, and the
// task-info record that the allocating overloads hand out.
#ifndef ZELKDB_EXPORTS_VERSIONEXPORTS_H_
#define ZELKDB_EXPORTS_VERSIONEXPORTS_H_

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "ZELKDB/MainDB/TasksTable.h"
#include "ZELKDB/TaskDB/TaskDatabase.h"
#include "ZELKDB/TaskDB/VersionTable.h"
#include "ZELKDB/TaskDB/VersionTables.h"
#include "ZELKDB/exports/ExportShape.h"

namespace zelkdb::exports {

// Code of getBakLastVersion2/getSyncLastVersion2 when the task database
// cannot be had.
inline constexpr unsigned int kCodeNoVersionHelper = 179327058;  // 0x0AB05052

// The task row of the main database: `op(TasksTable&, key)`; failure when the
// library cannot start or the tasks table is missing.
template <class R, class Op>
R withTaskRow(const wchar_t* uid, R failure, Op&& op) {
  return withMainDb(failure, [&](ZELKDB& db) {
    TasksTable* tasks = db.tasks();
    if (tasks == nullptr) return failure;
    return std::forward<Op>(op)(*tasks, uidKey(uid));
  });
}

// Deletes the version row, then (sync tasks only) the version's drive table,
// then its files and folders tables. False when the row delete fails (nothing
// else happens) or a files/folders drop fails.
inline bool deleteVersion(TaskDatabase& db, int version, bool dropDriveTable) {
  VersionTable* versions = db.versionTable();
  if (versions == nullptr || !versions->delVersion(version)) return false;
  // The drive table's drop result does not decide the outcome: the version
  // row is gone already.
  if (dropDriveTable) (void)db.dropVersionDriveTable(version);
  if (db.getVersionTables(version) == nullptr) return true;
  return db.dropVersionTables(version);
}

// Drops the files and folders tables of a version (its row stays).
inline bool deleteVersionFiles(TaskDatabase& db, int version) {
  if (db.getVersionTables(version) == nullptr) return true;
  return db.dropVersionTables(version);
}

// Copies the task row's identity into a task-info record (backup or sync).
template <class Info>
void copyIdentity(const TasksTable::RunIdentity& identity, Info& info) {
  info.tasktype = identity.type;
  toWideBounded(identity.uid, info.taskuid, std::size(info.taskuid));
  toWideBounded(identity.name, info.taskname, std::size(info.taskname));
  toWideBounded(identity.displayname, info.displayname, std::size(info.displayname));
}

// A fresh record as the allocating overloads hand it out: zero-filled text,
// empty lists and the fixed initial values.
template <class Info>
std::unique_ptr<Info> newTaskInfo() {
  auto info = std::make_unique<Info>();
  info->index = -1;
  info->flags = 0;
  info->option = 0;
  info->formatversion = 256;
  info->refversion = -1;
  info->marker = 0;
  return info;
}

// The allocating overloads: `count(n)` must succeed, then `fill(record)`
// runs on a fresh record, which is handed to the caller only on success.
template <class Info, class Count, class Fill>
bool allocateTaskInfo(Info** out, Count&& count, Fill&& fill) {
  if (out == nullptr) return false;
  unsigned int sources = 0;
  if (!std::forward<Count>(count)(sources)) return false;
  std::unique_ptr<Info> info = newTaskInfo<Info>();
  if (!std::forward<Fill>(fill)(*info)) return false;
  *out = info.release();
  return true;
}

// setBakTaskInfo/setSyncTaskInfo first copy the destination-valid flag and the
// display name to the task row; those results do not decide the outcome.
template <class Info>
void writeTaskRowFields(const wchar_t* uid, const Info& info) {
  (void)withTaskRow(uid, false, [&](TasksTable& tasks, const std::string& key) {
    (void)tasks.setRunDestValid(key, info.destination.isvalid);
    (void)tasks.setRunDisplayName(key, wideArg(info.displayname, std::size(info.displayname)));
    return true;
  });
}

}  // namespace zelkdb::exports

#endif  // ZELKDB_EXPORTS_VERSIONEXPORTS_H_
