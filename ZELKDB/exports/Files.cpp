// Files and chunks of a backup version (table file_N), and the reset of the
// items that have not started (changeFileStatus).
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/sqlite/ResultCodes.h"

using zelkdb::FilesHelper;
using zelkdb::TaskDatabase;
using zelkdb::exports::withFilesHelper;
using zelkdb::exports::wideArg;

namespace {

// Wide texts written into a files table keep their first 766 characters.
constexpr std::size_t kTextUnits = 767;

// The common shape: a files helper for (uid, version), one operation, false
// when the helper cannot be had.
template <class Op>
bool withFiles(const wchar_t* uid, int version, Op&& op) {
  // op runs while the helper is alive and the helper is released on return, so op must not store
  // the reference. A false result can mean either that no helper was made or that op itself
  // failed; getBakFilesByNeedRestoreAndParent shows how to tell them apart.
  return withFilesHelper(uid, version, false, std::forward<Op>(op));
}

}  // namespace

bool NS_ZELK_DB::setBakFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.setFileInfo(info); });
}

bool NS_ZELK_DB::updateBakFileInfo(const wchar_t* uid, int version,
                                   const _tag_ZELK_FILE_INFO& info) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.updateFileInfo(info); });
}

bool NS_ZELK_DB::updateBakFileStateByid(const wchar_t* uid, int version, const int& id,
                                        ZELK_TASK_STATE state, const int& code) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // The code arrives as a signed int but is passed on as 32 unsigned bits, so -1 becomes
    // 4294967295. The bit pattern is kept, which matches setBakFileState, where the caller passes
    // an unsigned code to the same helper method.
    return h.setFileState(id, state, static_cast<std::uint32_t>(code));
  });
}

bool NS_ZELK_DB::setBakFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                 unsigned int code) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.setFileState(id, state, code); });
}

bool NS_ZELK_DB::getBakFileInfo(const wchar_t* uid, int version, int id,
                                _tag_ZELK_FILE_INFO& info) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.getFileInfo(id, &info); });
}

bool NS_ZELK_DB::getBakFilesByTnode(const wchar_t* uid, int version, const std::string& tNode,
                                    std::vector<_tag_ZELK_FILE_INFO>& files) {
  // tNode is narrow already and is passed at full length; the bound of kTextUnits applies to the
  // wide texts in this file.
  return withFiles(uid, version, [&](FilesHelper& h) { return h.getFilesByTNode(tNode, &files); });
}

bool NS_ZELK_DB::getBakChunksByParentIdAndNotState(const wchar_t* uid, int version, int pid,
                                                   ZELK_TASK_STATE state, int count, int startId,
                                                   std::vector<_tag_ZELK_FILE_INFO>& chunks) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // The state is one to exclude here, the opposite of getBakChunksByParentIdAndState. The two
    // take the same arguments in the same order, so swapping one for the other compiles but
    // selects different chunks.
    return h.getChunksByParentAndNotState(pid, state, count, startId, &chunks);
  });
}

bool NS_ZELK_DB::getBakFileByMd5(const wchar_t* uid, const int& version, const std::string& md5,
                                 int& id, std::wstring& name, std::wstring& fullPath) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // The version is used twice: it picks the helper, and it is also an argument of the lookup.
    // Pass the same value in both places when changing this.
    return h.getFileByMd5(version, md5, &id, &name, &fullPath);
  });
}

// These two only reach the version's tables; the columns they once wrote no
// longer exist, so they report false.
bool NS_ZELK_DB::setBakFileTempFullPath(const wchar_t* uid, int version, int, const wchar_t*) {
  (void)withFiles(uid, version, [](FilesHelper&) { return false; });
  // The result is false whether or not the tables were reached, so callers cannot use it to learn
  // that.
  return false;
}

// The id and the text have no names because they are not used. The call below still has effects:
// it starts the library if needed and asks the manager for the version's files helper.
bool NS_ZELK_DB::setBakFileTransTaskUid(const wchar_t* uid, int version, int, const wchar_t*) {
  (void)withFiles(uid, version, [](FilesHelper&) { return false; });
  return false;
}

// The transfer stage is not kept.
bool NS_ZELK_DB::setBakFileStage(const wchar_t*, int, int, ZELK_FILETRANS_STAGE) { return false; }

// As with the backup form above, no database is touched and the library is not started. The answer
// is false for any arguments.
bool NS_ZELK_DB::setSyncFileStage(const wchar_t*, int, int, ZELK_FILETRANS_STAGE) { return false; }

bool NS_ZELK_DB::updateBakFileUploadSize(const wchar_t* uid, int version, int id,
                                         const wchar_t* uploadSize) {
  // The text is converted before the helper is requested, and a null uploadSize becomes "". The
  // size is taken as text and is not checked here for being a number.
  const std::string text = wideArg(uploadSize, kTextUnits);
  return withFiles(uid, version, [&](FilesHelper& h) { return h.setUploadSize(id, text); });
}

bool NS_ZELK_DB::updateBakFileUploadSizeByName(const wchar_t* uid, int version, std::string tName,
                                               const wchar_t* uploadSize) {
  // This differs from updateBakFileUploadSize in how the row is chosen, by tName instead of by id.
  // Both cut the text at the same bound, so a change to one belongs in the other too.
  const std::string text = wideArg(uploadSize, kTextUnits);
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.setUploadSizeByTName(tName, text); });
}

// The id comes back as 64 bits, while the methods here that take a file id expect an int. A caller
// that passes the result on has to narrow it.
bool NS_ZELK_DB::getBakFileUploadIDByName(const wchar_t* uid, int version, std::string tName,
                                          std::int64_t& id) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.getIdByTName(tName, &id); });
}

// The size is read back as a number although the update methods above take it as text. Turning one
// into the other is left to the helper and its table.
bool NS_ZELK_DB::getBakFileUploadSizeByName(const wchar_t* uid, int version, std::string tName,
                                            std::int64_t& size) {
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.getUploadSizeByTName(tName, &size); });
}

bool NS_ZELK_DB::setBakFileUidInCloud(const wchar_t* uid, int version, int id,
                                      const wchar_t* cloudUid) {
  // The cloud uid is treated as an ordinary text of a files table, so up to 766 characters are
  // kept. The exports for cloud accounts bound their wide uid keys at 259.
  const std::string text = wideArg(cloudUid, kTextUnits);
  return withFiles(uid, version, [&](FilesHelper& h) { return h.setCloudUid(id, text); });
}

bool NS_ZELK_DB::setBakFileSizeInCloud(const wchar_t* uid, int version, int id, std::int64_t size) {
  // The size in the cloud is a plain 64-bit number, unlike the upload size above, and needs no
  // conversion.
  return withFiles(uid, version, [&](FilesHelper& h) { return h.setCloudSize(id, size); });
}

bool NS_ZELK_DB::getBakFilesNumByNeedRestore(const wchar_t* uid, int version, int& count) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.countFilesToRestore(&count); });
}

bool NS_ZELK_DB::getBakFilesByNeedRestore(const wchar_t* uid, int version, int count, int startId,
                                          std::vector<_tag_ZELK_FILE_INFO>& files) {
  // count and startId go to the helper unchanged, here and in the other paged reads. No range
  // check is made on this side, so the meaning of a zero or negative value is up to the helper's
  // query.
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.getFilesToRestore(count, startId, &files); });
}

bool NS_ZELK_DB::getBakFilesByNeedRestoreAndParent(const wchar_t* uid, int version, int pid,
                                                   int count, int startId,
                                                   std::vector<_tag_ZELK_FILE_INFO>& files) {
  // The flag separates two causes of a false result. The lambda runs during the withFiles call and
  // not at all when no helper could be made, so `reached` still being false afterwards means the
  // helper was missing.
  bool reached = false;
  const bool ok = withFiles(uid, version, [&](FilesHelper& h) {
    reached = true;
    return h.getFilesToRestoreOfParent(pid, count, startId, &files);
  });
  // If the library does not start, `reached` is false, so the line is logged and false is
  // returned. If the helper exists but its query fails, `reached` is true and false is returned
  // without this message.
  if (!reached) ZELK_LOG_ERROR("[getBakFilesByNeedRestoreAndParent] MAKE_FILES_HELPER failed!");
  return ok;
}

bool NS_ZELK_DB::getBakFilesNumByType(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                      int& count, std::string extra) {
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.countByType(type, extra, &count); });
}

bool NS_ZELK_DB::getTotalSizeByType(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                    std::int64_t& size, std::string extra) {
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.sumSizeByType(type, extra, &size); });
}

bool NS_ZELK_DB::getSuccessSize(const wchar_t* uid, int version, std::int64_t& size) {
  // The three success totals, here and in the next two exports, come from separate helper queries.
  // None is derived from another, so a change to what counts as success has to be made in each
  // query.
  return withFiles(uid, version, [&](FilesHelper& h) { return h.sumSuccessSize(&size); });
}

bool NS_ZELK_DB::getSuccessSizeByInCloud(const wchar_t* uid, int version, std::int64_t& size) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.sumSuccessSizeInCloud(&size); });
}

bool NS_ZELK_DB::getRestoreSuccessSize(const wchar_t* uid, int version, std::int64_t& size) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.sumRestoreSuccessSize(&size); });
}

bool NS_ZELK_DB::getBakFilesNum(const wchar_t* uid, int version, int& count) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.countFiles(&count); });
}

bool NS_ZELK_DB::getBakFiles(const wchar_t* uid, int version, int count, int startId,
                             std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.getFiles(count, startId, &files); });
}

bool NS_ZELK_DB::getBakFilesNumByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                       int& count) {
  // This runs the same query as getBakFileNumByStatus below, so the two give the same count for
  // the same arguments. Keep them together if the query is ever changed for one of them.
  return withFiles(uid, version, [&](FilesHelper& h) { return h.countFilesByState(state, &count); });
}

bool NS_ZELK_DB::getBakFileNumByStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                       int& count) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.countFilesByState(state, &count); });
}

bool NS_ZELK_DB::getBakFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                        std::int64_t& size) {
  // Sizes are summed into 64 bits while the counts above use an int, so the two output types are
  // not interchangeable.
  return withFiles(uid, version, [&](FilesHelper& h) { return h.sumSizeByState(state, &size); });
}

bool NS_ZELK_DB::getBakFilesSize(const wchar_t* uid, int version, std::int64_t& size) {
  return withFiles(uid, version, [&](FilesHelper& h) { return h.sumFileSize(&size); });
}

bool NS_ZELK_DB::getBakFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                    int count, int startId,
                                    std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    return h.getFilesByState(state, count, startId, &files);
  });
}

bool NS_ZELK_DB::getBakFilesByParentIdAndState(const wchar_t* uid, int version, int pid,
                                               ZELK_TASK_STATE state, int count, int startId,
                                               std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // The parent and the state are combined with a page here. The helper method for files is a
    // different one from getChunksByParentAndState, used further down with the same argument list,
    // so check which kind of item a caller wants.
    return h.getFilesByParentAndState(pid, state, count, startId, &files);
  });
}

bool NS_ZELK_DB::getBakChunksByParentId(const wchar_t* uid, int version, int pid, int count,
                                        int startId, std::vector<_tag_ZELK_FILE_INFO>& chunks) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // No state is given, so this is the query to use when chunks are wanted regardless of their
    // progress.
    return h.getChunksOfParent(pid, count, startId, &chunks);
  });
}

bool NS_ZELK_DB::getBakChunksByParentIdAndState(const wchar_t* uid, int version, int pid,
                                                ZELK_TASK_STATE state, int count, int startId,
                                                std::vector<_tag_ZELK_FILE_INFO>& chunks) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    return h.getChunksByParentAndState(pid, state, count, startId, &chunks);
  });
}

bool NS_ZELK_DB::getInfosByParentIdAndFinshAndType(const wchar_t* uid, int version, int pid,
                                                   std::vector<_tag_ZELK_FILE_INFO>& chunks) {
  // This call and the next have no count or startId, so the helper delivers its whole answer in
  // one go. For a parent with a great many chunks, the vector grows accordingly.
  return withFiles(uid, version, [&](FilesHelper& h) { return h.getFinishedChunks(pid, &chunks); });
}

bool NS_ZELK_DB::getInfosByParentIdAndSuccAndType(const wchar_t* uid, int version, int pid,
                                                  std::vector<_tag_ZELK_FILE_INFO>& chunks) {
  return withFiles(uid, version,
                   [&](FilesHelper& h) { return h.getSucceededChunks(pid, &chunks); });
}

bool NS_ZELK_DB::getBakChunksByParentIdAndErrorCode(const wchar_t* uid, int version, int pid,
                                                    int code, int count, int startId,
                                                    std::vector<_tag_ZELK_FILE_INFO>& chunks) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // The code stays a signed int here, whereas the state updates hand the helper an unsigned
    // code. Bear the difference in mind for codes with the top bit set, which are negative in this
    // form.
    return h.getChunksByParentAndCode(pid, code, count, startId, &chunks);
  });
}

bool NS_ZELK_DB::getBakChunksByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                     int count, int startId,
                                     std::vector<_tag_ZELK_FILE_INFO>& items) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // The selection is made by getType3ByState and takes no parent id, so the result can span the
    // items of several parents. The chunk queries above are all tied to one parent.
    return h.getType3ByState(state, count, startId, &items);
  });
}

bool NS_ZELK_DB::getBakFilesNeedTrans(const wchar_t* uid, int version, int count, int startId,
                                      std::vector<_tag_ZELK_FILE_INFO>& waiting,
                                      std::vector<_tag_ZELK_FILE_INFO>& current,
                                      std::vector<_tag_ZELK_FILE_INFO>& retry, std::string extra) {
  return withFiles(uid, version, [&](FilesHelper& h) {
    // One helper call fills the three lists, so a caller gets them from the same pass and not from
    // three separate exports. The same count and startId are given for the three together.
    return h.getFilesNeedTrans(count, startId, &waiting, &current, &retry, extra);
  });
}

bool NS_ZELK_DB::delBakFileInfos(const wchar_t* uid, int version) {
  // Dropping works on the task database itself, found or opened for the backup kind, and not
  // through a files helper. The result is false when that database cannot be had.
  return zelkdb::exports::withTaskDb(zelkdb::TaskDbKind::kBackup, uid, false,
                                     [&](TaskDatabase& db) {
                                       // Tables that cannot be had are as good as dropped.
                                       if (db.getVersionTables(version) == nullptr) return true;
                                       // This point is reached when getVersionTables returned an
                                       // object for the version, so the result now depends on the
                                       // drop itself. Deleting a version twice is therefore no
                                       // error as long as the second call finds no tables.
                                       return db.dropVersionTables(version);
                                     });
}

// A helper that cannot be made is reported as a failure code, never as 0.
int NS_ZELK_DB::changeFileStatus(const wchar_t* uid, int version, ZELK_TASK_STATE status) {
  // withFiles is not used here because it returns a bool, which would turn any nonzero code into
  // true. The type of the failure value sets the return type of withFilesHelper, so the cast to
  // int keeps the code whole.
  return withFilesHelper(uid, version, static_cast<int>(zelkdb::kCodeCantOpen),
                         [&](FilesHelper& h) {
                           // The helper's code is passed back as it is, cast to the same int type
                           // as the failure value above. A caller that sees kCodeCantOpen cannot
                           // tell from the number alone whether the helper was missing or the
                           // change itself returned that code.
                           return static_cast<int>(h.changeUnstartedStatus(status));
                         });
}
