// zelkdb ls: the items of a version under a path, sorted by path, each
// with type, size, permission bits and modification time.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "JsonArrayWriter.h"
#include "Output.h"
#include "TextConv.h"
#include "VersionRows.h"
#include "VersionTree.h"

namespace zelkdb::cli {
namespace {

std::string parentOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

int runLs(const LsOptions& options) {
  std::string folder;
  if (!normalTreePath(options.path, folder)) {
    std::fprintf(stderr, "zelkdb: PATH must not hold \"..\": %s\n", options.path.c_str());
    return kExitUsage;
  }
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  int version = options.version;
  if (!resolveVersion(uid, options.task, version)) return kExitError;

  // Only the entries asked for are kept (the version may hold many more);
  // the item at PATH itself tells whether it exists and is a file.
  bool found = folder.empty();
  TreeItem named;
  std::vector<TreeItem> items;
  VersionTrees trees(uid, *task);
  auto tree = trees.open(version);
  if (tree == nullptr) return kExitError;
  const bool read = sortedItems(*tree, [&](const TreeItem& item) {
    if (!folder.empty() && item.path == folder) {
      found = true;
      named = item;
      return false;
    }
    if (item.path.empty()) return false;
    return options.recursive ? isAtOrBelow(item.path, folder) : parentOf(item.path) == folder;
  }, items);
  if (!read) {
    std::fprintf(stderr, "zelkdb: cannot read the items of version %d\n", version);
    return kExitError;
  }
  if (!found) {
    std::fprintf(stderr, "zelkdb: version %d of %s has no %s\n", version, options.task.c_str(),
                 folder.c_str());
    return kExitError;
  }
  if (!folder.empty() && named.kind != TreeKind::kFolder) items.assign(1, named);

  if (options.json) {
    JsonArrayWriter out(std::cout);
    for (const auto& item : items) out.add(itemJson(item));
    out.finish();
    return kExitOk;
  }
  if (items.empty()) {
    std::cout << (folder.empty() ? std::string("the root") : folder) << " of version "
              << version << " is empty\n";
    return kExitOk;
  }
  Table table({"TYPE", "MODE", "SIZE", "MODIFIED", "PATH"}, {false, false, true, false, false});
  for (const auto& item : items) {
    table.addRow({kindName(item.kind), modeText(item),
                  item.kind == TreeKind::kFile ? humanSize(item.size) : "",
                  localTimeText(item.mtimeNs),
                  shownPath(item)});
  }
  table.print(std::cout);
  return kExitOk;
}

}  // namespace zelkdb::cli
