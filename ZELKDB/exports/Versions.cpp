// Backup versions (table "version" of the task database) and the task-row
// fields that the transfer engine writes per run.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/VersionExports.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"

using zelkdb::TaskDatabase;
using zelkdb::TaskDbKind;
using zelkdb::TaskInfoHelper;
using zelkdb::TasksTable;
using zelkdb::VersionRow;
using namespace zelkdb::exports;

namespace {

// Opens the task database and the version's tables, touching nothing else:
// the body of the exports whose fields the task database does not keep.
bool helperAvailable(const wchar_t* uid, int version) {
  // The third argument is the answer when no helper can be had; getBakLastVersion2 passes an error
  // code there. The operation adds no condition, so true means only that the tables could be
  // opened, and the exports built on this leave their output parameters as the caller set them.
  return withTaskInfoHelper(uid, version, false, [](TaskInfoHelper&) { return true; });
}

// Hands op the tasks table and the key made from uid, and returns op's own answer, or false when
// the row cannot be reached. The key carries no version: a field set through here has one value
// per task, and a later run overwrites it. That is why several exports below take a version number
// and ignore it.
template <class Op>
bool onTaskRow(const wchar_t* uid, Op&& op) {
  return withTaskRow(uid, false, std::forward<Op>(op));
}

}  // namespace

bool NS_ZELK_DB::getBakVersions(const wchar_t* uid, std::set<int>& versions) {
  return withTaskInfoHelper(
      uid, 0, false, [&](TaskInfoHelper& h) { return h.versionTable()->getVersionIds(versions); });
}

bool NS_ZELK_DB::getBakCurVersion(const wchar_t* uid, int& version) {
  // The file check below asks the manager directly, ahead of any wrapper, so the start is ensured
  // here. If it fails, version keeps the caller's value.
  if (!ensureStarted()) return false;
  // Without a backup database file the answer is false with version -1, which a caller can tell
  // apart from a failed start.
  if (!manager().taskDbFileExists(uidKey(uid), TaskDbKind::kBackup)) {
    version = -1;
    return false;
  }
  return withTaskInfoHelper(uid, 0, false,
                            [&](TaskInfoHelper& h) { return h.getMaxVersion(version); });
}

bool NS_ZELK_DB::getBakNextVersion(const wchar_t* uid, int& version) {
  return withTaskInfoHelper(uid, 0, false,
                            [&](TaskInfoHelper& h) { return h.getNextVersion(version); });
}

bool NS_ZELK_DB::getBakNewVersion(const wchar_t* uid, int& version) {
  return getBakNextVersion(uid, version);
}

bool NS_ZELK_DB::delBakVersion(const wchar_t* uid, int version) {
  // Works on the database and not through a helper, which would first open the tables of the very
  // version that is to go.
  return withTaskDb(TaskDbKind::kBackup, uid, false,
                    [&](TaskDatabase& db) { return deleteVersion(db, version); });
}

// Stores the record in two places: first the fields of the task row, then the version's entry in
// the backup database. The answer comes from the second write alone.
bool NS_ZELK_DB::setBakTaskInfo(const wchar_t* uid, int version,
                                const _tag_ZELK_BACKUP_TASK_INFO& info) {
  if (!ensureStarted()) return false;
  writeTaskRowFields(uid, info);
  return setBakTaskInfoInTaskDB(uid, version, info);
}

// The second half of setBakTaskInfo on its own, for a caller that must leave the task row as it
// is.
bool NS_ZELK_DB::setBakTaskInfoInTaskDB(const wchar_t* uid, int version,
                                        const _tag_ZELK_BACKUP_TASK_INFO& info) {
  return setTaskInfoInTaskDb(TaskDbKind::kBackup, uid, version, info);
}

bool NS_ZELK_DB::getBakTaskItemUidInCloud(const wchar_t* uid, int version, wchar_t* /*itemUid*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::getBakTaskReferenceVer(const wchar_t* uid, int version,
                                        int& /*referenceVersion*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::getBakTaskSizeOrg(const wchar_t* uid, int version, std::int64_t& /*size*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::updateBakTaskSizeOrg(const wchar_t* uid, int version, std::int64_t /*size*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::updateBakTaskUidInCloud(const wchar_t* uid, int version,
                                         const wchar_t* /*itemUid*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::getBakTaskStrategy(const wchar_t* uid, int version,
                                    BACKUP_STRATEGY& /*strategy*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::updateBakTaskReferenceVer(const wchar_t* uid, int version,
                                           int /*referenceVersion*/) {
  return helperAvailable(uid, version);
}

bool NS_ZELK_DB::getBakSuccessCnt(const wchar_t* uid, int& /*count*/) {
  // Opens the task database; the count is kept nowhere, so the answer is no.
  (void)helperAvailable(uid, 0);
  return false;
}

bool NS_ZELK_DB::updateBakTaskExecTime(const wchar_t* uid, int version, std::int64_t time) {
  return withTaskInfoHelper(uid, version, false, [&](TaskInfoHelper& h) {
    return h.updateBakTaskExecTime(version, time);
  });
}

bool NS_ZELK_DB::getBakTaskExecTime(const wchar_t* uid, int version, std::int64_t& time) {
  return withTaskInfoHelper(uid, version, false,
                            [&](TaskInfoHelper& h) { return h.getBakTaskExecTime(version, time); });
}

bool NS_ZELK_DB::updateZelkdbBakTaskFileCount(const wchar_t* uid, int /*unusedVersion*/,
                                              long count) {
  return onTaskRow(uid, [&](TasksTable& t, const std::string& key) {
    // long has 32 bits on Windows and 64 on most Unix systems, so the count is widened to one
    // fixed size before it is stored.
    return t.setRunFileCount(key, static_cast<std::int64_t>(count));
  });
}

// Sets the run version in the task row, the value getBakTaskiVersion reads back; the file count is
// written separately by updateZelkdbBakTaskFileCount.
bool NS_ZELK_DB::updateBakTaskFileCountAndVersion(const wchar_t* uid, int version) {
  return onTaskRow(
      uid, [&](TasksTable& t, const std::string& key) { return t.setRunVersion(key, version); });
}

bool NS_ZELK_DB::updateSyncTaskFileCountAndVersion(const wchar_t* uid, int version) {
  return updateBakTaskFileCountAndVersion(uid, version);
}

// Reads the run's version from the task row, whereas getBakCurVersion takes the highest one from
// the backup database. The two need not agree.
bool NS_ZELK_DB::getBakTaskiVersion(const wchar_t* uid, std::int64_t& version) {
  return onTaskRow(
      uid, [&](TasksTable& t, const std::string& key) { return t.getRunVersion(key, version); });
}

bool NS_ZELK_DB::updateBakTaskState(const wchar_t* uid, int /*unusedVersion*/,
                                    ZELK_TASK_STATE state) {
  return onTaskRow(
      uid, [&](TasksTable& t, const std::string& key) { return t.setRunState(key, state); });
}

bool NS_ZELK_DB::updateSyncTaskState(const wchar_t* uid, int unusedVersion, ZELK_TASK_STATE state) {
  return updateBakTaskState(uid, unusedVersion, state);
}

bool NS_ZELK_DB::getBakTaskState(const wchar_t* uid, int /*unusedVersion*/,
                                 ZELK_TASK_STATE& state) {
  return onTaskRow(uid, [&](TasksTable& t, const std::string& key) {
    // The table hands out an int, to which a reference to the enum cannot bind, so the number goes
    // through a local. This also leaves state untouched when the read fails.
    int value = 0;
    if (!t.getRunState(key, value)) return false;
    state = static_cast<ZELK_TASK_STATE>(value);
    return true;
  });
}

bool NS_ZELK_DB::getSyncTaskState(const wchar_t* uid, int unusedVersion, ZELK_TASK_STATE& state) {
  return getBakTaskState(uid, unusedVersion, state);
}

bool NS_ZELK_DB::updateBakTaskStopType(const wchar_t* uid, int /*unusedVersion*/, int stopType) {
  return onTaskRow(
      uid, [&](TasksTable& t, const std::string& key) { return t.setRunStopType(key, stopType); });
}

bool NS_ZELK_DB::getBakTaskStopType(const wchar_t* uid, int /*unusedVersion*/, int& stopType) {
  return onTaskRow(
      uid, [&](TasksTable& t, const std::string& key) { return t.getRunStopType(key, stopType); });
}

// Unlike the run state, the stage is kept per version in the backup database, so the version
// number counts here.
bool NS_ZELK_DB::updateBakTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage,
                                    int code) {
  return updateStage(TaskDbKind::kBackup, uid, version, stage, code);
}

bool NS_ZELK_DB::updateBakTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage,
                                       int code) {
  return updateOldStage(TaskDbKind::kBackup, uid, version, stage, code);
}

bool NS_ZELK_DB::getBakTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage) {
  return readStage(TaskDbKind::kBackup, uid, version, stage);
}

bool NS_ZELK_DB::getBakTaskStageFromVerTable(const wchar_t* uid, int version,
                                             ZELK_TASKTRANS_STAGE& stage) {
  return getBakTaskStage(uid, version, stage);
}

bool NS_ZELK_DB::getBakTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage) {
  return readOldStage(TaskDbKind::kBackup, uid, version, stage);
}

bool NS_ZELK_DB::getBakTaskStageStr(const wchar_t* uid, int version, std::string& stage) {
  return withTaskInfoHelper(uid, version, false,
                            [&](TaskInfoHelper& h) { return h.getStageText(version, stage); });
}

bool NS_ZELK_DB::getBakTaskSrcCnt(const wchar_t* uid, int version, unsigned int& count) {
  return sourceCount(TaskDbKind::kBackup, uid, version, count);
}

bool NS_ZELK_DB::getBakTaskInfoSize(const wchar_t* uid, int version, unsigned int& size) {
  return taskInfoSize(TaskDbKind::kBackup, uid, version, zelkdb::kBackupSourceItemSize, size);
}

// Needs both the task row and the version's row, and fails as soon as either cannot be read. info
// is written last, after both reads, so a false answer leaves it untouched.
bool NS_ZELK_DB::getBakTaskInfo(const wchar_t* uid, int version, _tag_ZELK_BACKUP_TASK_INFO& info) {
  TasksTable::RunIdentity identity;
  if (!onTaskRow(uid, [&](TasksTable& t, const std::string& key) {
        return t.getRunIdentity(key, identity);
      })) {
    return false;
  }
  VersionRow row;
  if (!withTaskInfoHelper(uid, version, false,
                          [&](TaskInfoHelper& h) { return h.getVersionRow(version, row); })) {
    return false;
  }
  copyIdentity(identity, info);
  return true;
}

bool NS_ZELK_DB::getBakTaskInfo(const wchar_t* uid, int version,
                                _tag_ZELK_BACKUP_TASK_INFO** info) {
  // The first callback tells how many sources the version has, the second fills the new record
  // through the overload above. The caller gives the record back with freeTaskInfo.
  return allocateTaskInfo(
      info, [&](unsigned int& n) { return getBakTaskSrcCnt(uid, version, n); },
      [&](_tag_ZELK_BACKUP_TASK_INFO& record) { return getBakTaskInfo(uid, version, record); });
}

// delete ignores null but otherwise needs an object made by plain new, so a record in the caller's
// own storage must not come here.
void NS_ZELK_DB::freeTaskInfo(_tag_ZELK_BACKUP_TASK_INFO* info) { delete info; }

bool NS_ZELK_DB::getBakTaskVersionInfo(const wchar_t* uid, int version,
                                       _tag_ZELK_BACK_TASK_VERSION_INFO& info) {
  TasksTable::RunIdentity identity;
  // The identity is read only to test that the task has a row; nothing of it reaches info. A
  // version whose task has no row is therefore not reported.
  if (!onTaskRow(uid, [&](TasksTable& t, const std::string& key) {
        return t.getRunIdentity(key, identity);
      })) {
    return false;
  }
  return withTaskInfoHelper(uid, version, false, [&](TaskInfoHelper& h) {
    VersionRow row;
    if (!h.getVersionRow(version, row)) return false;
    // The date is the only member written; the others keep what the caller put there.
    info.date = row.date;
    return true;
  });
}

bool NS_ZELK_DB::getBakLastVersion(const wchar_t* uid, int& version) {
  return withTaskInfoHelper(uid, 0, false,
                            [&](TaskInfoHelper& h) { return h.getLastVersion(version); });
}

// Answers with a code where getBakLastVersion gives a bool, so a missing helper has a value of its
// own.
unsigned int NS_ZELK_DB::getBakLastVersion2(const wchar_t* uid, int& version) {
  return withTaskInfoHelper(uid, 0, kCodeNoVersionHelper, [&](TaskInfoHelper& h) -> unsigned int {
    return h.getLastVersion2(version);
  });
}

bool NS_ZELK_DB::getBakLastSuccVersion(const wchar_t* uid, int& version) {
  return withTaskInfoHelper(uid, 0, false,
                            [&](TaskInfoHelper& h) { return h.getLastSuccVersion(version); });
}
