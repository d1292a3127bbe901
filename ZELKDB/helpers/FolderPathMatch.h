// Matching a full source path against the folder chain above an item, as
// the backup and the sync helpers look items up by path. The folders are
// read through a callable `read(int id, std::optional<FolderRow>* row)`
// that returns false when its query fails and leaves `row` empty when the
// folder does not exist, so that either helper can put its own table (or a
// cache in front of it) behind the walk.
#ifndef ZELKDB_HELPERS_FOLDERPATHMATCH_H_
#define ZELKDB_HELPERS_FOLDERPATHMATCH_H_

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/StoredNames.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb::folder_match {

// One step up a path: the parent part and the last component. `usedUp` is
// set when the path has no further parent (no separator left, or the root).
struct PathStep {
  std::string parent;
  std::string name;
  bool usedUp = false;
};

inline PathStep stepUp(const std::string& path) {
  PathStep step;
  splitPath(path, &step.parent, &step.name);
  step.usedUp = path.find_first_of(kPathSeparators) == std::string::npos || step.parent == path;
  return step;
}

enum class Climb { kMatch, kReject, kFailed };

struct ClimbResult {
  Climb result = Climb::kReject;
  int matched = 0;                   // path components compared equal
  bool usedUp = false;               // the path had no component left to compare
  std::optional<FolderRow> highest;  // the last folder compared
};

// Compares the folder chain above an item, starting at folder `parentId`,
// with the components of `parentPath` from the end. The chain matches when
// it reaches its end (a parent of -1 or 0) or the path is used up with every name
// equal. `lenient` accepts a differing name once the path is used up. A
// missing folder or a cycle rejects; a failed read fails.
template <class ReadFolder>
ClimbResult climb(ReadFolder& read, int parentId, const std::string& parentPath,
                  bool hasParentPart, bool lenient) {
  ClimbResult out;
  if (!hasParentPart) {
    // A bare name: nothing above the item to compare.
    out.result = Climb::kMatch;
    out.usedUp = true;
    return out;
  }
  std::string path = parentPath;
  int current = parentId;
  std::unordered_set<int> seen;
  while (true) {
    if (endsFolderChain(current)) {
      // The item itself is at the top: the path only has to match the end
      // of the chain.
      out.result = Climb::kMatch;
      return out;
    }
    if (!seen.insert(current).second) return out;  // a cycle: no match
    std::optional<FolderRow> folder;
    if (!read(current, &folder)) {
      out.result = Climb::kFailed;
      return out;
    }
    if (!folder) return out;  // a missing parent: no match
    const PathStep step = stepUp(path);
    path = step.parent;
    if (decodeQuotes(folder->sName) == step.name) {
      ++out.matched;
    } else if (!(lenient && step.usedUp)) {
      return out;
    }
    const int pid = folder->pid;
    out.highest = std::move(folder);
    if (endsFolderChain(pid) || step.usedUp) {
      out.result = Climb::kMatch;
      out.usedUp = step.usedUp;
      return out;
    }
    current = pid;
  }
}

// Keeps the best strict match seen so far: most components compared equal,
// then the first one met (lowest id).
struct BestMatch {
  bool found = false;
  int matched = -1;
  bool complete = false;  // the whole path was compared: nothing can beat it

  bool offer(const ClimbResult& climbed) {
    if (climbed.result != Climb::kMatch || climbed.matched <= matched) return false;
    found = true;
    matched = climbed.matched;
    complete = climbed.usedUp;
    return true;
  }
};

// The file among `candidates` (rows named like the path's last component,
// in id order; each has a pid) whose folder chain matches the rest of `path`
// best. True with `*file` pointing into `candidates` and `*folder` the
// highest folder compared (empty for an item at the top); false when a read
// fails or nothing matches.
template <class Candidate, class ReadFolder>
bool matchFile(const std::vector<Candidate>& candidates, const std::string& path,
               ReadFolder& read, const Candidate** file, std::optional<FolderRow>* folder) {
  const PathStep item = stepUp(path);
  BestMatch best;
  for (const Candidate& candidate : candidates) {
    ClimbResult climbed = climb(read, candidate.pid, item.parent, !item.usedUp, false);
    if (climbed.result == Climb::kFailed) return false;
    if (!best.offer(climbed)) continue;
    *file = &candidate;
    *folder = std::move(climbed.highest);
    if (best.complete) break;
  }
  return best.found;
}

// The start id of the page after `page` (ids ascending). False when `page`
// ends at the largest id: no later page can exist, and the next start would
// not fit an int.
inline bool nextPageStart(const std::vector<FolderRow>& page, int* startId) {
  const std::int64_t next = static_cast<std::int64_t>(page.back().id) + 1;
  if (next > std::numeric_limits<int>::max()) return false;
  *startId = static_cast<int>(next);
  return true;
}

// The folder that `path` names, its candidates read by name page by page
// from `folders` (listFoldersByName(name, startId, &rows)). First pass:
// every name must match, the topmost one of the path included. Only when no
// folder matches that way is a differing name accepted once the path is
// used up, so that a path does not find a folder of the same name under
// another parent. False when a query fails; `*chosen` stays empty when no
// folder matches.
template <class Table, class ReadFolder>
bool matchFolder(Table& folders, const std::string& path, ReadFolder& read,
                 std::optional<FolderRow>* chosen) {
  const PathStep item = stepUp(path);
  for (const bool lenient : {false, true}) {
    BestMatch best;
    int startId = 0;
    // Candidates come a page at a time; an empty page ends the search.
    while (true) {
      std::vector<FolderRow> page;
      if (!folders.listFoldersByName(item.name, startId, &page)) return false;
      if (page.empty()) break;
      for (const FolderRow& candidate : page) {
        const ClimbResult climbed = climb(read, candidate.pid, item.parent, !item.usedUp, lenient);
        if (climbed.result == Climb::kFailed) return false;
        if (lenient ? climbed.result != Climb::kMatch : !best.offer(climbed)) continue;
        *chosen = candidate;
        if (lenient || best.complete) break;
      }
      if (*chosen && (lenient || best.complete)) break;
      if (!nextPageStart(page, &startId)) break;
    }
    if (*chosen) return true;
  }
  return true;
}

}  // namespace zelkdb::folder_match

#endif  // ZELKDB_HELPERS_FOLDERPATHMATCH_H_
