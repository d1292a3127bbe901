// The source tree of a version: every item the scan found, as nested
// nodes of folders and files under the caller's root.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/FolderCache.h"

namespace zelkdb {

namespace {

using folder_cache::FolderCache;
using folder_cache::kWideUnits;
using folder_cache::plainName;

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

}  // namespace zelkdb
