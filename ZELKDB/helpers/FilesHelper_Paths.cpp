// Folders of a version, and the operations that combine the files table with
// the folders table: look-ups by full path and by source node, the full-path
// walks, the parent-id readers that fill fullPath, and the source tree.
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FileRecordCopy.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/FolderPathMatch.h"
#include "ZELKDB/sqlite/DbConnection.h"

namespace zelkdb {

namespace {

// Wide members of the records hold 766 characters and a terminator.
constexpr std::size_t kWideUnits = 767;
constexpr int kTopParent = -1;

std::string rowText(const wchar_t* wide) {
  std::string text = encodeQuotes(toUtf8Bounded(wide, kWideUnits));
  return std::string(utf8Prefix(text, kFolderTextBytes));
}

std::string plainName(std::string_view stored) { return decodeQuotes(stored); }

// See DbConnection::holdReadTransaction; inert without a connection.
CachedStatement holdRead(const TableBase* table) {
  DbConnection* connection = table != nullptr ? table->connection() : nullptr;
  return connection != nullptr ? connection->holdReadTransaction() : CachedStatement();
}

// The folder rows read during one call, by id (nullopt: no such folder), and
// the source paths computed from them.
class FolderCache {
 public:
  explicit FolderCache(FoldersTable* table) : table_(table) {}

  // Reads folder `id` once per call. False when the query fails; `*row` is
  // null when the folder does not exist.
  bool read(int id, const FolderRow** row) {
    auto it = rows_.find(id);
    if (it == rows_.end()) {
      FolderRow read;
      bool found = false;
      if (table_ == nullptr || !table_->findFolderById(id, &read, &found)) {
        queryFailed_ = true;
        return false;
      }
      it = rows_.emplace(id, found ? std::optional<FolderRow>(std::move(read)) : std::nullopt)
               .first;
    }
    *row = it->second ? &*it->second : nullptr;
    return true;
  }

  // The chain from folder `id` up to its top folder, nearest first. False
  // on a failed query, a missing folder or a cycle.
  bool chain(int id, std::vector<const FolderRow*>* out) {
    std::unordered_set<int> seen;
    for (int current = id; !endsFolderChain(current);) {
      if (!seen.insert(current).second) return false;
      const FolderRow* row = nullptr;
      if (!read(current, &row) || row == nullptr) return false;
      out->push_back(row);
      current = row->pid;
    }
    return true;
  }

  // The source path of folder `id`: the names of its chain, top first,
  // joined with joinPath. False as chain().
  bool sourcePath(int id, std::string* path) {
    auto it = paths_.find(id);
    if (it != paths_.end()) {
      if (!it->second) return false;
      *path = *it->second;
      return true;
    }
    std::vector<const FolderRow*> rows;
    std::string built;
    const bool ok = chain(id, &rows);
    if (ok) {
      for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        built = joinPath(built, plainName((*row)->sName));
      }
    }
    paths_.emplace(id, ok ? std::optional<std::string>(built) : std::nullopt);
    if (ok) *path = std::move(built);
    return ok;
  }

  // Whether a statement failed (as opposed to a broken chain).
  bool queryFailed() const { return queryFailed_; }

 private:
  FoldersTable* table_;  // not owned
  bool queryFailed_ = false;
  std::unordered_map<int, std::optional<FolderRow>> rows_;
  std::unordered_map<int, std::optional<std::string>> paths_;
};

// Appends each row as a converted record, skipping the types `skip` rejects,
// and lets `finish` complete the record (for instance its fullPath).
template <class Skip, class Finish>
class InfoAppender : public FilesTable::RowSink {
 public:
  InfoAppender(std::vector<_tag_ZELK_FILE_INFO>* out, Skip skip, Finish finish)
      : out_(out), skip_(std::move(skip)), finish_(std::move(finish)) {}
  void take(const StatementView& row) override {
    if (skip_(row.int32(FilesTable::kType))) return;
    out_->emplace_back();
    FilesHelper::statementToFileInfo(row, &out_->back());
    finish_(row, &out_->back());
  }

 private:
  std::vector<_tag_ZELK_FILE_INFO>* out_;  // not owned
  Skip skip_;
  Finish finish_;
};

template <class Skip, class Finish>
InfoAppender<Skip, Finish> makeAppender(std::vector<_tag_ZELK_FILE_INFO>* out, Skip skip,
                                        Finish finish) {
  return InfoAppender<Skip, Finish>(out, std::move(skip), std::move(finish));
}

// Converts and appends folder rows.
bool appendFolders(const std::vector<FolderRow>& rows, FilesHelper::FolderInfos* out) {
  for (const FolderRow& row : rows) {
    out->emplace_back();
    FilesHelper::rowToFolderInfo(row, &out->back());
  }
  return true;
}

}  // namespace

// ---- conversions ----------------------------------------------------------------

void FilesHelper::folderInfoToRow(const _tag_ZELK_FOLDER_INFO& info, FolderRow* row) {
  if (row == nullptr) return;
  copyFolderNumbers(info, *row);
  row->status = toStoredStatus(info.status);
  row->fullPath = rowText(info.fullPath);
  row->sName = rowText(info.sName);
  row->tName = rowText(info.tName);
  row->sNode = rowText(info.sNode);
  row->tNode = rowText(info.tNode);
  row->msg.clear();
}

void FilesHelper::rowToFolderInfo(const FolderRow& row, _tag_ZELK_FOLDER_INFO* info) {
  if (info == nullptr) return;
  *info = _tag_ZELK_FOLDER_INFO{};
  copyFolderNumbers(row, *info);
  info->status = static_cast<ZELK_TASK_STATE>(fromStoredStatus(row.status));
  toWideBounded(plainName(row.fullPath), info->fullPath, kWideUnits);
  toWideBounded(plainName(row.sName), info->sName, kWideUnits);
  toWideBounded(plainName(row.tName), info->tName, kWideUnits);
  toWideBounded(plainName(row.sNode), info->sNode, kWideUnits);
  toWideBounded(plainName(row.tNode), info->tNode, kWideUnits);
}

// ---- folders ----------------------------------------------------------------

bool FilesHelper::setFolderInfo(const _tag_ZELK_FOLDER_INFO& info) {
  if (folders_ == nullptr) return false;
  FolderRow row;
  folderInfoToRow(info, &row);
  return folders_->folderExists(row.id) ? folders_->updateFolder(row) : folders_->addFolder(row);
}

bool FilesHelper::updateFolderInfo(const _tag_ZELK_FOLDER_INFO& info) {
  if (folders_ == nullptr) return false;
  FolderRow row;
  folderInfoToRow(info, &row);
  return folders_->updateFolder(row);
}

bool FilesHelper::getFolderInfo(int id, _tag_ZELK_FOLDER_INFO* info) {
  if (folders_ == nullptr || info == nullptr) return false;
  FolderRow row;
  if (!folders_->getFolderById(id, &row)) return false;
  rowToFolderInfo(row, info);
  return true;
}

bool FilesHelper::getFolderBySNode(const std::string& sNode, _tag_ZELK_FOLDER_INFO* info) {
  if (folders_ == nullptr || info == nullptr) return false;
  FolderRow row;
  bool found = false;
  if (!folders_->getFolderBySNode(sNode, &row, &found)) return false;
  if (found) rowToFolderInfo(row, info);
  return true;
}

bool FilesHelper::getFoldersBySNode(const std::string& sNode, int startId, int count,
                                    FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersBySNode(sNode, startId, count, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::setFolderState(int id, int state, std::uint32_t code) {
  return folders_ != nullptr && folders_->setFolderStatus(id, toStoredStatus(state), code);
}

bool FilesHelper::setFolderFlag(int id, int flag) {
  return folders_ != nullptr && folders_->setFolderFlag(id, flag);
}

bool FilesHelper::getFolders(int count, int startId, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr || !folders_->listFolders(count, startId, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::countFolders(int* count) {
  return folders_ != nullptr && folders_->countFolders(count);
}

bool FilesHelper::getFoldersByParent(int pid, int startId, int count, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersByParent(pid, startId, count, &rows)) {
    ZELK_LOG_ERROR("[getInfosByParentId] get INFO failed! pid=%d \n", pid);
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::getAllFoldersOfParent(int pid, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr || !folders_->listAllFoldersOfParent(pid, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::getFoldersByTDid(int tDid, int startId, int count, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersByTDid(tDid, startId, count, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::getFoldersByGuid(int guid, int startId, int count, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersByGuid(guid, startId, count, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::moveFoldersState(int from, int to) {
  return folders_ != nullptr && folders_->moveFoldersStatus(toStoredStatus(from), toStoredStatus(to));
}

bool FilesHelper::getAncestorsByItemUid(const std::string& itemUid, FolderInfos* out) {
  if (files_ == nullptr || folders_ == nullptr || out == nullptr) return false;
  int parent = kTopParent;
  _tag_ZELK_DB_FILE_INFO file{};
  bool isFile = false;
  if (!files_->getFileByTNode(itemUid, &file, &isFile)) return false;
  if (isFile) {
    parent = file.pid;
  } else {
    FolderRow folder;
    if (!folders_->getFolderByTNode(itemUid, &folder)) return false;
    if (endsFolderChain(folder.pid)) {
      // A top folder gives itself; an identifier that matched nothing gives
      // the row as it starts (id -1).
      out->emplace_back();
      rowToFolderInfo(folder, &out->back());
      return true;
    }
    parent = folder.pid;
  }
  // Climb by parent id (not by the folders' cloud identifiers, which may be
  // empty or shared), up to the top folder. A file at the top has no folder
  // above it.
  FolderCache cache(folders_);
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    if (!seen.insert(parent).second) return false;
    const FolderRow* row = nullptr;
    if (!cache.read(parent, &row) || row == nullptr) return false;
    out->emplace_back();
    rowToFolderInfo(*row, &out->back());
    parent = row->pid;
  }
  return true;
}

// ---- look-ups by path -------------------------------------------------------

namespace {

using folder_match::PathStep;
using folder_match::stepUp;

// The path matcher's folder reader over the call's cache.
auto cachedReader(FolderCache& cache) {
  return [&cache](int id, std::optional<FolderRow>* row) {
    const FolderRow* cached = nullptr;
    if (!cache.read(id, &cached)) return false;
    if (cached != nullptr) *row = *cached;
    return true;
  };
}

}  // namespace

bool FilesHelper::getFileByFullPath(const std::string& path, _tag_ZELK_FILE_INFO* file,
                                    _tag_ZELK_FOLDER_INFO* folder) {
  if (files_ == nullptr || folders_ == nullptr || file == nullptr || folder == nullptr) {
    return false;
  }
  const PathStep item = stepUp(path);
  std::vector<_tag_ZELK_DB_FILE_INFO> candidates;
  FilesTable::RowCollector collect(&candidates);
  if (!files_->listByName(item.name, collect) || candidates.empty()) return false;

  FolderCache cache(folders_);
  auto read = cachedReader(cache);
  const _tag_ZELK_DB_FILE_INFO* bestFile = nullptr;
  std::optional<FolderRow> bestFolder;
  if (!folder_match::matchFile(candidates, path, read, &bestFile, &bestFolder)) return false;
  rowToFileInfo(*bestFile, file);
  if (bestFolder) rowToFolderInfo(*bestFolder, folder);
  return true;
}

bool FilesHelper::getFolderByFullPath(const std::string& path, _tag_ZELK_FOLDER_INFO* folder) {
  if (folders_ == nullptr || folder == nullptr) return false;
  FolderCache cache(folders_);
  auto read = cachedReader(cache);
  std::optional<FolderRow> chosen;
  if (!folder_match::matchFolder(*folders_, path, read, &chosen) || !chosen) return false;
  rowToFolderInfo(*chosen, folder);
  return true;
}

bool FilesHelper::getSuccFileBySNode(const std::string& path, _tag_ZELK_FILE_INFO* file) {
  if (files_ == nullptr || folders_ == nullptr || file == nullptr) return false;
  const PathStep item = stepUp(path);
  std::vector<FolderRow> folders;
  if (!folders_->listFoldersBySNodeDone(item.parent, &folders)) return false;
  for (const FolderRow& folder : folders) {
    if (folder.id == -1) continue;
    std::vector<_tag_ZELK_FILE_INFO> found;
    auto append = makeAppender(
        &found, [](int) { return false; }, [](const StatementView&, _tag_ZELK_FILE_INFO*) {});
    if (!files_->listByNameAndParentDone(folder.id, item.name, append)) return false;
    for (const _tag_ZELK_FILE_INFO& row : found) {
      if (row.type == 0) *file = row;
    }
  }
  return true;
}

// ---- parent-id readers ------------------------------------------------------

namespace {

// Sets fullPath of a whole item to its own name: a folder's full path is
// not stored, so joining it with the item's name gives the name alone.
// Chunks keep fullPath empty.
void fillOwnName(const StatementView& row, _tag_ZELK_FILE_INFO* info) {
  if (row.int32(FilesTable::kType) == 2) return;
  toWideBounded(plainName(row.text(FilesTable::kSName)), info->fullPath, kWideUnits);
}

}  // namespace

bool FilesHelper::getFilesByParent(int pid, int startId, int count, FileInfos* out) {
  if (files_ == nullptr || out == nullptr) return false;
  auto append = makeAppender(out, [](int type) { return type == 1; }, fillOwnName);
  return files_->listByParent(pid, startId, count, append);
}

bool FilesHelper::getFilesByParentAndStoredStatus(int pid, int storedStatus, int count,
                                                  int startId, FileInfos* out) {
  if (files_ == nullptr || out == nullptr) return false;
  auto append = makeAppender(out, [](int type) { return type == 1 || type == 2; }, fillOwnName);
  return files_->listByTypeStatusParent(pid, storedStatus, 0, count, startId, append);
}

// ---- source tree ------------------------------------------------------------

namespace {

constexpr std::size_t kTreeCompareUnits = kWideUnits - 1;

// Two nodes are equal when their kinds are equal and the first 766
// characters of their paths are: the key holds exactly those.
struct NodeKey {
  int kind = 0;
  std::wstring path;
  bool operator==(const NodeKey&) const = default;
};

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& key) const {
    const std::size_t h = std::hash<std::wstring>{}(key.path);
    return h ^ (std::hash<int>{}(key.kind) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

NodeKey keyOf(int kind, const wchar_t* path) {
  return {kind, std::wstring(path, wcsnlen(path, kTreeCompareUnits))};
}

struct NodeIndex;

// The index of one sibling list while the tree is built: the position of the
// first node of each key, so that a look-up finds the node a search of the
// list in order would find, without searching it. Nodes the list held before
// the index first saw it (a caller's root) are indexed once, in list order,
// the first of equal nodes winning; nodes appended through the index are
// added as they come. Lists only grow, so positions stay valid.
class ListIndex {
 public:
  // The first node of `list` equal to `key`, or null. `children` receives
  // the index of that node's own lists.
  _tag_ZELK_TREE_NODE* find(std::vector<_tag_ZELK_TREE_NODE>* list, const NodeKey& key,
                            NodeIndex** children);
  // Appends `node`, which no node of `list` equals, and answers it as find().
  _tag_ZELK_TREE_NODE* append(std::vector<_tag_ZELK_TREE_NODE>* list, NodeKey key,
                              _tag_ZELK_TREE_NODE&& node, NodeIndex** children);

 private:
  struct Entry {
    std::size_t position = 0;
    std::unique_ptr<NodeIndex> children;  // made when first needed
  };
  void catchUp(const std::vector<_tag_ZELK_TREE_NODE>& list);
  NodeIndex* childrenOf(Entry* entry);

  std::unordered_map<NodeKey, Entry, NodeKeyHash> entries_;
  std::size_t indexed_ = 0;  // the list's nodes below this position are indexed
};

struct NodeIndex {
  ListIndex files;
  ListIndex folders;
};

void ListIndex::catchUp(const std::vector<_tag_ZELK_TREE_NODE>& list) {
  for (; indexed_ < list.size(); ++indexed_) {
    entries_.try_emplace(keyOf(list[indexed_].kind, list[indexed_].path), Entry{indexed_, nullptr});
  }
}

NodeIndex* ListIndex::childrenOf(Entry* entry) {
  if (!entry->children) entry->children = std::make_unique<NodeIndex>();
  return entry->children.get();
}

_tag_ZELK_TREE_NODE* ListIndex::find(std::vector<_tag_ZELK_TREE_NODE>* list, const NodeKey& key,
                                     NodeIndex** children) {
  catchUp(*list);
  auto found = entries_.find(key);
  if (found == entries_.end()) return nullptr;
  *children = childrenOf(&found->second);
  return &(*list)[found->second.position];
}

_tag_ZELK_TREE_NODE* ListIndex::append(std::vector<_tag_ZELK_TREE_NODE>* list, NodeKey key,
                                       _tag_ZELK_TREE_NODE&& node, NodeIndex** children) {
  catchUp(*list);
  list->push_back(std::move(node));
  indexed_ = list->size();
  auto added = entries_.insert_or_assign(std::move(key), Entry{list->size() - 1, nullptr});
  *children = childrenOf(&added.first->second);
  return &list->back();
}

// One folder of the tree as its node shows it.
struct FolderNodeText {
  std::string path;      // the folder's source path
  std::string lastPart;  // the node's name
  NodeKey key;
};

_tag_ZELK_TREE_NODE makeNode(int kind, const std::string& name, const std::string& path) {
  _tag_ZELK_TREE_NODE node{};
  node.kind = kind;
  toWideBounded(name, node.name, kWideUnits);
  toWideBounded(path, node.path, kWideUnits);
  return node;
}

struct ScannedItem {
  int pid = 0;
  int type = 0;
  std::string name;
};

// The items of the tree. Chunks are not among them: a chunk's parent is its
// file, whose id would be read as a folder's.
class ScannedItems : public FilesTable::RowSink {
 public:
  void take(const StatementView& row) override {
    const int type = row.int32(FilesTable::kType);
    if (type == ZELK_ITEM_TYPE_CHUNK) return;
    items.push_back({row.int32(FilesTable::kPid), type, plainName(row.text(FilesTable::kSName))});
  }
  std::vector<ScannedItem> items;
};

}  // namespace

// The tree is built top-down: for each item the folder nodes of its chain are
// found (or appended) from the root down through the lists' indexes, then the
// item's leaf is added to the nearest one. This gives the tree that merging
// the item's branch (leaf under its folder, that folder under its parent, up
// to the top) into the root would give, each merge taking the first equal
// node in list order, without building the branch.
bool FilesHelper::getSrcTree(_tag_ZELK_TREE_NODE* root) {
  if (files_ == nullptr || folders_ == nullptr || root == nullptr) return false;
  ScannedItems scanned;
  // Stored status 7: the items the scan found (state 4).
  if (!files_->listByStatus(7, -1, 0, scanned)) return false;
  // Leaves per folder id, so that a folder node's list of files is sized once
  // (a tree node is kilobytes; growing a list of many moves them all).
  std::unordered_map<int, std::size_t> filesPerFolder;
  for (const ScannedItem& item : scanned.items) {
    if (item.type != 1) ++filesPerFolder[item.pid];
  }
  FolderCache cache(folders_);
  std::unordered_map<int, FolderNodeText> folderNodes;
  // The node text of folder `id`, whose chain is known to resolve.
  auto nodeText = [&cache, &folderNodes](int id, const FolderNodeText** out) {
    auto it = folderNodes.find(id);
    if (it == folderNodes.end()) {
      FolderNodeText text;
      if (!cache.sourcePath(id, &text.path)) return false;
      splitPath(text.path, nullptr, &text.lastPart);
      wchar_t wide[kWideUnits];
      toWideBounded(text.path, wide, kWideUnits);
      text.key = keyOf(1, wide);
      it = folderNodes.emplace(id, std::move(text)).first;
    }
    *out = &it->second;
    return true;
  };
  NodeIndex rootIndex;  // mirrors the root's lists and, below them, every visited node's
  std::vector<const FolderRow*> chain;  // nearest first
  std::vector<const FolderNodeText*> texts;
  for (const ScannedItem& item : scanned.items) {
    _tag_ZELK_TREE_NODE leaf = makeNode(item.type, item.name, item.name);
    _tag_ZELK_TREE_NODE* at = root;
    NodeIndex* atIndex = &rootIndex;
    if (!endsFolderChain(item.pid)) {
      chain.clear();
      std::string itemFolder;
      if (!cache.chain(item.pid, &chain) || !cache.sourcePath(item.pid, &itemFolder)) {
        // A failed statement fails the tree; an item whose folder chain is
        // broken (a missing parent, a cycle) has no place in it.
        if (cache.queryFailed()) return false;
        continue;
      }
      texts.clear();
      for (const FolderRow* folder : chain) {
        const FolderNodeText* text = nullptr;
        if (!nodeText(folder->id, &text)) return false;  // resolved above
        texts.push_back(text);
      }
      toWideBounded(joinPath(itemFolder, item.name), leaf.path, kWideUnits);
      for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        NodeIndex* next = nullptr;
        _tag_ZELK_TREE_NODE* found = atIndex->folders.find(&at->folders, (*text)->key, &next);
        if (found == nullptr) {
          _tag_ZELK_TREE_NODE folderNode = makeNode(1, (*text)->lastPart, (*text)->path);
          if (text + 1 == texts.rend()) folderNode.files.reserve(filesPerFolder[item.pid]);
          found = atIndex->folders.append(&at->folders, (*text)->key, std::move(folderNode), &next);
        }
        at = found;
        atIndex = next;
      }
    }
    const bool isFolder = leaf.kind == 1;
    std::vector<_tag_ZELK_TREE_NODE>* list = isFolder ? &at->folders : &at->files;
    ListIndex* listIndex = isFolder ? &atIndex->folders : &atIndex->files;
    NodeKey key = keyOf(leaf.kind, leaf.path);
    NodeIndex* unused = nullptr;
    // An equal leaf is there already: the leaf has no children to merge.
    if (listIndex->find(list, key, &unused) != nullptr) continue;
    listIndex->append(list, std::move(key), std::move(leaf), &unused);
  }
  return true;
}

// ---- full-path walks --------------------------------------------------------

bool FilesHelper::fullPathByTNode(PathStart start, const std::string& tNode,
                                  std::string_view separator, std::string* fullPath,
                                  std::string* topName) {
  if (files_ == nullptr || folders_ == nullptr || fullPath == nullptr || topName == nullptr) {
    return false;
  }
  int parent = kTopParent;
  std::string name;
  bool found = false;
  const bool read = start == PathStart::kFile
                        ? files_->getParentAndNameByTNode(tNode, &parent, &name, &found)
                        : folders_->getParentAndNameByTNode(tNode, &parent, &name, &found);
  if (!read) return false;
  if (!found) return true;  // fullPath stays as the caller passed it
  std::string path = plainName(name);
  std::string top = *topName;
  FolderCache cache(folders_);
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    if (!seen.insert(parent).second) return false;  // a cycle
    const FolderRow* folder = nullptr;
    if (!cache.read(parent, &folder) || folder == nullptr) return false;
    const std::string folderName = plainName(folder->sName);
    if (folder->pid != 0) {
      path = folderName + std::string(separator) + path;
    } else {
      top = folderName;
    }
    parent = folder->pid;
  }
  *fullPath = std::move(path);
  *topName = std::move(top);
  return true;
}

bool FilesHelper::fullPathById(int id, std::string* fullPath, std::string* topName) {
  if (files_ == nullptr || folders_ == nullptr || fullPath == nullptr || topName == nullptr) {
    return false;
  }
  // One read transaction for the file row and every folder row of the walk.
  CachedStatement held = holdRead(files_);
  int parent = kTopParent;
  std::string name;
  bool found = false;
  if (!files_->getParentAndNameById(id, &parent, &name, &found)) return false;
  std::string path = found ? plainName(name) : *fullPath;
  std::string top = *topName;
  // The walk needs only each folder's parent, drive and name; a chain
  // visits each folder once, so nothing is memoised.
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    FoldersTable::FolderLink folder;
    bool exists = false;
    if (!folders_->getFolderLink(parent, &folder, &exists)) return false;
    if (!exists) return false;  // a parent id without a row: a broken chain
    if (folder.sDid <= 0) break;
    if (!seen.insert(parent).second) return false;  // a cycle
    // Names are read bounded, as every folder reader bounds them.
    std::string folderName = plainName(utf8Prefix(folder.sName, kFolderTextBytes));
    if (folder.pid != 0) {
      folderName += kPathSeparator;
      folderName += path;
      path = std::move(folderName);
    } else {
      top = std::move(folderName);
    }
    parent = folder.pid;
  }
  *fullPath = std::move(path);
  *topName = std::move(top);
  return true;
}

bool FilesHelper::folderPathById(int id, bool restartAtDriveRoot, std::string* path) {
  if (folders_ == nullptr || path == nullptr) return false;
  CachedStatement held = holdRead(folders_);
  FolderCache cache(folders_);
  std::vector<const FolderRow*> chain;
  std::unordered_set<int> seen;
  for (int current = id; !endsFolderChain(current);) {
    if (!seen.insert(current).second) return false;  // a cycle (or its own parent)
    const FolderRow* folder = nullptr;
    if (!cache.read(current, &folder) || folder == nullptr) return false;
    chain.push_back(folder);
    current = folder->pid;
  }
  std::string built = *path;
  for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
    if (restartAtDriveRoot && (*folder)->sDid == -1) {
      built.clear();
    } else {
      built = joinPath(built, plainName((*folder)->sName));
    }
  }
  *path = std::move(built);
  return true;
}

}  // namespace zelkdb
