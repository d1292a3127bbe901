// zelkdb files: one page of the items (files and chunks) of a version that
// its run handled: files read, failed items, items of other kinds. Files
// carried unchanged from the version before have no rows (the version's
// catalog in DEST holds them: `zelkdb ls`).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <iostream>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "ItemPaths.h"
#include "Output.h"
#include "RowPaths.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

// One item into the JSON list and the table.
void addItem(const RowPaths& paths, const _tag_ZELK_FILE_INFO& item, Json::Value& list,
             Table& table) {
  std::string relative;
  const std::string node = toUtf8(item.sNode);
  std::string path = paths.pathOf(item, relative) ? relative : node;
  if (item.type == ZELK_ITEM_TYPE_CHUNK) path += " [" + std::to_string(item.bfid) + "]";
  // A link, a FIFO, a device or a socket is shown as what it is.
  const std::string type = rowKindName(item);
  Json::Value j(Json::objectValue);
  j["id"] = item.id;
  j["parent"] = item.pid;
  j["type"] = type;
  j["state"] = stateName(item.status);
  j["code"] = item.code;
  j["size"] = jsonInt(item.size);
  j["md5"] = toUtf8(item.md5);
  j["path"] = path;
  j["cloudId"] = toUtf8(item.tNode);
  if (item.type == ZELK_ITEM_TYPE_CHUNK) j["chunk"] = item.bfid;
  list.append(j);
  table.addRow({std::to_string(item.id), std::to_string(item.pid), type,
                stateName(item.status), std::to_string(item.code), humanSize(item.size),
                toUtf8(item.md5), path});
}

}  // namespace

int runFiles(const FilesOptions& options) {
  int state = -1;
  if (!options.state.empty()) {
    state = parseState(options.state);
    if (state < 0) {
      std::fprintf(stderr, "zelkdb: unknown state %s\n", options.state.c_str());
      return kExitUsage;
    }
  }
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  std::set<int> versions;
  if (!NS_ZELK_DB::getBakVersions(uid.c_str(), versions) || versions.count(options.version) == 0) {
    std::fprintf(stderr, "zelkdb: task %s has no version %d\n", options.task.c_str(),
                 options.version);
    return kExitError;
  }

  // Pages of at most 1000 rows (each record is large); a state filter reads
  // on until `limit` matching items are found or the table ends.
  Json::Value list(Json::arrayValue);
  Table table({"ID", "PARENT", "TYPE", "STATE", "CODE", "SIZE", "MD5", "PATH"},
              {true, true, false, false, true, true, false, false});
  int shown = 0;
  int next = options.start;
  const RowPaths paths(uid, options.version);
  bool more = true;
  const int pageSize = std::min(options.limit, 1000);
  while (shown < options.limit && more) {
    std::vector<_tag_ZELK_FILE_INFO> page;
    if (!NS_ZELK_DB::getBakFiles(uid.c_str(), options.version, pageSize, next, page)) {
      std::fprintf(stderr, "zelkdb: cannot read the files of version %d\n", options.version);
      return kExitError;
    }
    more = static_cast<int>(page.size()) == pageSize;
    for (const auto& item : page) {
      if (shown >= options.limit) {
        more = true;
        break;
      }
      next = std::max(next, item.id + 1);
      if (state >= 0 && item.status != state) continue;
      ++shown;
      addItem(paths, item, list, table);
    }
  }
  if (options.json) {
    Json::Value root(Json::objectValue);
    root["task"] = options.task;
    root["version"] = options.version;
    root["next"] = more ? next : -1;
    root["items"] = list;
    printJson(std::cout, root);
    return kExitOk;
  }
  table.print(std::cout);
  if (more) std::cout << "next page: --start " << next << "\n";
  return kExitOk;
}

}  // namespace zelkdb::cli
