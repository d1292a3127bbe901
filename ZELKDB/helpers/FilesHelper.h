// Short-lived access object of the file, chunk and folder exports of a
// backup task: bound to the files and folders tables of one version and,
// when made by the restore factory, the task's restore files table.
//
// Holds the tables without owning them (the task database owns them and
// outlives the helper). Made by the manager for one exported call and
// deleted by that call.
#ifndef ZELKDB_HELPERS_FILESHELPER_H_
#define ZELKDB_HELPERS_FILESHELPER_H_

namespace zelkdb {

class FilesTable;
class FoldersTable;
class RestoreFilesTable;

class FilesHelper {
 public:
  // `restore` may be null (the restore table could not be had, or the helper
  // is not a restore helper); operations on it then fail.
  FilesHelper(FilesTable* files, FoldersTable* folders, RestoreFilesTable* restore = nullptr);
  FilesHelper(const FilesHelper&) = delete;
  FilesHelper& operator=(const FilesHelper&) = delete;

  FilesTable* filesTable() const { return files_; }
  FoldersTable* foldersTable() const { return folders_; }
  RestoreFilesTable* restoreTable() const { return restore_; }

  // ---- files and chunks of the version (FilesHelper_Files.cpp) ----------

  // ---- folders, full paths and source trees (FilesHelper_Paths.cpp) -------

  // ---- restore files (FilesHelper_Restore.cpp) -----------------------------

  // ---- reports and state corrections (FilesHelper_Reports.cpp) -------------

 private:
  FilesTable* files_;           // not owned; owned by the task database
  FoldersTable* folders_;       // not owned; owned by the task database
  RestoreFilesTable* restore_;  // not owned; owned by the task database; may be null
};

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_FILESHELPER_H_
