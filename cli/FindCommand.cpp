// zelkdb find: the versions of a task that hold a path matching a glob,
// with the item's size and time in each.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "JsonArrayWriter.h"
#include "Output.h"
#include "PathGlob.h"
#include "TextConv.h"
#include "VersionTree.h"

namespace zelkdb::cli {
namespace {

// One hit. A path held by several versions gives one Match for each of them, so only the pair of
// path and version tells two hits apart.
struct Match {
  int version = 0;
  TreeItem item;
};

}  // namespace

int runFind(const FindOptions& options) {
  // Refused before the database is opened, so an empty pattern is a usage error and not a search
  // without hits.
  if (options.pattern.empty()) {
    std::fprintf(stderr, "zelkdb: PATTERN must not be empty\n");
    return kExitUsage;
  }
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  std::set<int> versions;
  if (!NS_ZELK_DB::getBakVersions(uid.c_str(), versions)) {
    std::fprintf(stderr, "zelkdb: cannot read the versions of %s\n", options.task.c_str());
    return kExitError;
  }

  // Each version is read as a stream; only its matches are kept.
  const PathGlob glob(options.pattern, PathGlob::Anchoring::kFind);
  std::vector<Match> matches;
  VersionTrees trees(uid, *task);
  for (int version : versions) {
    // A version whose run did not finish (or is still running) has no
    // catalog in DEST: it holds nothing to find.
    bool noCatalog = false;
    // A null tree has two meanings: with noCatalog set the version is skipped, without it the
    // whole command fails. Nothing has been printed by then, so a failure never leaves a partial
    // list behind.
    auto tree = trees.open(version, &noCatalog);
    if (tree == nullptr && noCatalog) continue;
    if (tree == nullptr) return kExitError;
    const bool read = tree->forEachItem([&](const TreeItem& item) {
      // An item with an empty path is left out whatever the glob is. The match holds its own copy
      // of the item, because the tree is closed at the end of this round.
      if (!item.path.empty() && glob.matches(item.path)) matches.push_back(Match{version, item});
      return true;
    });
    if (!read) {
      std::fprintf(stderr, "zelkdb: cannot read the items of version %d\n", version);
      return kExitError;
    }
  }
  // Orders by path, then by version: hits b in 1, a in 3 and a in 1 come out as a 1, a 3, b 1. The
  // sort is needed because the hits were gathered version by version.
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.item.path != b.item.path) return treePathLess(a.item.path, b.item.path);
    return a.version < b.version;
  });

  if (options.json) {
    JsonArrayWriter out(std::cout);
    for (const auto& match : matches) {
      Json::Value j = itemJson(match.item);
      j["version"] = match.version;
      out.add(j);
    }
    out.finish();
    return kExitOk;
  }
  if (matches.empty()) {
    std::cout << "no version of " << options.task << " holds a path matching "
              << options.pattern << "\n";
    return kExitOk;
  }
  Table table({"VERSION", "TYPE", "SIZE", "MODIFIED", "PATH"}, {true, false, true, false, false});
  // Sets, because the table has one row per hit while the last line counts distinct values: one
  // path held by three versions gives three rows and "1 matching path in 3 versions".
  std::set<std::string> paths;
  std::set<int> holding;
  for (const auto& match : matches) {
    const TreeItem& item = match.item;
    paths.insert(item.path);
    holding.insert(match.version);
    table.addRow({std::to_string(match.version), kindName(item.kind),
                  item.kind == TreeKind::kFile ? humanSize(item.size) : "",
                  localTimeText(item.mtimeNs),
                  shownPath(item)});
  }
  table.print(std::cout);
  std::cout << paths.size() << (paths.size() == 1 ? " matching path" : " matching paths")
            << " in " << holding.size() << (holding.size() == 1 ? " version" : " versions")
            << "\n";
  return kExitOk;
}

}  // namespace zelkdb::cli
