// The export shape that every method of NS_ZELK_DB follows: start the library
// if it has not started (a failed start returns the method's failure value),
// turn the wide task uid into its bounded UTF-8 key, reach the data through the
// manager, call one operation, release what was made, and return.
//
// A family file then reads as a table of one-liners, for example
//   bool NS_ZELK_DB::getBakVersion(const wchar_t* uid, int& version) {
//     return withFilesHelper(uid, 0, false,
//                            [&](FilesHelper& h) { return h.currentVersion(version); });
//   }
#ifndef ZELKDB_EXPORTS_EXPORTSHAPE_H_
#define ZELKDB_EXPORTS_EXPORTSHAPE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "ZELKDB/MainDB/NativeTablesHelper.h"
#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/TaskDB/QLNDBMgr.h"
#include "ZELKDB/TaskDB/TaskDatabase.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"

namespace zelkdb::exports {

// Units of a task uid that become its key (the array of 65 holds 64).
inline constexpr std::size_t kUidUnits = 65;
// Units of a cloud uid or another wide key bounded at 259 characters.
inline constexpr std::size_t kCloudUidUnits = 260;

// Step 1: true when the library is started, starting it when it is not: on
// the database folder of the last successful start, or on the default folder
// when none has succeeded yet.
bool ensureStarted();

// Forgets the folders of earlier starts, so that the next automatic start
// behaves as the first one of a new process. Used by tests between cases.
void forgetStartFolders();

// The main-database object once the manager has opened it, else null.
ZELKDB* mainDbIfOpen();

// Step 2: the narrow key of a wide task uid (null gives "").
inline std::string uidKey(const wchar_t* uid) { return toUtf8Bounded(uid, kUidUnits); }
// Another wide argument, bounded at `units` - 1 characters.
inline std::string wideArg(const wchar_t* text, std::size_t units) {
  return toUtf8Bounded(text, units);
}

inline QLNDBMgr& manager() { return taskDbManager(); }

// The generic shape: start, make the helper, call, release, return.
template <class R, class Make, class Op>
R runExport(R failure, Make&& make, Op&& op) {
  if (!ensureStarted()) return failure;
  auto helper = std::forward<Make>(make)();
  if (!helper) return failure;
  return std::forward<Op>(op)(*helper);
}

// Main-database object (as ZELKDB) once started.
template <class R, class Op>
R withMainDb(R failure, Op&& op) {
  if (!ensureStarted()) return failure;
  ZELKDB* db = mainDbIfOpen();
  if (db == nullptr) return failure;
  return std::forward<Op>(op)(*db);
}

// The short-lived helper over the main-database tables.
template <class R, class Op>
R withNativeTables(R failure, Op&& op) {
  return runExport(failure, [] { return makeNativeTablesHelper(mainDbIfOpen()); },
                   std::forward<Op>(op));
}

// A backup or sync task database, found or opened.
template <class R, class Op>
R withTaskDb(TaskDbKind kind, const wchar_t* uid, R failure, Op&& op) {
  if (!ensureStarted()) return failure;
  TaskDatabase* db = manager().findTaskDb(kind, uidKey(uid));
  if (db == nullptr) return failure;
  return std::forward<Op>(op)(*db);
}

template <class R, class Op>
R withFilesHelper(const wchar_t* uid, int version, R failure, Op&& op) {
  return runExport(failure, [&] { return manager().makeFilesHelper(uidKey(uid), version); },
                   std::forward<Op>(op));
}

template <class R, class Op>
R withRestoreFilesHelper(const wchar_t* uid, int version, R failure, Op&& op) {
  return runExport(failure,
                   [&] { return manager().makeRestoreFilesHelper(uidKey(uid), version); },
                   std::forward<Op>(op));
}

template <class R, class Op>
R withTaskInfoHelper(const wchar_t* uid, int version, R failure, Op&& op) {
  return runExport(failure, [&] { return manager().makeTaskInfoHelper(uidKey(uid), version); },
                   std::forward<Op>(op));
}

template <class R, class Op>
R withSyncHelper(const wchar_t* uid, int version, R failure, Op&& op) {
  return runExport(failure, [&] { return manager().makeSyncHelper(uidKey(uid), version); },
                   std::forward<Op>(op));
}

}  // namespace zelkdb::exports

#endif  // ZELKDB_EXPORTS_EXPORTSHAPE_H_
