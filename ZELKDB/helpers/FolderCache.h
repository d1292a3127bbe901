// The folder rows that one call of a files helper reads, cached by id, and
// the source paths of folders built from their chains of parents. Internal
// to the helpers' source files.
#ifndef ZELKDB_HELPERS_FOLDERCACHE_H_
#define ZELKDB_HELPERS_FOLDERCACHE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/StoredNames.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb::folder_cache {

// Wide members of the records hold 766 characters and a terminator.
constexpr std::size_t kWideUnits = 767;

// A stored name as the caller sees it.
inline std::string plainName(std::string_view stored) { return decodeQuotes(stored); }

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

}  // namespace zelkdb::folder_cache

#endif  // ZELKDB_HELPERS_FOLDERCACHE_H_
