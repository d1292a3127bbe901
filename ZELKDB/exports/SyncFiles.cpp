// Sync exports of files and chunks, their states, messages, identifiers,
// deletion, counts and sums. Each is one call on the sync helper of (uid,
// version); the version is the last parameter of the record- and id-first
// methods and the second one of the others.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

using zelkdb::FilesHelper_Sync;
using zelkdb::exports::wideArg;
using zelkdb::exports::withSyncHelper;

namespace {

// Wide paths and identifiers keep their first 766 characters.
constexpr std::size_t kPathUnits = 767;

using FileList = std::vector<_tag_ZELK_FILE_INFO_Sync>;

}  // namespace

// ---- files and chunks (version last) --------------------------------------------

bool NS_ZELK_DB::setSyncItemInfo(const wchar_t* uid, const _tag_ZELK_FILE_INFO_Sync& info,
                                 int version) {
  // The fallback false is returned when no helper can be had, for example when the task database
  // cannot be opened; the lambda does not run then. Otherwise the caller gets the result of
  // setFile, so false alone does not tell the two cases apart. Capturing info by reference is fine
  // because the lambda's result is what this call returns, so the lambda has finished by then.
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) { return h.setFile(info); });
}

bool NS_ZELK_DB::updateSyncItemInfo(const wchar_t* uid, const _tag_ZELK_FILE_INFO_Sync& info,
                                    int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.updateFile(info); });
}

bool NS_ZELK_DB::getSyncFileInfo(const wchar_t* uid, int id, _tag_ZELK_FILE_INFO_Sync& info,
                                 int version) {
  // info is an output here. Without a helper the lambda never runs and info keeps whatever the
  // caller had in it, so check the result before reading the record.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.getFile(id, info); });
}

bool NS_ZELK_DB::getSyncFilesByTnode(const wchar_t* uid, const std::string& tNode, FileList& files,
                                     int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.filesByTNode(tNode, files); });
}

bool NS_ZELK_DB::getSyncFilesNumByState(const wchar_t* uid, ZELK_TASK_STATE state, int& count,
                                        int version) {
  // Runs the same helper query as getSyncFileNumByStatus; only the place of the version differs.
  // The calls (uid, state, count, 3) here and (uid, 3, state, count) there both count in version
  // 3, so a change to one belongs in the other too.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.countFilesByState(state, count); });
}

bool NS_ZELK_DB::getSyncFilesNumByType(const wchar_t* uid, ZELK_ITEM_TYPE type, int& count,
                                       std::string extra, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The helper takes extra before count, the reverse of this method's own order. extra was
    // passed by value, so the lambda refers to this call's own copy, which outlives the query.
    return h.countFilesByType(type, extra, count);
  });
}

bool NS_ZELK_DB::getSyncFilesNum(const wchar_t* uid, int& count, int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.countFiles(count); });
}

bool NS_ZELK_DB::getSyncFilesByNeedRestore(const wchar_t* uid, int count, int startId,
                                           FileList& files, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The restore condition is carried by the choice of filesOfType0 alone: no state or type is
    // passed, so a caller cannot widen or narrow it from here.
    return h.filesOfType0(count, startId, files);
  });
}

bool NS_ZELK_DB::getSyncFilesByNeedRestoreAndParent(const wchar_t* uid, int pid, int count,
                                                    int startId, FileList& files, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // Adds the parent to the query of getSyncFilesByNeedRestore. pid, count and startId are plain
    // ints in a row, so a swapped pair still compiles and simply asks for a different page or
    // parent.
    return h.filesOfParentType0(pid, count, startId, files);
  });
}

bool NS_ZELK_DB::getSyncFiles(const wchar_t* uid, int count, int startId, FileList& files,
                              int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.files(count, startId, files); });
}

bool NS_ZELK_DB::getSyncFilesByParentId(const wchar_t* uid, int pid, int startId, int count,
                                        FileList& files, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // startId comes before count here, while getSyncFiles takes count first. For 50 files with a
    // start id of 200, pass 200, 50 to this method but 50, 200 to getSyncFiles; the compiler
    // accepts either order in both.
    return h.filesByParent(pid, startId, count, files);
  });
}

bool NS_ZELK_DB::getSyncFilesNeedTrans(const wchar_t* uid, int count, int startId,
                                       FileList& waiting, FileList& current, FileList& retry,
                                       std::string extra, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // One helper call serves all three lists. They share one type, so their order (waiting,
    // current, retry) is the only thing that tells them apart and must match the helper's.
    return h.filesNeedTrans(count, startId, waiting, current, retry, extra);
  });
}

bool NS_ZELK_DB::getSyncChunksByParentIdAndState(const wchar_t* uid, int pid,
                                                 ZELK_TASK_STATE state, int count, int startId,
                                                 FileList& chunks, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // count precedes startId in the chunk queries, as in getSyncFiles and unlike
    // getSyncFilesByParentId. Keep that order when adding another chunk query beside them.
    return h.chunksByParentAndState(pid, state, count, startId, chunks);
  });
}

bool NS_ZELK_DB::getSyncChunksByParentId(const wchar_t* uid, int pid, int count, int startId,
                                         FileList& chunks, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.chunksByParent(pid, count, startId, chunks);
  });
}

bool NS_ZELK_DB::getSyncChunksByParentIdAndErrorCode(const wchar_t* uid, int pid, int code,
                                                     int count, int startId, FileList& chunks,
                                                     int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // code is a signed int here, whereas setSyncFileState takes an unsigned one and casts it. A
    // caller holding an unsigned code has to convert it the same way: 0x80000001 is passed as
    // -2147483647.
    return h.chunksByParentAndCode(pid, code, count, startId, chunks);
  });
}

bool NS_ZELK_DB::getSyncChunksByState(const wchar_t* uid, ZELK_TASK_STATE state, int count,
                                      int startId, FileList& items, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.chunksByState(state, count, startId, items);
  });
}

bool NS_ZELK_DB::getSyncSuccFileBysNode(const wchar_t* uid, const wchar_t* path,
                                        _tag_ZELK_FILE_INFO_Sync& file,
                                        _tag_ZELK_FOLDER_INFO_Sync& /*unusedFolder*/,
                                        int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // Only file is handed to the helper; the folder parameter stays as the caller left it, even on
    // success. The path is converted inside the lambda, so it is not touched at all when there is
    // no helper.
    return h.succFileBySNode(wideArg(path, kPathUnits), file);
  });
}

bool NS_ZELK_DB::getSyncFileByFullPath(const wchar_t* uid, const wchar_t* path,
                                       _tag_ZELK_FILE_INFO_Sync& file,
                                       _tag_ZELK_FOLDER_INFO_Sync& folder, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // Unlike getSyncSuccFileBysNode, this passes both records on. The path is cut before the
    // lookup: one of 800 characters is looked up by its first 766, and two paths that differ only
    // after that point give the same argument.
    return h.fileByFullPath(wideArg(path, kPathUnits), file, folder);
  });
}

// ---- states, messages, identifiers and deletion (version second) ----------------

bool NS_ZELK_DB::setSyncFileInfo(const wchar_t* uid, int version,
                                 const _tag_ZELK_FILE_INFO_Sync& info) {
  // Same write as setSyncItemInfo, with the version moved ahead of the record. Keep the two in
  // step, since callers may use either form for the same rows.
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) { return h.setFile(info); });
}

bool NS_ZELK_DB::updateSyncFileInfo(const wchar_t* uid, int version,
                                    const _tag_ZELK_FILE_INFO_Sync& info) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.updateFile(info); });
}

// A code of 0xFFFFFFFF keeps the stored code.
bool NS_ZELK_DB::setSyncFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                  unsigned int code) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The cast turns 0xFFFFFFFF into -1, and that is the form in which the request to keep the
    // stored code reaches the helper. Small codes pass unchanged: 5 stays 5.
    return h.setFileState(id, state, static_cast<int>(code));
  });
}

bool NS_ZELK_DB::updateSyncFileStateByid(const wchar_t* uid, int version, const int& id,
                                         ZELK_TASK_STATE state, const int& code) {
  // Ends in the same helper method as setSyncFileState, but code is already signed. Passing -1
  // here therefore has the same effect as 0xFFFFFFFF there: the stored code is kept.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.setFileState(id, state, code); });
}

bool NS_ZELK_DB::setSyncFileUidInCloud(const wchar_t* uid, int version, int id,
                                       const wchar_t* cloudUid) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The identifier goes through the same limit as paths, so a longer one is handed over
    // shortened to 766 characters and no error is reported from here.
    return h.setFileCloudUid(id, wideArg(cloudUid, kPathUnits));
  });
}

bool NS_ZELK_DB::getSyncFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                     int count, int startId, FileList& files) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.filesByState(state, count, startId, files);
  });
}

bool NS_ZELK_DB::getSyncFilesByParentIdAndState(const wchar_t* uid, int version, int pid,
                                                ZELK_TASK_STATE state, int count, int startId,
                                                FileList& files) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // version and pid are neighbouring ints in this signature. With (uid, 3, 40, ...) the helper
    // is opened for version 3 and asked for parent 40; swapping them compiles and queries another
    // version.
    return h.filesByParentAndState(pid, state, count, startId, files);
  });
}

bool NS_ZELK_DB::updateSyncFileMsgById(const wchar_t* uid, int version, int id,
                                       const std::string& msg) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.setFileMsg(id, msg); });
}

// Reads the folders row of that id, as existing callers expect.
bool NS_ZELK_DB::getSyncFileMsgById(const wchar_t* uid, int version, int id, std::string& msg) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.folderMsg(id, msg); });
}

bool NS_ZELK_DB::delSyncFileInfo(const wchar_t* uid, int version, const int& id) {
  // The version has already done its work in choosing the helper, so deleteFile needs only the id.
  // The same id passed with another version goes to another helper.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.deleteFile(id); });
}

// ---- counts and sums (version second) --------------------------------------------

bool NS_ZELK_DB::getSyncFileNumByStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                        int& count) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.countFilesByState(state, count); });
}

bool NS_ZELK_DB::getSyncFilesSize(const wchar_t* uid, int version, std::int64_t& size) {
  // The sum is 64-bit because file sizes soon exceed an int: three files of 1 GiB make 3221225472
  // bytes, above the 32-bit signed limit of 2147483647.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.filesSize(size); });
}

bool NS_ZELK_DB::getSyncFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                         std::int64_t& size) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.filesSizeByState(state, size); });
}

bool NS_ZELK_DB::getSuccessSize_Sync(const wchar_t* uid, int version, std::int64_t& size) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.successSize(size); });
}

bool NS_ZELK_DB::getSuccessSizeByInCloud_Sync(const wchar_t* uid, int version,
                                              std::int64_t& size) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.successSizeInCloud(size); });
}

bool NS_ZELK_DB::getTotalSizeByType_Sync(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                         std::int64_t& size, std::string extra) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // Here the output comes before extra, while countFilesByType takes extra before its output.
    // Check the order when copying one of these calls to make the other.
    return h.totalSizeByType(type, size, extra);
  });
}

bool NS_ZELK_DB::getAllVersionTotalSizeByType_Sync(const wchar_t* uid, int version,
                                                   ZELK_ITEM_TYPE type, std::int64_t& size,
                                                   std::string extra) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The version is still needed although the query is not the per-version one: it selects the
    // helper to open. totalSizeByTypeAny itself is given no version.
    return h.totalSizeByTypeAny(type, size, extra);
  });
}
