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
#include "ZELKDB/helpers/TaskInfoHelper.h"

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

// Drops the files and folders tables of a version (its row stays), whether
// or not they were opened before: getting them creates them first.
inline bool deleteVersionFiles(TaskDatabase& db, int version) {
  if (db.getVersionTables(version) == nullptr) return true;
  return db.dropVersionTables(version);
}

// Deletes the version row, then every table of the version: its drive table
// (version 0 has none of its own: drive_1 belongs to version 1) and its files
// and folders tables. A later version of the same number starts empty. False
// when the row delete fails (nothing else happens) or a drop fails.
inline bool deleteVersion(TaskDatabase& db, int version) {
  VersionTable* versions = db.versionTable();
  if (versions == nullptr || !versions->delVersion(version)) return false;
  const bool drives = db.dropVersionDriveTable(version);
  return deleteVersionFiles(db, version) && drives;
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

// The version helper of a backup task, or of a sync task through its sync
// helper: `op(TaskInfoHelper&)`; `failure` when the helper cannot be had.
template <class R, class Op>
R withVersionInfo(TaskDbKind kind, const wchar_t* uid, int version, R failure, Op&& op) {
  if (kind == TaskDbKind::kSync) {
    return withSyncHelper(uid, version, failure, [&](FilesHelper_Sync& h) -> R {
      TaskInfoHelper info = h.versionInfo();
      return op(info);
    });
  }
  return withTaskInfoHelper(uid, version, failure, [&](TaskInfoHelper& h) -> R { return op(h); });
}

// The version operations that backup and sync tasks share, on the version
// helper of `kind`.
inline bool updateSuccessFileInfo(TaskDbKind kind, const wchar_t* uid, int version, int count,
                                  std::int64_t size, int totalfile, std::int64_t totalsize,
                                  bool hasErrorList) {
  return withVersionInfo(kind, uid, version, false, [&](TaskInfoHelper& h) {
    return h.updateVersionSuccessFileInfo(version, count, size, totalfile, totalsize,
                                          hasErrorList);
  });
}

inline bool updateErrorCode(TaskDbKind kind, const wchar_t* uid, int version,
                            unsigned int errCode) {
  return withVersionInfo(kind, uid, version, false, [&](TaskInfoHelper& h) {
    return h.updateVersionErrorCode(version, errCode);
  });
}

// Members that are not decimal text keep the caller's values.
inline bool sizeInCloud(TaskDbKind kind, const wchar_t* uid, int version, std::int64_t& size,
                        std::int64_t& count, std::int64_t& totalfile, std::int64_t& totalsize) {
  return withVersionInfo(kind, uid, version, false, [&](TaskInfoHelper& h) {
    ProgressRecord p{size, count, totalfile, totalsize, false};
    if (!h.getBakTaskSizeInCloud(version, p)) return false;
    size = p.size;
    count = p.count;
    totalfile = p.totalfile;
    totalsize = p.totalsize;
    return true;
  });
}

// The transfer stage of a version and the stage before it.
inline bool updateStage(TaskDbKind kind, const wchar_t* uid, int version,
                        ZELK_TASKTRANS_STAGE stage, int code) {
  return withVersionInfo(kind, uid, version, false,
                         [&](TaskInfoHelper& h) { return h.updateStage(version, stage, code); });
}

inline bool updateOldStage(TaskDbKind kind, const wchar_t* uid, int version,
                           ZELK_TASKTRANS_STAGE stage, int code) {
  return withVersionInfo(kind, uid, version, false, [&](TaskInfoHelper& h) {
    return h.updateOldStage(version, stage, code);
  });
}

inline bool readStage(TaskDbKind kind, const wchar_t* uid, int version,
                      ZELK_TASKTRANS_STAGE& stage) {
  return withVersionInfo(kind, uid, version, false,
                         [&](TaskInfoHelper& h) { return h.getBakTaskStage(version, stage); });
}

inline bool readOldStage(TaskDbKind kind, const wchar_t* uid, int version,
                         ZELK_TASKTRANS_STAGE& stage) {
  return withVersionInfo(kind, uid, version, false,
                         [&](TaskInfoHelper& h) { return h.getBakTaskOldStage(version, stage); });
}

// The number of sources of a version, and the size of its task-info record
// with sources of `itemSize` bytes each.
inline bool sourceCount(TaskDbKind kind, const wchar_t* uid, int version, unsigned int& count) {
  return withVersionInfo(kind, uid, version, false,
                         [&](TaskInfoHelper& h) { return h.getSourceCount(version, count); });
}

inline bool taskInfoSize(TaskDbKind kind, const wchar_t* uid, int version, unsigned int itemSize,
                         unsigned int& size) {
  return withVersionInfo(kind, uid, version, false, [&](TaskInfoHelper& h) {
    return h.getTaskInfoSize(version, itemSize, size);
  });
}

// The task-info record of a version (backup or sync record).
template <class Info>
bool setTaskInfoInTaskDb(TaskDbKind kind, const wchar_t* uid, int version, const Info& info) {
  return withVersionInfo(kind, uid, version, false,
                         [&](TaskInfoHelper& h) { return h.setBakTaskInfo(version, info); });
}

}  // namespace zelkdb::exports

#endif  // ZELKDB_EXPORTS_VERSIONEXPORTS_H_
