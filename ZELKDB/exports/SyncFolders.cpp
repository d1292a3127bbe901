// Sync exports of folders, folder states, ancestors and full paths. Each is
// one call on the sync helper of (uid, version); the version is the last
// parameter of the record- and id-first methods and the second one of the
// others.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

using zelkdb::FilesHelper_Sync;
using zelkdb::exports::wideArg;
using zelkdb::exports::withSyncHelper;

namespace {

// Same limit as for file paths: 767 units leave room for 766 characters. Keep it equal to the
// constant in SyncFiles.cpp, or a long path would be cut at different points in the file and
// folder lookups.
constexpr std::size_t kPathUnits = 767;

using FolderList = std::vector<_tag_ZELK_FOLDER_INFO_Sync>;

}  // namespace

// ---- folders (version last) ---------------------------------------------------------

bool NS_ZELK_DB::setSyncItemFolderInfo(const wchar_t* uid, const _tag_ZELK_FOLDER_INFO_Sync& info,
                                       int version) {
  // Folder records have their own helper methods, separate from setFile and updateFile. false
  // means either that no helper could be had or that setFolder itself returned false.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.setFolder(info); });
}

bool NS_ZELK_DB::updateSyncFolderInfo(const wchar_t* uid, const _tag_ZELK_FOLDER_INFO_Sync& info,
                                      int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.updateFolder(info); });
}

bool NS_ZELK_DB::getSyncFolderInfo(const wchar_t* uid, int id, _tag_ZELK_FOLDER_INFO_Sync& info,
                                   int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.getFolder(id, info); });
}

bool NS_ZELK_DB::getSyncFolders(const wchar_t* uid, int count, int startId, FolderList& folders,
                                int version) {
  // count comes before startId here, but the other paged folder queries take startId first. Both
  // are ints, so a call copied from one to the other compiles with the two values exchanged.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.folders(count, startId, folders); });
}

bool NS_ZELK_DB::getSyncFoldesByParentId(const wchar_t* uid, int pid, int startId, int count,
                                         FolderList& folders, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // For 20 folders with a start id of 100 this takes 100, 20, whereas getSyncFolders takes 20,
    // 100.
    return h.foldersByParent(pid, startId, count, folders);
  });
}

bool NS_ZELK_DB::getSyncFolderBysNode(const wchar_t* uid, const std::string& sNode,
                                      _tag_ZELK_FOLDER_INFO_Sync& info, int version) {
  // Fills a single record. When several folders may share the node, getSyncFoldersBysNode returns
  // them as a list, page by page.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.folderBySNode(sNode, info); });
}

bool NS_ZELK_DB::getSyncFoldersBysNode(const wchar_t* uid, const std::string& sNode, int startId,
                                       int count, FolderList& folders, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.foldersBySNode(sNode, startId, count, folders);
  });
}

bool NS_ZELK_DB::getSyncFoldersNum(const wchar_t* uid, int& count, int version) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.countFolders(count); });
}

bool NS_ZELK_DB::getSyncFoldesByTdid(const wchar_t* uid, int tDid, int startId, int count,
                                     FolderList& folders, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    return h.foldersByTDid(tDid, startId, count, folders);
  });
}

bool NS_ZELK_DB::getSyncFolderByFullPath(const wchar_t* uid, const wchar_t* path,
                                         _tag_ZELK_FOLDER_INFO_Sync& folder, int version) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The path is cut to 766 characters before the lookup, so the helper never sees the rest of a
    // longer one. Only a folder record is passed, unlike getSyncFileByFullPath, which passes a
    // file and a folder.
    return h.folderByFullPath(wideArg(path, kPathUnits), folder);
  });
}

// ---- states, ancestors, paths and deletion (version second) ------------------------

// The code is always written.
bool NS_ZELK_DB::setSyncFolderState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                    unsigned int code) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // The cast makes 0xFFFFFFFF arrive as -1. For folders that is an ordinary value that gets
    // stored, not the keep marker it is in setSyncFileState, so pass the existing code again if it
    // must survive a state change.
    return h.setFolderState(id, state, static_cast<int>(code));
  });
}

bool NS_ZELK_DB::getAllSyncFolderByParentId(const wchar_t* uid, int version, int pid,
                                            FolderList& folders) {
  // No count or startId is passed, so the caller cannot limit the result. Use
  // getSyncFoldesByParentId to read a large parent in pages.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.allFoldersOfParent(pid, folders); });
}

bool NS_ZELK_DB::getSyncFoldesByByGuid(const wchar_t* uid, int version, int guid, int startId,
                                       int count, FolderList& folders) {
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    // guid is an int and sits beside version, startId and count, so the compiler cannot catch a
    // mixed-up order. The call (uid, 3, 7, 0, 50, folders) asks version 3 for guid 7, with start
    // id 0 and count 50.
    return h.foldersByGuid(guid, startId, count, folders);
  });
}

bool NS_ZELK_DB::getSyncFoldeListsByItemUid(const wchar_t* uid, const int& version,
                                            const std::string& itemUid, FolderList& folders) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.foldersOfItem(itemUid, folders); });
}

bool NS_ZELK_DB::getSyncFloderFullPathById(const wchar_t* uid, int version, int id,
                                           std::string& path) {
  // The path comes back as a narrow string, while the lookups by full path take a wide one. It has
  // to be converted before it can be passed to getSyncFolderByFullPath.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.folderPath(id, path); });
}

bool NS_ZELK_DB::getSyncFloderFullPathInDestById(const wchar_t* uid, int version, int id,
                                                 std::string& path) {
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.folderPathInDest(id, path); });
}

bool NS_ZELK_DB::getSyncFileOrFloderFullPathById(const wchar_t* uid, int version, int id,
                                                 std::string& fullPath,
                                                 std::string& /*topName*/) {
  // Only fullPath is passed to the helper. The last parameter is never written, so its content
  // after the call is whatever the caller put there.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.fileFullPathById(id, fullPath); });
}

bool NS_ZELK_DB::delSyncFolderInfo(const wchar_t* uid, int version, const int& id) {
  // This is the only call made: the method itself removes no files or subfolders under the folder.
  // Without a helper nothing is deleted and false is returned.
  return withSyncHelper(uid, version, false,
                        [&](FilesHelper_Sync& h) { return h.deleteFolder(id); });
}
