// The folder rows that one error-list call reads, by id, and the two path
// walks that the error lists build from them. Every folder is read at most
// once per cache, so a list of many items in few folders costs one folder
// read per distinct folder, whatever the depth of the tree.
//
// Lives for one exported call; holds the tables without owning them (the
// task database owns them and outlives the call). Not thread-safe.
#ifndef ZELKDB_HELPERS_FOLDERPATHCACHE_H_
#define ZELKDB_HELPERS_FOLDERPATHCACHE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"

namespace zelkdb {

class FilesTable;

class FolderPathCache {
 public:
  explicit FolderPathCache(FoldersTable* folders) : folders_(folders) {}
  FolderPathCache(const FolderPathCache&) = delete;
  FolderPathCache& operator=(const FolderPathCache&) = delete;

  // Folder `id`, read once. False when the query fails; `*link` is null when
  // the folder does not exist.
  [[nodiscard]] bool link(int id, const FoldersTable::FolderLink** link);

  // Path of the file `id` of `files`: its name preceded by the name of each
  // folder above it and the system's separator (a local path: "\" on
  // Windows, "/" on Linux), climbing while the folder's source drive id is
  // above 0; a folder whose parent is 0 gives topName instead. A parent of 0
  // or -1 ends the walk. A file without a row keeps fullPath as passed. False
  // when a query fails, any other parent id has no row, or the chain has a
  // cycle (outputs untouched then).
  [[nodiscard]] bool filePath(FilesTable* files, int id, std::string* fullPath,
                              std::string* topName);
  // Path of the folder `id`: its own name preceded by the name of each
  // folder above it and "/"; a folder whose parent is 0 gives topName
  // instead and ends the walk, as does a parent of -1. A folder without a
  // row keeps fullPath as passed. False as filePath.
  [[nodiscard]] bool folderPath(int id, std::string* fullPath, std::string* topName);

  // Folder rows read from the table so far (for measurements).
  std::size_t foldersRead() const { return foldersRead_; }

 private:
  // Climbs from `parent`, prefixing names and `separator` to `path`;
  // `stopAtNoDrive` ends the walk at a folder whose sDid is not above 0.
  bool climb(int parent, bool stopAtNoDrive, char separator, std::string* path,
             std::string* top);

  FoldersTable* folders_;  // not owned; owned by the task database
  std::unordered_map<int, std::optional<FoldersTable::FolderLink>> links_;
  std::size_t foldersRead_ = 0;
};

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_FOLDERPATHCACHE_H_
