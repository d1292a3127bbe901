// FilesHelper_Sync: the short-lived access object of every sync export,
// bound to one version of one sync task: the version's files and folders
// tables, the task's restore files table (may be absent), the version's drive
// table and the task's version table. Shares the ownership of the files,
// folders, restore and drive tables with the task database, so that a drop on
// another thread leaves them alive (their statements failing) until the
// helper goes; the version table belongs to the task database, which outlives
// the helper. Made by the manager for one exported call and deleted by that
// call.
#ifndef ZELKDB_HELPERS_TASKSYNCHELPER_H_
#define ZELKDB_HELPERS_TASKSYNCHELPER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"
#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb {

class DriveTable;
class FilesTable_Sync;
class FoldersTable_Sync;
class RestoreSyncFilesTable;
class TaskInfoHelper;
class VersionTable;

class FilesHelper_Sync {
 public:
  // `restore` may be null; operations on the restore table then fail.
  FilesHelper_Sync(std::shared_ptr<FilesTable_Sync> files,
                   std::shared_ptr<FoldersTable_Sync> folders,
                   std::shared_ptr<RestoreSyncFilesTable> restore,
                   std::shared_ptr<DriveTable> drive, VersionTable* version);
  FilesHelper_Sync(const FilesHelper_Sync&) = delete;
  FilesHelper_Sync& operator=(const FilesHelper_Sync&) = delete;

  // Valid while the helper lives.
  FilesTable_Sync* filesTable() const { return files_; }
  FoldersTable_Sync* foldersTable() const { return folders_; }
  RestoreSyncFilesTable* restoreTable() const { return restore_; }
  DriveTable* driveTable() const { return drive_; }
  VersionTable* versionTable() const { return version_; }

  // ---- versions, task info, stages and drives (TaskSyncHelper_Versions.cpp)
  // The version-level operations (versions, stages, progress record, task
  // info, drives) over this helper's drive table and the sync task's version
  // table. The returned object shares the drive table and borrows the
  // version table; it must not outlive this helper.
  TaskInfoHelper versionInfo() const;

  // ---- files, chunks, folders, paths and restore files (TaskSyncHelper.cpp)
  // States and types are the plain numbers of ZELK_TASK_STATE and
  // ZELK_ITEM_TYPE; states go through the sync status translation. Lists are
  // appended to, never cleared. Texts are UTF-8. Each operation answers false
  // when its statement fails, and the restore operations also when the
  // helper has no restore table.
  using SyncFileList = std::vector<_tag_ZELK_FILE_INFO_Sync>;
  using SyncFolderList = std::vector<_tag_ZELK_FOLDER_INFO_Sync>;

  // Record <-> row conversions (names and nodes quote-encoded in the row).
  static SyncFileRow toFileRow(const _tag_ZELK_FILE_INFO_Sync& info);
  static _tag_ZELK_FILE_INFO_Sync toFileInfo(const SyncFileRow& row);
  static SyncFolderRow toFolderRow(const _tag_ZELK_FOLDER_INFO_Sync& info);
  static _tag_ZELK_FOLDER_INFO_Sync toFolderInfo(const SyncFolderRow& row);

  // Files and chunks. setFile updates an existing id, else inserts.
  bool setFile(const _tag_ZELK_FILE_INFO_Sync& info);
  bool updateFile(const _tag_ZELK_FILE_INFO_Sync& info);
  // False when the file does not exist.
  bool getFile(int id, _tag_ZELK_FILE_INFO_Sync& info);
  bool filesByTNode(const std::string& tNode, SyncFileList& out);
  bool countFilesByState(int state, int& count);
  bool countFilesByType(int type, const std::string& extra, int& count);
  bool countFiles(int& count);
  bool filesOfType0(int count, int startId, SyncFileList& out);
  bool filesOfParentType0(int pid, int count, int startId, SyncFileList& out);
  bool files(int count, int startId, SyncFileList& out);
  // Rows of the parent except type 1; fullPath is the item's own name
  // (empty for chunks).
  bool filesByParent(int pid, int startId, int count, SyncFileList& out);
  // The transfer batch: stored status 1 into current, 4 into retry (narrowed
  // by `extra` when it is not empty), 0 into waiting; whole files only.
  bool filesNeedTrans(int count, int startId, SyncFileList& waiting, SyncFileList& current,
                      SyncFileList& retry, const std::string& extra);
  bool chunksByParentAndState(int pid, int state, int count, int startId, SyncFileList& out);
  bool chunksByParent(int pid, int count, int startId, SyncFileList& out);
  bool chunksByParentAndCode(int pid, int code, int count, int startId, SyncFileList& out);
  bool chunksByState(int state, int count, int startId, SyncFileList& out);
  // The last whole file named like the path's last part in a finished
  // folder whose source node is the path's parent; true also when none.
  bool succFileBySNode(const std::string& path, _tag_ZELK_FILE_INFO_Sync& file);
  // A file whose folder chain ends like `path`; `folder` receives the
  // highest folder compared. False when nothing matches.
  bool fileByFullPath(const std::string& path, _tag_ZELK_FILE_INFO_Sync& file,
                      _tag_ZELK_FOLDER_INFO_Sync& folder);
  // A code of -1 keeps the stored code.
  bool setFileState(int id, int state, int code);
  bool setFileCloudUid(int id, const std::string& tNode);
  // Whole files only (the count applies to the rows read).
  bool filesByState(int state, int count, int startId, SyncFileList& out);
  bool filesByParentAndState(int pid, int state, int count, int startId, SyncFileList& out);
  bool setFileMsg(int id, const std::string& msg);
  // The msg of the FOLDER row with that id; true whenever the query ran.
  bool folderMsg(int id, std::string& msg);
  bool deleteFile(int id);
  bool deleteFolder(int id);
  bool filesSize(std::int64_t& size);
  bool filesSizeByState(int state, std::int64_t& size);
  bool successSize(std::int64_t& size);
  bool successSizeInCloud(std::int64_t& size);
  bool totalSizeByType(int type, std::int64_t& size, const std::string& extra);
  // Every row of that type whatever its status, narrowed by `extra` only.
  bool totalSizeByTypeAny(int type, std::int64_t& size, const std::string& extra);

  // Folders. setFolder updates an existing id (emptying msg), else inserts.
  bool setFolder(const _tag_ZELK_FOLDER_INFO_Sync& info);
  bool updateFolder(const _tag_ZELK_FOLDER_INFO_Sync& info);
  // True also for an id without a row (the record then holds that id).
  bool getFolder(int id, _tag_ZELK_FOLDER_INFO_Sync& info);
  bool folders(int count, int startId, SyncFolderList& out);
  bool foldersByParent(int pid, int startId, int count, SyncFolderList& out);
  bool allFoldersOfParent(int pid, SyncFolderList& out);
  // The record is filled only when a folder matched; true whenever the
  // query ran.
  bool folderBySNode(const std::string& sNode, _tag_ZELK_FOLDER_INFO_Sync& info);
  bool foldersBySNode(const std::string& sNode, int startId, int count, SyncFolderList& out);
  bool foldersByTDid(int tDid, int startId, int count, SyncFolderList& out);
  bool foldersByGuid(int guid, int startId, int count, SyncFolderList& out);
  bool countFolders(int& count);
  bool setFolderState(int id, int state, int code);
  // A folder named like the path's last part whose chain ends like the path.
  bool folderByFullPath(const std::string& path, _tag_ZELK_FOLDER_INFO_Sync& folder);
  // The folders above an item (file or folder) given by its target node, up
  // to its top folder; false on a missing parent or a cycle.
  bool foldersOfItem(const std::string& itemUid, SyncFolderList& out);
  // Folder paths by id, joined from decoded names, top first; the first
  // restarts below a folder whose sDid is -1. False on a missing parent or
  // a cycle.
  bool folderPath(int id, std::string& path);
  bool folderPathInDest(int id, std::string& path);
  // The decoded source node of the file's folder joined with the file's
  // decoded name; false when the file does not exist. topName is not used.
  bool fileFullPathById(int id, std::string& fullPath);

  // Restore files ("file_0").
  // Inserts only when the id is absent (true when it exists).
  bool setRestoreFile(const _tag_ZELK_FILE_INFO_Sync& info);
  bool updateRestoreFile(const _tag_ZELK_FILE_INFO_Sync& info);
  bool setRestoreFileState(int id, int state, int code);
  bool restoreFiles(int count, int startId, SyncFileList& out);
  bool restoreFileByTNode(const std::string& tNode, _tag_ZELK_FILE_INFO_Sync& info);
  // Waiting rows, then retry rows until this call has appended `count`
  // records; a count of -1 is no limit for either list.
  bool restoreFilesNeedTrans(int count, int startId, SyncFileList& out);
  bool restoreFilesByState(int state, int count, int startId, SyncFileList& out);
  bool restoreFilesNum(int& count);
  bool restoreFilesNumByState(int state, int& count);
  bool restoreFilesSize(std::int64_t& size);
  bool restoreFilesSizeByState(int state, std::int64_t& size);
  bool restoreSuccessSize(std::int64_t& size);
  // Row -2 of this helper's folders table (the helper of version 0).
  bool saveRestoreVersion(int version);
  // 0 on success or when nothing was saved (version untouched); the codes
  // of the three failures otherwise, with version -1.
  std::uint32_t lastRestoreVersion(int& version);

  // ---- reports and state corrections (TaskSyncHelper_Reports.cpp) ----------
  // As the backup helper's: lists append; the path step changes only the
  // records from index `first` on and stops at the first failure.
  using ErrorInfos = std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>;

  // Unfinished whole files of the version (at most 2000).
  bool listUnfinishedFiles(ErrorInfos* out);
  // itemfullpath of out[first..] = the record's file path (fileFullPathById);
  // topName is emptied. An item whose path cannot be built (a missing row, a
  // failed read) keeps its own name in itemfullpath; one error line is
  // logged for it and the other items are still resolved.
  bool resolveFilePaths(ErrorInfos* out, std::size_t first);
  // 0 with `has`, else the query's code.
  std::uint32_t hasUnfinishedFile(bool* has);
  // Crash correction: every item left in flight goes back to waiting.
  bool correctFilesState();
  // Waiting and current items take `state` (translated) and `code`.
  bool markCancelled(int state, std::uint32_t code);
  // Every folder in state `from` takes state `to` (both translated).
  bool moveFoldersState(int from, int to);

 private:
  // The helper's shares of its tables; the plain pointers below are what the
  // operations use, valid for as long as these hold.
  std::shared_ptr<FilesTable_Sync> filesShare_;
  std::shared_ptr<FoldersTable_Sync> foldersShare_;
  std::shared_ptr<RestoreSyncFilesTable> restoreShare_;
  std::shared_ptr<DriveTable> driveShare_;
  FilesTable_Sync* files_;          // filesShare_
  FoldersTable_Sync* folders_;      // foldersShare_
  RestoreSyncFilesTable* restore_;  // restoreShare_; may be null
  DriveTable* drive_;               // driveShare_
  VersionTable* version_;           // not owned; owned by the task database
};

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_TASKSYNCHELPER_H_
