// zelkdb diff: what was added, removed and changed between two versions of
// a task, with sizes, and a summary line, sorted by path.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "Output.h"
#include "TextConv.h"
#include "VersionRows.h"
#include "VersionTree.h"

namespace zelkdb::cli {
namespace {

// What differs between two items at one path. A file changes with its
// size, content digest, permission bits or modification time, a link with
// its target; a folder with its permission bits only, since its time moves
// whenever an entry is added or removed, which the diff lists already.
std::vector<std::string> differences(const TreeItem& a, const TreeItem& b) {
  if (a.kind != b.kind) return {"type"};
  std::vector<std::string> what;
  if (a.kind == TreeKind::kFile) {
    if (a.size != b.size) what.emplace_back("size");
    if (a.digest != b.digest) what.emplace_back("content");
  }
  if (a.target != b.target) what.emplace_back("target");
  if (a.hasMode != b.hasMode || a.mode != b.mode) what.emplace_back("mode");
  if (a.kind == TreeKind::kFile && a.mtimeNs != b.mtimeNs) what.emplace_back("mtime");
  return what;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

// One line of the diff: added (no earlier item), removed (no later item:
// what is empty and after unset) or changed (what says how).
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
struct Difference {
  std::size_t before = kNone;  // index of the earlier item
  TreeItem after;
  std::vector<std::string> what;
};

struct Totals {
  std::int64_t added = 0;
  std::int64_t addedBytes = 0;
  std::int64_t removed = 0;
  std::int64_t removedBytes = 0;
  std::int64_t changed = 0;
  std::int64_t changedBytesBefore = 0;
  std::int64_t changedBytesAfter = 0;
};

}  // namespace

int runDiff(const DiffOptions& options) {
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  int from = options.from;
  int to = options.to;
  if (!resolveVersion(uid, options.task, from) || !resolveVersion(uid, options.task, to)) {
    return kExitError;
  }
  // The earlier version is held sorted by path and the later one streamed
  // against it, so that one tree and the differences are in memory, not
  // two trees.
  auto notRoot = [](const TreeItem& item) { return !item.path.empty(); };
  std::vector<TreeItem> before;
  VersionTrees trees(uid, *task);
  auto beforeTree = trees.open(from);
  if (beforeTree == nullptr) return kExitError;
  if (!sortedItems(*beforeTree, notRoot, before)) {
    std::fprintf(stderr, "zelkdb: cannot read the items of version %d\n", from);
    return kExitError;
  }
  std::vector<bool> seen(before.size(), false);
  std::vector<Difference> differencesFound;
  auto afterTree = trees.open(to);
  if (afterTree == nullptr) return kExitError;
  const bool read = afterTree->forEachItem([&](const TreeItem& b) {
    if (b.path.empty()) return true;
    const auto at = std::lower_bound(
        before.begin(), before.end(), b.path,
        [](const TreeItem& item, const std::string& path) { return treePathLess(item.path, path); });
    if (at == before.end() || at->path != b.path) {
      differencesFound.push_back(Difference{kNone, b, {}});
      return true;
    }
    const auto index = static_cast<std::size_t>(at - before.begin());
    seen[index] = true;
    std::vector<std::string> what = differences(*at, b);
    if (!what.empty()) differencesFound.push_back(Difference{index, b, std::move(what)});
    return true;
  });
  if (!read) {
    std::fprintf(stderr, "zelkdb: cannot read the items of version %d\n", to);
    return kExitError;
  }
  for (std::size_t index = 0; index < before.size(); ++index) {
    if (!seen[index]) differencesFound.push_back(Difference{index, TreeItem{}, {}});
  }
  auto pathOfDifference = [&before](const Difference& d) -> const std::string& {
    return d.before == kNone || !d.what.empty() ? d.after.path : before[d.before].path;
  };
  std::sort(differencesFound.begin(), differencesFound.end(),
            [&](const Difference& x, const Difference& y) {
              return treePathLess(pathOfDifference(x), pathOfDifference(y));
            });

  Json::Value added(Json::arrayValue);
  Json::Value removed(Json::arrayValue);
  Json::Value changed(Json::arrayValue);
  Table table({"CHANGE", "TYPE", "SIZE", "WHAT", "PATH"}, {false, false, true, false, false});
  Totals totals;
  auto sizeText = [](const TreeItem& item) {
    return item.kind == TreeKind::kFile ? humanSize(item.size) : std::string();
  };
  auto onlyIn = [&](const TreeItem& item, bool isAdded) {
    (isAdded ? added : removed).append(itemJson(item));
    table.addRow({isAdded ? "added" : "removed", kindName(item.kind), sizeText(item), "",
                  shownPath(item)});
    (isAdded ? totals.added : totals.removed) += 1;
    (isAdded ? totals.addedBytes : totals.removedBytes) += item.size;
  };
  for (const Difference& d : differencesFound) {
    if (d.before == kNone) {
      onlyIn(d.after, true);
      continue;
    }
    const TreeItem& a = before[d.before];
    if (d.what.empty()) {
      onlyIn(a, false);
      continue;
    }
    const TreeItem& b = d.after;
    Json::Value j(Json::objectValue);
    j["path"] = b.path;
    j["type"] = kindName(b.kind);
    j["what"] = Json::Value(Json::arrayValue);
    for (const auto& w : d.what) j["what"].append(w);
    j["before"] = itemJson(a);
    j["after"] = itemJson(b);
    changed.append(j);
    const std::string size =
        a.size == b.size ? sizeText(b) : humanSize(a.size) + " -> " + humanSize(b.size);
    table.addRow({"changed", kindName(b.kind), size, joined(d.what), shownPath(b)});
    ++totals.changed;
    totals.changedBytesBefore += a.size;
    totals.changedBytesAfter += b.size;
  }

  if (options.json) {
    Json::Value root(Json::objectValue);
    root["task"] = options.task;
    root["from"] = from;
    root["to"] = to;
    root["added"] = added;
    root["removed"] = removed;
    root["changed"] = changed;
    Json::Value summary(Json::objectValue);
    summary["added"] = jsonInt(totals.added);
    summary["addedBytes"] = jsonInt(totals.addedBytes);
    summary["removed"] = jsonInt(totals.removed);
    summary["removedBytes"] = jsonInt(totals.removedBytes);
    summary["changed"] = jsonInt(totals.changed);
    summary["changedBytesBefore"] = jsonInt(totals.changedBytesBefore);
    summary["changedBytesAfter"] = jsonInt(totals.changedBytesAfter);
    root["summary"] = summary;
    printJson(std::cout, root);
    return kExitOk;
  }
  if (!table.empty()) table.print(std::cout);
  std::cout << "versions " << from << " and " << to << ": " << totals.added << " added ("
            << humanSize(totals.addedBytes) << "), " << totals.removed << " removed ("
            << humanSize(totals.removedBytes) << "), " << totals.changed << " changed ("
            << humanSize(totals.changedBytesBefore) << " -> "
            << humanSize(totals.changedBytesAfter) << ")\n";
  return kExitOk;
}

}  // namespace zelkdb::cli
