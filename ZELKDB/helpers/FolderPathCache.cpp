/*
 * Builds the path of a file or folder row by following parent ids upward and prefixing one decoded
 * name per step. Both walks work on local copies and assign the outputs only after the climb
 * succeeds. Their folder reads share one map keyed by id.
 */
#include "ZELKDB/helpers/FolderPathCache.h"

#include <unordered_set>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

// The pointer handed out refers into links_. An unordered_map keeps its elements in place as it
// grows, and nothing here erases, so it stays valid during later reads.
bool FolderPathCache::link(int id, const FoldersTable::FolderLink** link) {
  auto it = links_.find(id);
  if (it == links_.end()) {
    if (folders_ == nullptr) return false;
    FoldersTable::FolderLink read;
    bool found = false;
    if (!folders_->getFolderLink(id, &read, &found)) return false;
    ++foldersRead_;
    // A missing folder is remembered as nullopt and not queried again; a failed query stores
    // nothing.
    it = links_.emplace(id, found ? std::optional(std::move(read)) : std::nullopt).first;
  }
  *link = it->second ? &*it->second : nullptr;
  return true;
}

// With folder 7 ("b", parent 3) under folder 3 ("a", parent 0), path "f.txt" becomes "b/f.txt" and
// top becomes "a".
bool FolderPathCache::climb(int parent, bool stopAtNoDrive, char separator, std::string* path,
                            std::string* top) {
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    const FoldersTable::FolderLink* folder = nullptr;
    if (!link(parent, &folder)) return false;
    if (folder == nullptr) return false;  // a broken chain
    if (stopAtNoDrive && folder->sDid <= 0) return true;
    if (!seen.insert(parent).second) return false;  // a cycle
    std::string name = decodeQuotes(folder->sName);
    if (folder->pid != 0) {
      *path = name + separator + *path;
    } else {
      *top = std::move(name);
    }
    parent = folder->pid;
  }
  return true;
}

bool FolderPathCache::filePath(FilesTable* files, int id, std::string* fullPath,
                               std::string* topName) {
  if (files == nullptr || fullPath == nullptr || topName == nullptr) return false;
  int parent = -1;
  std::string name;
  bool found = false;
  if (!files->getParentAndNameById(id, &parent, &name, &found)) return false;
  std::string path = found ? decodeQuotes(name) : *fullPath;
  std::string top = *topName;
  if (!climb(parent, /*stopAtNoDrive=*/true, kPathSeparator, &path, &top)) return false;
  *fullPath = std::move(path);
  *topName = std::move(top);
  return true;
}

bool FolderPathCache::folderPath(int id, std::string* fullPath, std::string* topName) {
  if (fullPath == nullptr || topName == nullptr) return false;
  const FoldersTable::FolderLink* self = nullptr;
  if (!link(id, &self)) return false;
  if (self == nullptr) return true;  // fullPath stays as the caller passed it
  std::string path = decodeQuotes(self->sName);
  std::string top = *topName;
  // The item itself counts as seen: a folder that is its own ancestor is a
  // cycle.
  if (self->pid == id) return false;
  // Longer loops are caught in climb: for folder 5, the chain 6, 5, 6 stops at the second 6.
  if (!climb(self->pid, /*stopAtNoDrive=*/false, '/', &path, &top)) return false;
  *fullPath = std::move(path);
  *topName = std::move(top);
  return true;
}

}  // namespace zelkdb
