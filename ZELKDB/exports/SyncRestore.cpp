// Sync exports of restore files (the table "file_0" of the sync task
// database) and of the version the last restore used (row -2 of the folders
// table of version 0).
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

using zelkdb::FilesHelper_Sync;
using zelkdb::TaskDatabase;
using zelkdb::TaskDbKind;
using zelkdb::exports::withSyncHelper;
using zelkdb::exports::withTaskDb;

namespace {

using FileList = std::vector<_tag_ZELK_FILE_INFO_Sync>;

}  // namespace

bool NS_ZELK_DB::setSyncRestoreFileInfo(const wchar_t* uid, int version,
                                        const _tag_ZELK_FILE_INFO_Sync& info) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.setRestoreFile(info); });
}

bool NS_ZELK_DB::updateSyncRestoreFileInfo(const wchar_t* uid, int version,
                                           const _tag_ZELK_FILE_INFO_Sync& info) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.updateRestoreFile(info); });
}

// A code of 0xFFFFFFFF keeps the stored code.
bool NS_ZELK_DB::setRestoreSyncFileState(const wchar_t* uid, int version, int id,
                                         ZELK_TASK_STATE state, unsigned int code) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.setRestoreFileState(id, state, static_cast<int>(code));
  });
}

bool NS_ZELK_DB::getSyncRestoreFiles(const wchar_t* uid, int version, int count, int startId,
                                     FileList& files) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.restoreFiles(count, startId, files);
  });
}

bool NS_ZELK_DB::getSyncRestoreFileByTnode(const wchar_t* uid, int version, std::string& tNode,
                                           _tag_ZELK_FILE_INFO_Sync& info) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.restoreFileByTNode(tNode, info); });
}

bool NS_ZELK_DB::getSyncRestoreFilesNeedTrans(const wchar_t* uid, int version, int count,
                                              int startId, FileList& files) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.restoreFilesNeedTrans(count, startId, files);
  });
}

bool NS_ZELK_DB::getSyncRestoreFilesByState(const wchar_t* uid, int version,
                                            ZELK_TASK_STATE state, int count, int startId,
                                            FileList& files) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.restoreFilesByState(state, count, startId, files);
  });
}

bool NS_ZELK_DB::getSyncRestoreFilesNum(const wchar_t* uid, int version, int& count) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.restoreFilesNum(count); });
}

bool NS_ZELK_DB::getSyncRestoreFilesNumByState(const wchar_t* uid, int version,
                                               ZELK_TASK_STATE state, int& count) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.restoreFilesNumByState(state, count);
  });
}

bool NS_ZELK_DB::getSyncRestoreFilesSize(const wchar_t* uid, int version, std::int64_t& size) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.restoreFilesSize(size); });
}

bool NS_ZELK_DB::getSyncRestoreFilesSizeByState(const wchar_t* uid, int version,
                                                ZELK_TASK_STATE state, std::int64_t& size) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.restoreFilesSizeByState(state, size);
  });
}

bool NS_ZELK_DB::getSyncRestoreSuccessSize(const wchar_t* uid, int version, std::int64_t& size) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.restoreSuccessSize(size); });
}

// Drops "file_0" so that the next helper creates it afresh; false only when
// the library cannot start or the task database cannot be had.
bool NS_ZELK_DB::delSyncRestoreFiles(const wchar_t* uid, int /*unused*/) {
  return withTaskDb(TaskDbKind::kSync, uid, false, [](TaskDatabase& db) {
    db.dropRestoreTable();
    return true;
  });
}

bool NS_ZELK_DB::saveSyncVersionToRestoreFolder(const wchar_t* uid, int version) {
  return withSyncHelper(uid, 0, false,
                        [&](FilesHelper_Sync& h) { return h.saveRestoreVersion(version); });
}

unsigned int NS_ZELK_DB::getLastSyncRsetoryVersion(const wchar_t* uid, int& version) {
  // Without a helper (the library cannot start, or the task database cannot
  // be opened) the record cannot be read: a failure, not "nothing recorded".
  // version stays untouched then.
  constexpr unsigned int kReadFailed = 402542719;  // 0x17FE507F
  return withSyncHelper(uid, 0, kReadFailed,
                        [&](FilesHelper_Sync& h) { return h.lastRestoreVersion(version); });
}
