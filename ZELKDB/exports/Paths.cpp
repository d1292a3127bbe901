// Full paths and trees of a backup version.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/platform/Platform.h"
#include "ZELKDB/sqlite/DbConnection.h"

using zelkdb::FilesHelper;
using namespace zelkdb::exports;

namespace {

// Units of a wide path that are used (766 characters).
constexpr std::size_t kPathUnits = 767;

// The exports that take a wide path convert it here, so one limit holds for them all. Each checks
// for null first, so a null path doesn't reach this conversion.
std::string pathArg(const wchar_t* path) { return wideArg(path, kPathUnits); }

template <class Op>
bool withPaths(const wchar_t* uid, int version, Op&& op) {
  // As with the folder exports, `false` is the answer when the helper can't be made, and op is
  // skipped in that case.
  return withFilesHelper(uid, version, false, std::forward<Op>(op));
}

}  // namespace

bool NS_ZELK_DB::getBakFileByFullPath(const wchar_t* uid, int version, const wchar_t* path,
                                      _tag_ZELK_FILE_INFO& file, _tag_ZELK_FOLDER_INFO& folder) {
  // Refused before a helper is made, so a null path costs no database work and leaves both output
  // records as they were.
  if (path == nullptr) return false;
  return withPaths(uid, version, [&](FilesHelper& h) {
    // The path is converted inside the lambda, so this happens only once a helper exists. File and
    // folder are both handed over for the one lookup.
    return h.getFileByFullPath(pathArg(path), &file, &folder);
  });
}

bool NS_ZELK_DB::getBakFolderByFullPath(const wchar_t* uid, int version, const wchar_t* path,
                                        _tag_ZELK_FOLDER_INFO& folder) {
  if (path == nullptr) return false;
  return withPaths(uid, version,
                   [&](FilesHelper& h) { return h.getFolderByFullPath(pathArg(path), &folder); });
}

bool NS_ZELK_DB::getBakSuccFileBysNode(const wchar_t* uid, int version, const wchar_t* path,
                                       _tag_ZELK_FILE_INFO& file,
                                       _tag_ZELK_FOLDER_INFO& /*unusedFolder*/) {
  if (path == nullptr) return false;
  // The path text is used as the sNode key here, not walked as a full path. The folder parameter
  // stays in the signature but is never written, so callers must not read a result from it.
  return withPaths(uid, version,
                   [&](FilesHelper& h) { return h.getSuccFileBySNode(pathArg(path), &file); });
}

bool NS_ZELK_DB::getBakFilesByParentId(const wchar_t* uid, int version, int pid, int startId,
                                       int count, std::vector<_tag_ZELK_FILE_INFO>& files) {
  return withPaths(uid, version, [&](FilesHelper& h) {
    // Paging order is startId, then count, the reverse of the state-filtered export that follows.
    return h.getFilesByParent(pid, startId, count, &files);
  });
}

bool NS_ZELK_DB::getBakFilesByParentIdAndState_notChunk(const wchar_t* uid, int version, int pid,
                                                        ZELK_TASK_STATE state, int count,
                                                        int startId,
                                                        std::vector<_tag_ZELK_FILE_INFO>& files) {
  // The state is the stored number as given (no translation).
  return withPaths(uid, version, [&](FilesHelper& h) {
    // Count precedes startId in this call; both are ints, so copying the argument order from
    // getFilesByParent would compile and quietly ask for the wrong page.
    return h.getFilesByParentAndStoredStatus(pid, state, count, startId, &files);
  });
}

bool NS_ZELK_DB::getBakTaskSrcTree(const wchar_t* uid, int version, _tag_ZELK_TREE_NODE& root) {
  return withPaths(uid, version, [&](FilesHelper& h) {
    // One read transaction gives the tree a consistent view of both tables.
    // It is held by a pending read, so it never takes the write lock and
    // never begins, commits or rolls back a caller's batch (which, when
    // open, is simply used as it is).
    zelkdb::DbConnection* connection =
        h.filesTable() != nullptr ? h.filesTable()->connection() : nullptr;
    // Declared outside the `if` so that it lives to the end of the lambda. Declared inside, it
    // would be destroyed before getSrcTree runs and the read transaction would no longer cover the
    // tree.
    zelkdb::CachedStatement hold;
    // Without a files table or a connection `hold` stays empty, and the tree is still read, only
    // without the shared view.
    if (connection != nullptr) hold = connection->holdReadTransaction();
    // The return value is computed before `hold` is destroyed, so the whole tree is built while
    // the read is still pending.
    return h.getSrcTree(&root);
  });
}

bool NS_ZELK_DB::getFileOrFloderFullPath(const wchar_t* uid, int version, std::string tNode,
                                         std::string& fullPath, std::string& topName) {
  return withPaths(uid, version, [&](FilesHelper& h) {
    ZELK_LOG_INFO("[DBINFO] Begin to getFileFullPath! ");
    // The walk starts from a file entry, as kFile says, although the export's name also mentions
    // folders; getFloderFullPath is the one that starts from a folder.
    const bool ok = h.fullPathByTNode(FilesHelper::PathStart::kFile, tNode, "/", &fullPath,
                                      &topName);
    // The path is logged only after success, since `fullPath` need not hold a result otherwise.
    if (ok) ZELK_LOG_INFO("[DBINFO] End to getFileFullPath! fullPath:%s", fullPath.c_str());
    return ok;
  });
}

bool NS_ZELK_DB::getFileFullPath(const wchar_t* uid, int version, std::string tNode,
                                 std::string& fullPath, std::string& topName) {
  // The local path: the system's separator, where the other walks keep "/".
  const std::string separator(1, zelkdb::kPathSeparator);
  return withPaths(uid, version, [&](FilesHelper& h) {
    // Same walk as getFileOrFloderFullPath with another separator. The string is built before the
    // lambda and captured by reference, so it outlives the walk.
    return h.fullPathByTNode(FilesHelper::PathStart::kFile, tNode, separator, &fullPath,
                             &topName);
  });
}

bool NS_ZELK_DB::getFloderFullPath(const wchar_t* uid, int version, std::string tNode,
                                   std::string& fullPath, std::string& topName) {
  return withPaths(uid, version, [&](FilesHelper& h) {
    // kFolder makes the walk begin at a folder entry, so tNode must be that of a folder; the
    // separator is "/" whatever the system uses.
    return h.fullPathByTNode(FilesHelper::PathStart::kFolder, tNode, "/", &fullPath, &topName);
  });
}

bool NS_ZELK_DB::getFileOrFloderFullPathById(const wchar_t* uid, int version, int id,
                                             std::string& fullPath, std::string& topName) {
  // Only the id is passed: unlike the tNode variants, this call names neither a start kind nor a
  // separator, so both are left to the helper.
  return withPaths(uid, version,
                   [&](FilesHelper& h) { return h.fullPathById(id, &fullPath, &topName); });
}

bool NS_ZELK_DB::getFloderFullPathById(const wchar_t* uid, int version, int id,
                                       std::string& path) {
  return withPaths(uid, version, [&](FilesHelper& h) {
    // This flag is the only difference from getFloderFullPathInDestById, which passes false; keep
    // the two exports in step when changing either.
    return h.folderPathById(id, /*restartAtDriveRoot=*/true, &path);
  });
}

bool NS_ZELK_DB::getFloderFullPathInDestById(const wchar_t* uid, int version, int id,
                                             std::string& path) {
  return withPaths(uid, version, [&](FilesHelper& h) {
    return h.folderPathById(id, /*restartAtDriveRoot=*/false, &path);
  });
}
