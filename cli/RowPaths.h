// The relative path of a row of a backup version, for every reader of the
// rows. A row's stored node is its path unless the path is too long for a
// stored text; then it is a long node (ItemPaths.h), and the path is
// rebuilt from the row's name and the names of its folders up to the
// root. The folder rows of the version are read once, when the first long
// node is met; a version without long nodes reads nothing more than its
// rows.
#ifndef ZELKDB_CLI_ROWPATHS_H_
#define ZELKDB_CLI_ROWPATHS_H_

#include <string>
#include <unordered_map>

#include <ZELKDB/ZELKDBConsole.h>

namespace zelkdb::cli {

class RowPaths {
 public:
  // The rows of version `version` of the task uid; the rows of the task's
  // restore table carry the folder ids of the version they came from.
  RowPaths(std::wstring uid, int version);

  // The relative path of a file or chunk row (a chunk's is its file's),
  // or of a folder row ("" for the root). False when the row names no path
  // that stays below the root: a node that is neither a path nor a long
  // node, a broken chain of folders, a name that is not one component, or
  // a rebuilt path whose node is not the row's (a damaged or foreign
  // database). Not for use from several threads at once.
  [[nodiscard]] bool pathOf(const _tag_ZELK_FILE_INFO& row, std::string& relative) const;
  [[nodiscard]] bool pathOf(const _tag_ZELK_FOLDER_INFO& row, std::string& relative) const;
  // The id of the version's folder at relative path `folder` ("" is the
  // root), so that a row entered under it rebuilds its long path. False
  // when the version has no such folder.
  [[nodiscard]] bool folderIdOf(const std::string& folder, int& id) const;

 private:
  // A folder as the rebuild needs it: its path when its node is one, else
  // its parent and its own name.
  struct Folder {
    int pid = 0;
    bool hasPath = false;
    std::string text;  // the path, or the decoded name
  };

  bool loadFolders() const;
  // The path of folder `id` (cached for the last folder asked for).
  bool folderPath(int id, std::string& path) const;
  // The path of a row with a long node below folder `pid`.
  bool rebuild(int pid, const std::string& storedName, const std::string& node,
               std::string& relative) const;

  std::wstring uid_;
  int version_;
  mutable bool loaded_ = false;
  mutable bool loadFailed_ = false;
  mutable std::unordered_map<int, Folder> folders_;
  mutable std::unordered_map<std::string, int> folderIds_;  // by path, filled on first use
  mutable int lastFolderId_ = -1;
  mutable std::string lastFolderPath_;
  mutable int lastFileId_ = -1;  // the last long-node file resolved, for its chunks
  mutable std::string lastFileNode_;
  mutable std::string lastFilePath_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_ROWPATHS_H_
