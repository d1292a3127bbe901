// Sync versions, stages, progress, task info and drives: the backup version
// exports on the sync task database's version and drive tables.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/VersionExports.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"

using zelkdb::FilesHelper_Sync;
using zelkdb::ProgressRecord;
using zelkdb::TaskDatabase;
using zelkdb::TaskDbKind;
using zelkdb::TaskInfoHelper;
using zelkdb::TasksTable;
using zelkdb::VersionRow;
using namespace zelkdb::exports;

namespace {

// The sync helper of (uid, version), used through its version operations.
template <class R, class Op>
R withSyncInfo(const wchar_t* uid, int version, R failure, Op&& op) {
  // The sync kind makes withVersionInfo open a sync helper for (uid, version) and hand op the
  // TaskInfoHelper made by its versionInfo(). That object is a local of the callback, so op must
  // not keep a reference to it. When the helper cannot be had, op does not run and failure is
  // returned as given.
  return withVersionInfo(TaskDbKind::kSync, uid, version, failure, std::forward<Op>(op));
}

// Turns every two consecutive double quotes into one, scanning from the left.
std::string undoubleQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // The extra step skips the second quote of a pair, and the loop's own increment then moves
    // past it. Thus {""a"":1} becomes {"a":1}, three quotes in a row become two, and four become
    // two as well. The bound check keeps text[i + 1] inside the string when a quote is the last
    // character.
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

}  // namespace

bool NS_ZELK_DB::getSyncCurVersion(const wchar_t* uid, int& version) {
  // Comes before manager() is used. A failed start leaves version untouched, unlike the missing
  // file case below, which sets it to -1.
  if (!ensureStarted()) return false;
  // Checked before a helper is asked for, so a uid without a sync database gets -1 as well as
  // false. A later failure of the helper or of getMaxVersion also returns false, but this function
  // does not set -1 for it.
  if (!manager().taskDbFileExists(uidKey(uid), TaskDbKind::kSync)) {
    version = -1;
    return false;
  }
  // Version 0 is passed because the question is about the whole task database, not one version.
  // The other exports that look for versions do the same.
  return withSyncInfo(uid, 0, false, [&](TaskInfoHelper& h) { return h.getMaxVersion(version); });
}

bool NS_ZELK_DB::getSyncVersions(const wchar_t* uid, std::set<int>& versions) {
  return withSyncInfo(uid, 0, false,
                      [&](TaskInfoHelper& h) { return h.versionTable()->getVersionIds(versions); });
}

unsigned int NS_ZELK_DB::getSyncLastVersion2(const wchar_t* uid, int& version) {
  // Returns a code, not a bool. kCodeNoVersionHelper marks the case where getLastVersion2 was
  // never reached; other values come from that call. Testing the result as if it were a bool would
  // mix the two up.
  return withSyncInfo(uid, 0, kCodeNoVersionHelper, [&](TaskInfoHelper& h) -> unsigned int {
    return h.getLastVersion2(version);
  });
}

bool NS_ZELK_DB::getSyncLastSuccVersion(const wchar_t* uid, int& version) {
  return withSyncInfo(uid, 0, false,
                      [&](TaskInfoHelper& h) { return h.getLastSuccVersion(version); });
}

bool NS_ZELK_DB::delSyncVersion(const wchar_t* uid, int version) {
  // deleteVersion removes the version row first and stops if that fails, so the tables stay as
  // long as the row does. After that it tries both the drive table and the files and folders
  // tables, even if the first drop fails, and returns false if either did.
  return withTaskDb(TaskDbKind::kSync, uid, false,
                    [&](TaskDatabase& db) { return deleteVersion(db, version); });
}

bool NS_ZELK_DB::delSyncFileInfos(const wchar_t* uid, int version) {
  // The version row stays, so the version can still be listed afterwards. When the version's
  // tables cannot be had, deleteVersionFiles counts that as done and returns true.
  return withTaskDb(TaskDbKind::kSync, uid, false,
                    [&](TaskDatabase& db) { return deleteVersionFiles(db, version); });
}

bool NS_ZELK_DB::setSyncTaskInfo(const wchar_t* uid, int version,
                                 const _tag_ZELK_SYNC_TASK_INFO& info) {
  if (!ensureStarted()) return false;
  // The task row in the main database is written first and its results are dropped. The return
  // value therefore speaks for the task database alone, and the row's new display name and valid
  // flag stay even when the second write fails.
  writeTaskRowFields(uid, info);
  return setSyncTaskInfoInTaskDB(uid, version, info);
}

bool NS_ZELK_DB::setSyncTaskInfoInTaskDB(const wchar_t* uid, int version,
                                         const _tag_ZELK_SYNC_TASK_INFO& info) {
  return setTaskInfoInTaskDb(TaskDbKind::kSync, uid, version, info);
}

bool NS_ZELK_DB::getSyncTaskInfo(const wchar_t* uid, int version, _tag_ZELK_SYNC_TASK_INFO& info) {
  // The version row is read before the task row.
  VersionRow row;
  // A failed read of the version row ends the call here, before info is touched.
  if (!withSyncInfo(uid, version, false,
                    [&](TaskInfoHelper& h) { return h.getVersionRow(version, row); })) {
    return false;
  }
  TasksTable::RunIdentity identity;
  // Reads into a local first, so a failure here still leaves the caller's record as it was.
  if (!withTaskRow(uid, false, [&](TasksTable& t, const std::string& key) {
        return t.getRunIdentity(key, identity);
      })) {
    return false;
  }
  // Sets the task type, uid, name and display name, each text bounded by the size of its array.
  // Other members of info keep what the caller, or newTaskInfo in the allocating overload, put
  // there.
  copyIdentity(identity, info);
  return true;
}

bool NS_ZELK_DB::getSyncTaskInfo(const wchar_t* uid, int version, _tag_ZELK_SYNC_TASK_INFO** info) {
  // The source count must be readable, but its number does not size the allocation: one Info is
  // made. The second lambda passes a reference and so picks the overload above, not this one
  // again. On success the caller owns *info and releases it with freeTaskInfo; on failure *info is
  // not written and the new record is destroyed.
  return allocateTaskInfo(
      info, [&](unsigned int& n) { return getSyncTaskSrcCnt(uid, version, n); },
      [&](_tag_ZELK_SYNC_TASK_INFO& record) { return getSyncTaskInfo(uid, version, record); });
}

// Matches the make_unique allocation in newTaskInfo, so it takes one record from the allocating
// overload, never an array or a record on the stack. A null pointer is allowed, as delete ignores
// it.
void NS_ZELK_DB::freeTaskInfo(_tag_ZELK_SYNC_TASK_INFO* info) { delete info; }

bool NS_ZELK_DB::getSyncTaskSrcCnt(const wchar_t* uid, int version, unsigned int& count) {
  return sourceCount(TaskDbKind::kSync, uid, version, count);
}

bool NS_ZELK_DB::getSyncTaskInfoSize(const wchar_t* uid, int version, unsigned int& size) {
  // The record's size depends on the size of one source entry, so the sync entry size has to go
  // along with the kind; changing one without the other would give the wrong size.
  return taskInfoSize(TaskDbKind::kSync, uid, version, zelkdb::kSyncSourceItemSize, size);
}

bool NS_ZELK_DB::updateSyncTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage,
                                     int code) {
  return updateStage(TaskDbKind::kSync, uid, version, stage, code);
}

bool NS_ZELK_DB::updateSyncTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage,
                                        int code) {
  return updateOldStage(TaskDbKind::kSync, uid, version, stage, code);
}

bool NS_ZELK_DB::getSyncTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage) {
  return readStage(TaskDbKind::kSync, uid, version, stage);
}

bool NS_ZELK_DB::getSyncTaskStageFromVerTable(const wchar_t* uid, int version,
                                              ZELK_TASKTRANS_STAGE& stage) {
  // Gives the same answer as getSyncTaskStage by calling it, so a change there shows up here too.
  return getSyncTaskStage(uid, version, stage);
}

bool NS_ZELK_DB::getSyncTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage) {
  return readOldStage(TaskDbKind::kSync, uid, version, stage);
}

bool NS_ZELK_DB::updateSyncTaskExecTime(const wchar_t* uid, int version, std::int64_t time) {
  return withSyncInfo(uid, version, false,
                      [&](TaskInfoHelper& h) { return h.updateBakTaskExecTime(version, time); });
}

bool NS_ZELK_DB::updateSyncTaskReferenceVer(const wchar_t* uid, int version,
                                            int /*referenceVersion*/) {
  return withSyncInfo(uid, version, false, [](TaskInfoHelper&) { return true; });
}

bool NS_ZELK_DB::updateSyncVersionSuccessFileInfo(const wchar_t* uid, int version, int count,
                                                  std::int64_t size, int totalfile,
                                                  std::int64_t totalsize, bool bIsExistErrorList) {
  return updateSuccessFileInfo(TaskDbKind::kSync, uid, version, count, size, totalfile, totalsize,
                               bIsExistErrorList);
}

bool NS_ZELK_DB::updateSyncVersionErrorCode(const wchar_t* uid, int version, unsigned int errCode) {
  return updateErrorCode(TaskDbKind::kSync, uid, version, errCode);
}

bool NS_ZELK_DB::getSyncTaskSizeInCloud(const wchar_t* uid, int version, std::int64_t& size,
                                        std::int64_t& count, std::int64_t& totalfile,
                                        std::int64_t& totalsize) {
  // The four outputs travel through a ProgressRecord seeded with the caller's values and are
  // copied back on success, so a false result leaves all of them unchanged.
  return sizeInCloud(TaskDbKind::kSync, uid, version, size, count, totalfile, totalsize);
}

bool NS_ZELK_DB::updateSyncTaskVersionDiffJson(const wchar_t* uid, int version,
                                               const std::string& json) {
  return withSyncInfo(uid, version, false, [&](TaskInfoHelper& h) {
    // Doubled quotes are halved before the text is stored, so the caller may pass {""n"":1} and
    // {"n":1} goes to the table.
    return h.updateDiffJson(version, undoubleQuotes(json));
  });
}

bool NS_ZELK_DB::getSyncTaskVersionDiffJson(const wchar_t* uid, int version, std::string& json) {
  // The stored text is handed out as getDiffJson gives it. Quotes are not doubled again here, so
  // text read back is not in the form a doubling caller passed in.
  return withSyncInfo(uid, version, false,
                      [&](TaskInfoHelper& h) { return h.getDiffJson(version, json); });
}

bool NS_ZELK_DB::getSyncTaskCloudDefByCloudUid(const wchar_t* uid, const int& version,
                                               const wchar_t* cloudUid,
                                               _tag_ZELK_CLOUD_ITEM_DEF& cloud) {
  return withSyncInfo(uid, version, false, [&](TaskInfoHelper& h) {
    // The lookup takes no version of its own; the version counts through the helper that was
    // opened for it. The overload below runs the same kind of lookup by cloud uid but fills a
    // drive item, so the type of the last argument decides which one is called.
    return h.getCloudDefByDid(wideArg(cloudUid, kCloudUidUnits), cloud);
  });
}

bool NS_ZELK_DB::getSyncTaskCloudDefByCloudUid(const wchar_t* uid, const int& version,
                                               const wchar_t* cloudUid,
                                               _tag_ZELK_DRIVE_ITEM& drive) {
  return withSyncInfo(uid, version, false, [&](TaskInfoHelper& h) {
    return h.getDriveByDid(wideArg(cloudUid, kCloudUidUnits), drive);
  });
}

bool NS_ZELK_DB::updataSyncTaskCloudDef(const wchar_t* uid, const int& version,
                                        const _tag_ZELK_DRIVE_ITEM& drive) {
  // No separate key is passed: whatever identifies the drive to change has to be set in the drive
  // item itself.
  return withSyncInfo(uid, version, false, [&](TaskInfoHelper& h) { return h.updateDrive(drive); });
}

bool NS_ZELK_DB::getSyncTaskCloudInfoById(const wchar_t* uid, const int& version, const int& id,
                                          _tag_ZELK_DRIVE_ITEM& drive) {
  // Looks up by numeric id, where the two cloud uid overloads look up by text.
  return withSyncInfo(uid, version, false,
                      [&](TaskInfoHelper& h) { return h.getDriveById(id, drive); });
}
