// zelkdb diff: what was added, removed and changed between two versions of
// a task, with sizes, and a summary line. Both trees are read once, sorted
// by path and walked side by side.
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
  std::vector<TreeItem> before;
  std::vector<TreeItem> after;
  auto notRoot = [](const TreeItem& item) { return !item.path.empty(); };
  for (auto [version, items] : {std::pair{from, &before}, std::pair{to, &after}}) {
    auto tree = openVersionTree(uid, version, *task);
    if (tree == nullptr) return kExitError;
    if (!sortedItems(*tree, notRoot, *items)) {
      std::fprintf(stderr, "zelkdb: cannot read the items of version %d\n", version);
      return kExitError;
    }
  }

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
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < before.size() || k < after.size()) {
    if (k == after.size() || (i < before.size() && treePathLess(before[i].path, after[k].path))) {
      onlyIn(before[i++], false);
      continue;
    }
    if (i == before.size() || treePathLess(after[k].path, before[i].path)) {
      onlyIn(after[k++], true);
      continue;
    }
    const TreeItem& a = before[i++];
    const TreeItem& b = after[k++];
    const std::vector<std::string> what = differences(a, b);
    if (what.empty()) continue;
    Json::Value j(Json::objectValue);
    j["path"] = b.path;
    j["type"] = kindName(b.kind);
    j["what"] = Json::Value(Json::arrayValue);
    for (const auto& w : what) j["what"].append(w);
    j["before"] = itemJson(a);
    j["after"] = itemJson(b);
    changed.append(j);
    const std::string size =
        a.size == b.size ? sizeText(b) : humanSize(a.size) + " -> " + humanSize(b.size);
    table.addRow({"changed", kindName(b.kind), size, joined(what), shownPath(b)});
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
