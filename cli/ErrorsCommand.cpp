// zelkdb errors: the error list of a version as the user interface reads it
// (failed items and folders with their full paths, codes and messages, and
// the files stored as their last read gave them while they kept changing).
#include <cstdio>
#include <functional>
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

// The stored status of a file in the failed state.
constexpr std::int32_t kStoredFailed = 4;

// The path an error record names: top folder and the path below it.
std::string displayPath(const _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& item) {
  // Backslashes become slashes before the top folder goes in front, so topName "docs" with
  // "a\b.txt" gives "docs/a/b.txt", which decodeStored then takes as one string.
  std::string path = item.itemfullpath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string shown = item.topName.empty() ? path : item.topName + "/" + path;
  return decodeStored(shown);
}

// The files stored as their last read gave them while they kept changing:
// done, so not in the library's list of unfinished files, but not clean.
bool forEachChangedFile(
    const std::wstring& uid, int version,
    const std::function<void(const _tag_ZELK_FILE_AND_FLODER_ERROR_INFO&)>& visit) {
  const RowPaths paths(uid, version);
  return forEachRow(uid, version, [&visit, &paths](const _tag_ZELK_FILE_INFO& row) {
    std::string relative;
    if (!isChangedWhileRead(row) || !paths.pathOf(row, relative)) return true;
    _tag_ZELK_FILE_AND_FLODER_ERROR_INFO item{};
    item.id = row.id;
    item.errorcode = static_cast<unsigned int>(row.code);
    item.itemfullpath = encodeForStore(relative);  // stored form, as the library's lists give it
    item.status = row.status;
    visit(item);
    return true;
  });
}

}  // namespace

int runErrors(const ErrorsOptions& options) {
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  int version = options.version;
  if (version < 0 && (!NS_ZELK_DB::getBakCurVersion(uid.c_str(), version) || version <= 0)) {
    std::fprintf(stderr, "zelkdb: task %s has no version\n", options.task.c_str());
    return kExitError;
  }
  std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> files;
  std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO> folders;
  if (!NS_ZELK_DB::getLastFileErrCode(uid.c_str(), version, files) ||
      !NS_ZELK_DB::getLastFolderErrCode(uid.c_str(), version, folders)) {
    std::fprintf(stderr, "zelkdb: cannot read the error list of version %d\n", version);
    return kExitError;
  }

  Json::Value list(Json::arrayValue);
  Table table({"KIND", "ID", "CODE", "ERROR", "PATH"}, {false, true, true, false, false});
  auto add = [&](const _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& item, const char* kind) {
    // The library's list also holds files that are merely unfinished (a run
    // cut short): only an item with a code or in the failed state failed.
    if (item.errorcode == 0 && item.status != kStoredFailed) return;
    std::string message = !item.msg.empty() ? item.msg : itemErrorText(item.errorcode);
    if (message.empty()) message = "failed (no code recorded)";
    Json::Value j(Json::objectValue);
    j["kind"] = kind;
    j["id"] = item.id;
    j["code"] = item.errorcode;
    j["error"] = message;
    j["path"] = displayPath(item);
    j["topName"] = item.topName;
    j["itemfullpath"] = item.itemfullpath;
    j["status"] = item.status;
    list.append(j);
    table.addRow({kind, std::to_string(item.id), std::to_string(item.errorcode), message,
                  displayPath(item)});
  };
  // A failed link, FIFO, device or socket is named as what it is.
  for (const auto& item : files) {
    std::vector<_tag_ZELK_FILE_INFO> row;
    const bool found = NS_ZELK_DB::getBakFiles(uid.c_str(), version, 1, item.id, row) &&
                       !row.empty() && row.front().id == item.id;
    const std::string kind = found ? rowKindName(row.front()) : std::string("file");
    add(item, kind.c_str());
  }
  if (!forEachChangedFile(uid, version, [&add](const auto& item) { add(item, "file"); })) {
    std::fprintf(stderr, "zelkdb: cannot read the files of version %d\n", version);
    return kExitError;
  }
  for (const auto& item : folders) add(item, "folder");

  if (options.json) {
    Json::Value root(Json::objectValue);
    root["task"] = options.task;
    root["version"] = version;
    root["errors"] = list;
    printJson(std::cout, root);
    return kExitOk;
  }
  if (list.empty()) {
    std::cout << "version " << version << " of " << options.task << " has no errors\n";
    return kExitOk;
  }
  table.print(std::cout);
  return kExitOk;
}

}  // namespace zelkdb::cli
