// Restore file exports (table "file_0" of the backup task database) and the
// version of the last restore.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

using zelkdb::FilesHelper;
using zelkdb::TaskDatabase;
using zelkdb::TaskDbKind;
using namespace zelkdb::exports;

namespace {

// Codes of getLastRsetoryVersion.
constexpr unsigned int kRestoreMsgReadFailed = 267604095;  // 0x0FF3507F
constexpr unsigned int kRestoreMsgNotJson = 268652671;     // 0x1003507F
constexpr unsigned int kRestoreMsgNoVersion = 269439103;   // 0x100F507F

// The restore files helper of (uid, version); false when it cannot be made.
// The helper's operations fail when it holds no restore table.
template <class Op>
bool withRestore(const wchar_t* uid, int version, Op&& op) {
  // The result of op becomes the result of the export. A helper that cannot be made gives false as
  // well, and op has not run then, so a caller cannot tell that case from an operation that
  // failed.
  return withRestoreFilesHelper(uid, version, false, std::forward<Op>(op));
}

}  // namespace

bool NS_ZELK_DB::setRestoreFileInfo(const wchar_t* uid, int version,
                                    const _tag_ZELK_FILE_INFO& info) {
  return withRestore(uid, version, [&](FilesHelper& h) { return h.setRestoreFileInfo(info); });
}

bool NS_ZELK_DB::updateRestoreFileInfo(const wchar_t* uid, int version,
                                       const _tag_ZELK_FILE_INFO& info) {
  return withRestore(uid, version, [&](FilesHelper& h) { return h.updateRestoreFileInfo(info); });
}

bool NS_ZELK_DB::setRestoreFileState(const wchar_t* uid, int version, int id,
                                     ZELK_TASK_STATE state, unsigned int code) {
  return withRestore(uid, version,
                     [&](FilesHelper& h) { return h.setRestoreFileState(id, state, code); });
}

bool NS_ZELK_DB::getRestoreFileInfo(const wchar_t* uid, int version, int id,
                                    _tag_ZELK_FILE_INFO& info) {
  return withRestore(uid, version,
                     [&](FilesHelper& h) { return h.getRestoreFileInfo(id, &info); });
}

// If no helper can be made, the lambda never runs and count keeps whatever the caller had in it,
// so the return value has to be checked before count is used. The same holds for the size and list
// reads below.
bool NS_ZELK_DB::getRestoreFilesNum(const wchar_t* uid, int version, int& count) {
  return withRestore(uid, version, [&](FilesHelper& h) { return h.countRestoreFiles(&count); });
}

// count and startId are both plain int and go to the helper in this same order, so swapping them
// would compile without complaint and ask for the wrong page.
bool NS_ZELK_DB::getRestoreFiles(const wchar_t* uid, int version, int count, int startId,
                                 std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withRestore(uid, version,
                     [&](FilesHelper& h) { return h.getRestoreFiles(count, startId, &files); });
}

bool NS_ZELK_DB::getRestoreFilesNumByState(const wchar_t* uid, int version,
                                           ZELK_TASK_STATE state, int& count) {
  return withRestore(uid, version,
                     [&](FilesHelper& h) { return h.countRestoreFilesByState(state, &count); });
}

bool NS_ZELK_DB::getRestoreFilesSizeByState(const wchar_t* uid, int version,
                                            ZELK_TASK_STATE state, std::int64_t& size) {
  return withRestore(uid, version,
                     [&](FilesHelper& h) { return h.sumRestoreSizeByState(state, &size); });
}

bool NS_ZELK_DB::getRestoreFilesSize(const wchar_t* uid, int version, std::int64_t& size) {
  return withRestore(uid, version, [&](FilesHelper& h) { return h.sumRestoreFileSize(&size); });
}

bool NS_ZELK_DB::getRestoreFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                        int count, int startId,
                                        std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withRestore(uid, version, [&](FilesHelper& h) {
    // The helper takes the state first, ahead of count and startId, while the export takes it
    // after version. Keep the two orders apart when changing either signature.
    return h.getRestoreFilesByState(state, count, startId, &files);
  });
}

bool NS_ZELK_DB::getRestoreFileByTnode(const wchar_t* uid, int version, std::string& tNode,
                                       _tag_ZELK_FILE_INFO& info) {
  return withRestore(uid, version,
                     [&](FilesHelper& h) { return h.getRestoreFileByTNode(tNode, &info); });
}

bool NS_ZELK_DB::getRestoreFilesNeedTrans(const wchar_t* uid, int version, int count,
                                          int startId, std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withRestore(uid, version, [&](FilesHelper& h) {
    return h.getRestoreFilesNeedTrans(count, startId, &files);
  });
}

// The int argument is ignored because the drop applies to the one restore table of the task
// database, whatever the version. True means that the database was reached and the drop was
// requested; false comes from withTaskDb when it has no database to hand over.
bool NS_ZELK_DB::delRestoreFiles(const wchar_t* uid, int /*unused*/) {
  return withTaskDb(TaskDbKind::kBackup, uid, false, [](TaskDatabase& db) {
    db.dropRestoreTable();
    return true;
  });
}

bool NS_ZELK_DB::delBaskuupFiles(const wchar_t* uid, int version) {
  return withTaskDb(TaskDbKind::kBackup, uid, false, [&](TaskDatabase& db) {
    // A version without tables counts as already deleted, so asking to delete it is a success and
    // not an error.
    if (db.getVersionTables(version) == nullptr) return true;
    return db.dropVersionTables(version);
  });
}

// Here version is the value to store, not the key of the helper. Saving version 7 opens the helper
// of version 0 and records 7 there, which is where getLastRsetoryVersion looks for it.
bool NS_ZELK_DB::saveVersionToRestoreFolder(const wchar_t* uid, int version) {
  // The record lives in the folders table of version 0.
  return withRestore(uid, 0, [&](FilesHelper& h) { return h.saveRestoreVersion(version); });
}

// A return of 0 covers two outcomes: a version was read, or nothing was recorded and version was
// left alone. Callers therefore set a default first: restorePathVersion in the reports presets -1,
// so a result of 0 with -1 still in place means that no restore version is recorded.
unsigned int NS_ZELK_DB::getLastRsetoryVersion(const wchar_t* uid, int& version) {
  // Without a helper (the library cannot start, or the task database cannot
  // be opened) the record cannot be read: that is a failure, not "nothing
  // recorded". version stays untouched then.
  return withRestoreFilesHelper(uid, 0, kRestoreMsgReadFailed, [&](FilesHelper& h) {
    // The value is read into a local so that the caller's version changes to a stored number only
    // in the kOk case.
    int read = 0;
    switch (h.readRestoreVersion(&read)) {
      case FilesHelper::RestoreVersionResult::kOk:
        version = read;
        // The unsigned suffix matters: the lambda's return type is deduced, and a plain 0 would be
        // an int that conflicts with the unsigned codes returned below.
        return 0u;
      case FilesHelper::RestoreVersionResult::kNothingRecorded:
        return 0u;
      case FilesHelper::RestoreVersionResult::kReadFailed:
        // From here on the failures overwrite version with -1, unlike the case of a helper that
        // cannot be made, so a caller's default does not survive them.
        version = -1;
        return kRestoreMsgReadFailed;
      case FilesHelper::RestoreVersionResult::kNotJson:
        version = -1;
        return kRestoreMsgNotJson;
      case FilesHelper::RestoreVersionResult::kNoVersion:
        version = -1;
        return kRestoreMsgNoVersion;
    }
    // Reached only if the result matches none of the cases above; it gives the lambda a value on
    // every path and leaves version as it was.
    return kRestoreMsgReadFailed;
  });
}
