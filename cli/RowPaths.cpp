#include "RowPaths.h"

#include <memory>
#include <vector>

#include "ItemPaths.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {

RowPaths::RowPaths(std::wstring uid, int version) : uid_(std::move(uid)), version_(version) {}

bool RowPaths::pathOf(const _tag_ZELK_FILE_INFO& row, std::string& relative) const {
  const std::string node = toUtf8(row.sNode);
  if (relativePathOfNode(node, relative)) return true;
  if (!isLongNode(node)) return false;
  if (row.type != ZELK_ITEM_TYPE_CHUNK) {
    if (!rebuild(row.pid, toUtf8(row.sName), node, relative)) return false;
    lastFileId_ = row.id;
    lastFileNode_ = node;
    lastFilePath_ = relative;
    return true;
  }
  // A chunk carries its file's node; its parent is the file row, which the
  // readers meet just before its chunks.
  if (row.pid == lastFileId_ && node == lastFileNode_) {
    relative = lastFilePath_;
    return true;
  }
  auto file = std::make_unique<_tag_ZELK_FILE_INFO>();
  return NS_ZELK_DB::getBakFileInfo(uid_.c_str(), version_, row.pid, *file) &&
         file->type == ZELK_ITEM_TYPE_FILE && toUtf8(file->sNode) == node && pathOf(*file, relative);
}

bool RowPaths::pathOf(const _tag_ZELK_FOLDER_INFO& row, std::string& relative) const {
  const std::string node = toUtf8(row.sNode);
  if (relativePathOfNode(node, relative)) return true;
  return isLongNode(node) && rebuild(row.pid, toUtf8(row.sName), node, relative);
}

bool RowPaths::folderIdOf(const std::string& folder, int& id) const {
  if (folderIds_.empty()) {
    if (!loadFolders()) return false;
    std::string path;
    for (const auto& [folderId, unused] : folders_) {
      if (folderPath(folderId, path)) folderIds_.emplace(path, folderId);
    }
  }
  const auto it = folderIds_.find(folder);
  if (it == folderIds_.end()) return false;
  id = it->second;
  return true;
}

bool RowPaths::rebuild(int pid, const std::string& storedName, const std::string& node,
                       std::string& relative) const {
  std::string path;
  const std::string name = decodeStored(storedName);
  if (!isPathComponent(name) || !folderPath(pid, path)) return false;
  if (!path.empty()) path += '/';
  path += name;
  // The node holds the digest of the whole path: a chain or a name that is
  // not the one the node was made from is refused.
  if (nodeOfRelativePath(path) != node) return false;
  relative = std::move(path);
  return true;
}

bool RowPaths::loadFolders() const {
  if (loaded_) return !loadFailed_;
  loaded_ = true;
  loadFailed_ = !forEachFolder(uid_, version_, [this](const _tag_ZELK_FOLDER_INFO& row) {
    Folder folder;
    folder.pid = row.pid;
    const std::string node = toUtf8(row.sNode);
    if (relativePathOfNode(node, folder.text)) {
      folder.hasPath = true;
    } else if (isLongNode(node)) {
      folder.text = decodeStored(toUtf8(row.sName));
      if (!isPathComponent(folder.text)) return true;
    } else {
      return true;  // no path: every folder below it stays unresolved
    }
    folders_.emplace(row.id, std::move(folder));
    return true;
  });
  if (loadFailed_) folders_.clear();
  return !loadFailed_;
}

bool RowPaths::folderPath(int id, std::string& path) const {
  if (id == lastFolderId_) {
    path = lastFolderPath_;
    return true;
  }
  if (!loadFolders()) return false;
  // Up to the nearest folder whose node is its path, then down again.
  std::vector<const std::string*> names;
  const std::string* base = nullptr;
  for (int at = id; base == nullptr;) {
    const auto it = folders_.find(at);
    if (it == folders_.end() || names.size() > folders_.size()) return false;  // gone, or a loop
    if (it->second.hasPath) {
      base = &it->second.text;
    } else {
      names.push_back(&it->second.text);
      at = it->second.pid;
    }
  }
  std::string built = *base;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!built.empty()) built += '/';
    built += **name;
  }
  lastFolderId_ = id;
  lastFolderPath_ = built;
  path = std::move(built);
  return true;
}

}  // namespace zelkdb::cli
