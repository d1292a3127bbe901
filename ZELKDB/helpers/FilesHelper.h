// Short-lived access object of the file, chunk and folder exports of a
// backup task: bound to the files and folders tables of one version and,
// when made by the restore factory, the task's restore files table.
//
// Shares the ownership of its tables with the task database, so that a drop
// of the version (or of the restore table) on another thread leaves them
// alive until the helper goes; its statements then fail. Made by the manager
// for one exported call and deleted by that call.
#ifndef ZELKDB_HELPERS_FILESHELPER_H_
#define ZELKDB_HELPERS_FILESHELPER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb {

class FilesTable;
class FoldersTable;
struct FolderRow;
class StatementView;
class RestoreFilesTable;

class FilesHelper {
 public:
  // `restore` may be null (the restore table could not be had, or the helper
  // is not a restore helper); operations on it then fail.
  FilesHelper(std::shared_ptr<FilesTable> files, std::shared_ptr<FoldersTable> folders,
              std::shared_ptr<RestoreFilesTable> restore = nullptr);
  FilesHelper(const FilesHelper&) = delete;
  FilesHelper& operator=(const FilesHelper&) = delete;

  // Valid while the helper lives.
  FilesTable* filesTable() const { return files_; }
  FoldersTable* foldersTable() const { return folders_; }
  RestoreFilesTable* restoreTable() const { return restore_; }

  // ---- files and chunks of the version (FilesHelper_Files.cpp) ----------
  // States are ZELK_TASK_STATE values, translated to stored numbers unless
  // said. Lists append to the caller's vector without clearing it; every
  // record read starts from id -1, other numbers 0 and empty texts. False when
  // a statement fails (records appended before the failure stay).

  using FileInfos = std::vector<_tag_ZELK_FILE_INFO>;

  // Record -> row: texts cut to 766 characters (md5 64), names and nodes
  // quote-encoded, sName2 stored as sName, msg and uploadSize empty.
  static _tag_ZELK_DB_FILE_INFO fileInfoToRow(const _tag_ZELK_FILE_INFO& info);
  // Row -> record: quotes decoded, sName into sName and sName2, and a stored
  // upload size replacing size. `info` is overwritten entirely.
  static void rowToFileInfo(const _tag_ZELK_DB_FILE_INFO& row, _tag_ZELK_FILE_INFO* info);
  // The same straight from a whole-row select of FilesTable positioned on a
  // row (the hot readers use this; no intermediate row).
  static void statementToFileInfo(const StatementView& stmt, _tag_ZELK_FILE_INFO* info);

  // Update when the id exists, else insert (two statements).
  bool setFileInfo(const _tag_ZELK_FILE_INFO& info);
  bool updateFileInfo(const _tag_ZELK_FILE_INFO& info);
  // A code of 0xFFFFFFFF keeps the stored code.
  bool setFileState(int id, int state, std::uint32_t code);
  bool getFileInfo(int id, _tag_ZELK_FILE_INFO* info);
  bool getFilesByTNode(std::string_view tNode, FileInfos* files);
  bool getChunksByParentAndNotState(int pid, int state, int count, int startId, FileInfos* out);
  bool getFileByMd5(int version, std::string_view md5, int* id, std::wstring* name,
                    std::wstring* fullPath);
  bool setUploadSize(int id, std::string_view uploadSize);
  bool setUploadSizeByTName(std::string_view tName, std::string_view uploadSize);
  bool getIdByTName(std::string_view tName, std::int64_t* id);
  bool getUploadSizeByTName(std::string_view tName, std::int64_t* size);
  bool setCloudUid(int id, std::string_view cloudUid);
  bool setCloudSize(int id, std::int64_t size);
  // in: at most this many (-1 all); out: the number of whole files.
  bool countFilesToRestore(int* count);
  bool getFilesToRestore(int count, int startId, FileInfos* out);
  bool getFilesToRestoreOfParent(int pid, int count, int startId, FileInfos* out);
  bool countByType(int type, std::string_view extra, int* count);
  bool sumSizeByType(int type, std::string_view extra, std::int64_t* size);
  bool sumSuccessSize(std::int64_t* size);
  bool sumSuccessSizeInCloud(std::int64_t* size);
  bool sumRestoreSuccessSize(std::int64_t* size);
  bool countFiles(int* count);
  bool getFiles(int count, int startId, FileInfos* out);
  bool countFilesByState(int state, int* count);
  bool sumSizeByState(int state, std::int64_t* size);
  bool sumFileSize(std::int64_t* size);
  // Whole files only; the count limits the rows read.
  bool getFilesByState(int state, int count, int startId, FileInfos* out);
  bool getFilesByParentAndState(int pid, int state, int count, int startId, FileInfos* out);
  bool getChunksOfParent(int pid, int count, int startId, FileInfos* out);
  bool getChunksByParentAndState(int pid, int state, int count, int startId, FileInfos* out);
  bool getFinishedChunks(int pid, FileInfos* out);
  bool getSucceededChunks(int pid, FileInfos* out);
  // Chunks (type 2) only.
  bool getChunksByParentAndCode(int pid, int code, int count, int startId, FileInfos* out);
  bool getType3ByState(int state, int count, int startId, FileInfos* out);
  // The transfer batch: whole files in stored status 1 (current), 4 (retry,
  // narrowed by `extra` when it is not empty) and 0 (waiting), each query
  // limited by count and start id before chunks are dropped.
  bool getFilesNeedTrans(int count, int startId, FileInfos* waiting, FileInfos* current,
                         FileInfos* retry, std::string_view extra);
  // Stores `status` exactly as given in every row of stored status 0 or 1;
  // 0 on success, else the statement's code.
  std::uint32_t changeUnstartedStatus(int status);

  // ---- folders, full paths and source trees (FilesHelper_Paths.cpp) -------
  // Folder states are ZELK_TASK_STATE values translated to stored numbers.
  // Paths are UTF-8 and use the system's separator (kPathSeparator) between
  // components where they are joined with joinPath. Walks up the parent
  // chain fail (false) on a parent id without a row and on a cycle; the
  // folder rows one call reads are memoised for that call.

  using FolderInfos = std::vector<_tag_ZELK_FOLDER_INFO>;

  // Record -> row: texts cut to 766 characters and then to the row's 1023
  // bytes, quote-encoded; msg empty.
  static void folderInfoToRow(const _tag_ZELK_FOLDER_INFO& info, FolderRow* row);
  // Row -> record: quotes decoded, texts cut to 766 characters. `info` is
  // overwritten entirely.
  static void rowToFolderInfo(const FolderRow& row, _tag_ZELK_FOLDER_INFO* info);

  // Update (msg emptied) when the id exists, else insert.
  bool setFolderInfo(const _tag_ZELK_FOLDER_INFO& info);
  bool updateFolderInfo(const _tag_ZELK_FOLDER_INFO& info);
  // True also for an id without a row (the record then holds that id, pid 0
  // and empty texts).
  bool getFolderInfo(int id, _tag_ZELK_FOLDER_INFO* info);
  // True whenever the query ran; the record is filled only when a row matched.
  bool getFolderBySNode(const std::string& sNode, _tag_ZELK_FOLDER_INFO* info);
  bool getFoldersBySNode(const std::string& sNode, int startId, int count, FolderInfos* out);
  // The code is always written.
  bool setFolderState(int id, int state, std::uint32_t code);
  bool setFolderFlag(int id, int flag);
  bool getFolders(int count, int startId, FolderInfos* out);
  bool countFolders(int* count);
  bool getFoldersByParent(int pid, int startId, int count, FolderInfos* out);
  bool getAllFoldersOfParent(int pid, FolderInfos* out);
  bool getFoldersByTDid(int tDid, int startId, int count, FolderInfos* out);
  bool getFoldersByGuid(int guid, int startId, int count, FolderInfos* out);
  // Every folder in state `from` takes state `to`.
  bool moveFoldersState(int from, int to);
  // The folders above the item whose cloud identifier is `itemUid` (a file's
  // or a folder's tNode), nearest first, up to its top folder (pid -1). A
  // top folder gives itself; an identifier that matches nothing gives one
  // record with id -1.
  bool getAncestorsByItemUid(const std::string& itemUid, FolderInfos* out);

  // File named like the path's last component whose folder chain ends with
  // the path's other components (matching up to a top folder or until the
  // path is used up; the match comparing most components wins, then the
  // lowest id). `folder` receives the highest folder compared.
  bool getFileByFullPath(const std::string& path, _tag_ZELK_FILE_INFO* file,
                         _tag_ZELK_FOLDER_INFO* folder);
  // Folder by full path, as above. When no folder matches strictly, the
  // first one whose chain matches until the path is used up, its last name
  // compared excepted, is taken.
  bool getFolderByFullPath(const std::string& path, _tag_ZELK_FOLDER_INFO* folder);
  // Whole file named like the path's last component in a folder of stored
  // status 2 whose sNode is the path's parent part (stored status 3 files
  // before 2; the last one found wins). True also when nothing is found.
  bool getSuccFileBySNode(const std::string& path, _tag_ZELK_FILE_INFO* file);
  // Items of the parent (folder rows, type 1, skipped) with fullPath set to
  // the item's source path (its folders' names and its own, joined by
  // joinPath);
  // chunks keep an empty fullPath.
  bool getFilesByParent(int pid, int startId, int count, FileInfos* out);
  // Whole files of the parent in the stored status given as is, fullPath set.
  bool getFilesByParentAndStoredStatus(int pid, int storedStatus, int count, int startId,
                                       FileInfos* out);
  // The items in stored status 7 as a tree under `root` (appended): folder
  // nodes carry their folder's name and source path; equal nodes merge.
  bool getSrcTree(_tag_ZELK_TREE_NODE* root);

  // The item whose tNode is given is looked up in this table first.
  enum class PathStart { kFile, kFolder };
  // Full path by cloud identifier: the item's name, preceded by the name of
  // each folder above it and `separator`; the name of a top folder whose
  // parent is 0 goes to topName instead. A tNode that matches nothing leaves
  // fullPath as passed in.
  bool fullPathByTNode(PathStart start, const std::string& tNode, std::string_view separator,
                       std::string* fullPath, std::string* topName);
  // The same from the file with `id`, climbing while the folder's source
  // drive id is above 0, with the system's separator (a local path).
  bool fullPathById(int id, std::string* fullPath, std::string* topName);
  // Names of folder `id` and its ancestors joined onto `path` (top first);
  // with `restartAtDriveRoot` a folder whose sDid is -1 empties the path
  // instead. id -1 leaves the path unchanged. The path is untouched on failure.
  bool folderPathById(int id, bool restartAtDriveRoot, std::string* path);

  // ---- restore files (FilesHelper_Restore.cpp) -----------------------------
  // On the restore table; every operation fails when the helper has none.
  // States are translated as for backup files.

  // Inserts only when the id is absent; true when it exists already.
  bool setRestoreFileInfo(const _tag_ZELK_FILE_INFO& info);
  bool updateRestoreFileInfo(const _tag_ZELK_FILE_INFO& info);
  // A code of 0xFFFFFFFF keeps the stored code.
  bool setRestoreFileState(int id, int state, std::uint32_t code);
  bool getRestoreFileInfo(int id, _tag_ZELK_FILE_INFO* info);
  // Whole files not in stored status 3.
  bool countRestoreFiles(int* count);
  // Every type; a start id of -1 gives the last `count` rows.
  bool getRestoreFiles(int count, int startId, FileInfos* out);
  bool countRestoreFilesByState(int state, int* count);
  bool sumRestoreSizeByState(int state, std::int64_t* size);
  bool sumRestoreFileSize(std::int64_t* size);
  // Every type.
  bool getRestoreFilesByState(int state, int count, int startId, FileInfos* out);
  bool getRestoreFileByTNode(const std::string& tNode, _tag_ZELK_FILE_INFO* info);
  // Waiting items (stored 0), then retry items (stored 4) until this call
  // has appended `count` records; count -1 reads every waiting and every
  // retry item.
  bool getRestoreFilesNeedTrans(int count, int startId, FileInfos* out);

  // Row -2 of this helper's folders table (use a helper of version 0)
  // records the version of the last restore.
  bool saveRestoreVersion(int version);
  enum class RestoreVersionResult { kOk, kNothingRecorded, kReadFailed, kNotJson, kNoVersion };
  // Reads that record; `version` is set only for kOk.
  RestoreVersionResult readRestoreVersion(int* version);
  // Parses a stored restore version text (doubled double quotes accepted):
  // kNothingRecorded for "", kNotJson when it is not a JSON object,
  // kNoVersion when "version" is missing, null or not a 32-bit integer.
  static RestoreVersionResult parseRestoreVersion(const std::string& text, int* version);

  // ---- reports and state corrections (FilesHelper_Reports.cpp) -------------
  // Error lists append to the caller's vector; the path steps change only the
  // records from index `first` on (those the call appended), in order, and
  // stop at the first failure (records handled so far keep their paths).
  // Paths are UTF-8: files joined with the system's separator, folders with
  // "/".

  using ErrorInfos = std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>;

  // Unfinished whole files of the version (at most 2000). False when the
  // query fails.
  bool listUnfinishedFiles(ErrorInfos* out);
  // Folders of the version with an error code (status 0 in the record).
  bool listFolderErrors(ErrorInfos* out);
  // Sets topName and itemfullpath of out[first..] to the path of the file
  // with the record's id in this helper's tables (the walk by id). An item
  // whose chain is broken (a missing folder, a cycle, a failed read) keeps
  // its own name in itemfullpath, with topName emptied; one error line is
  // logged for it and the other items are still resolved.
  bool resolveFilePaths(ErrorInfos* out, std::size_t first);
  // The same for folders, walking from the folder's own id; a broken chain
  // likewise leaves the folder its own name. Both read each folder row at
  // most once per call (see FolderPathCache).
  bool resolveFolderPaths(ErrorInfos* out, std::size_t first);
  // 0 with `has` telling whether any item of the files table is unfinished,
  // else the query's code.
  std::uint32_t hasUnfinishedFile(bool* has);
  // msg of the last file with that code, overridden by that of the last
  // folder with it; untouched when none. In the tables of version 0
  // (`versionZero`) the restore-version row of the folders table is no
  // folder and gives no message. False when a query fails (the folders are
  // not read when the files query fails).
  bool getMsgByCode(int code, bool versionZero, std::string* msg);
  // Crash corrections: backup items not done, final or retrying go to retry,
  // except chunks, of which those in flight or failed go back to waiting;
  // restore items (on the restore table) left in flight go back to waiting.
  bool correctFilesState();
  bool correctRestoreFilesState();
  // Waiting and current items take `state` (translated) and `code`.
  bool markCancelled(int state, std::uint32_t code);

 private:
  // The helper's shares of its tables; the plain pointers below are what the
  // operations use, valid for as long as these hold.
  std::shared_ptr<FilesTable> filesShare_;
  std::shared_ptr<FoldersTable> foldersShare_;
  std::shared_ptr<RestoreFilesTable> restoreShare_;
  FilesTable* files_;           // filesShare_
  FoldersTable* folders_;       // foldersShare_
  RestoreFilesTable* restore_;  // restoreShare_; may be null
};

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_FILESHELPER_H_
