#include "StoreRestore.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include <ZELKDB/ZELKDBConsole.h>

#include "CliContext.h"
#include "ItemPaths.h"
#include "ObjectStore.h"
#include "Output.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

struct Outcome {
  int files = 0;
  int folders = 0;
  int failed = 0;
};

// A catalog path that stays below TARGET on every system: relative, no
// empty, "." or ".." part between "/" or "\\", no drive ("C:") in front (the
// catalog may be of a hostile store).
bool safeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos ||
      (path.size() >= 2 && path[1] == ':')) {
    return false;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The record asked for, or null with a message.
const format::VersionRecord* pickRecord(const std::vector<format::VersionRecord>& records,
                                        const RestoreOptions& options) {
  const format::VersionRecord* record = findRecord(records, options.task, options.version);
  if (record == nullptr) {
    std::fprintf(stderr, "zelkdb: %s\n",
                 noRecordText(options.from, options.task, options.version).c_str());
  }
  return record;
}

// A file's content from its extents (holes stay holes), then its mode and
// time, under a temporary name renamed at the end.
unsigned int restoreFile(const ObjectStore& store, const format::CatalogItem& item,
                         const std::string& path) {
  const std::string temp = path + ".zelkdb-part";
  sys::SparseFile out;
  unsigned int code = out.create(temp);
  std::string data;
  for (std::size_t i = 0; code == 0 && i < item.extents.size(); ++i) {
    const format::Extent& extent = item.extents[i];
    code = store.read(extent.object, data);
    if (code == 0 && data.size() != extent.length) code = kCodeChecksum;
    if (code == 0) code = out.writeAt(static_cast<std::int64_t>(extent.offset), data.data(), data.size());
  }
  if (code == 0) code = out.finish(static_cast<std::int64_t>(item.size));
  if (code == 0) code = sys::setPermissions(temp, item.mode & 07777);
  if (code == 0) code = sys::setModifiedTime(temp, item.mtimeNs);
  if (code == 0) code = sys::renameReplace(temp, path);
  if (code != 0) (void)sys::removeFile(temp);
  return code;
}

// One item: folders are made (their bits and times set at the end), files
// written; what cannot be restored is named.
void restoreItem(const ObjectStore& store, const std::string& target,
                 const format::CatalogItem& item, std::vector<format::CatalogItem>& folders,
                 Outcome& outcome) {
  const std::string path = underFolder(target, item.path);
  unsigned int code = safeRelative(item.path) ? 0u : static_cast<unsigned int>(kCodeUnsafePath);
  if (code == 0 && item.type == format::ItemType::kFolder) {
    std::error_code ec;
    std::filesystem::create_directories(pathOf(path), ec);
    if (ec) code = static_cast<unsigned int>(ec.value());
    if (code == 0) folders.push_back(item);
    if (code == 0) ++outcome.folders;
  } else if (code == 0 && item.type == format::ItemType::kFile) {
    if ((item.flags & format::kItemContentIncomplete) != 0) code = kCodeBadObject;
    if (code == 0) code = restoreFile(store, item, path);
    if (code == 0) ++outcome.files;
    if (code == 0 && (item.flags & format::kItemChangedWhileRead) != 0) {
      std::fprintf(stderr, "zelkdb: %s: changed while read; restored as the backup read it\n",
                   item.path.c_str());
    }
  }
  if (code != 0) {
    ++outcome.failed;
    std::fprintf(stderr, "zelkdb: %s: %s\n", item.path.c_str(),
                 (item.flags & format::kItemContentIncomplete) != 0
                     ? "not stored by the backup"
                     : itemErrorText(code).c_str());
  }
}

void printSummary(const RestoreOptions& options, const format::VersionRecord& record,
                  const std::string& target, const Outcome& outcome) {
  if (options.json) {
    Json::Value j(Json::objectValue);
    j["task"] = record.taskName;
    j["version"] = static_cast<Json::UInt64>(record.version);
    j["store"] = options.from;
    j["target"] = target;
    j["restored"] = outcome.files;
    j["folders"] = outcome.folders;
    j["failed"] = outcome.failed;
    printJson(std::cout, j);
    return;
  }
  std::printf("restore %s version %llu from %s into %s: %d files and %d folders restored, %d "
              "failed\n",
              record.taskName.c_str(), static_cast<unsigned long long>(record.version),
              options.from.c_str(), target.c_str(), outcome.files, outcome.folders,
              outcome.failed);
}

}  // namespace

bool readsStoreAlone(const std::string& from, const std::string& db, const std::string& task) {
  if (from.empty()) return false;
  std::wstring uid;
  auto info = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  return !startLibrary(db) || !findTask(task, uid, *info);
}

int restoreFromStore(const RestoreOptions& given) {
  RestoreOptions options = given;
  options.from = absolutePath(given.from);
  const std::string target = absolutePath(options.target);
  if (isInside(target, options.from) || isInside(options.from, target)) {
    std::fprintf(stderr, "zelkdb: TARGET and the store %s must not contain each other\n",
                 options.from.c_str());
    return kExitUsage;
  }
  std::unique_ptr<ObjectStore> store = makeStore(options.from);
  std::string error;
  if (store->open(false, "", error) != ObjectStore::OpenResult::kOk || !store->lock(StoreUse::kRead)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.empty() ? "the store is being pruned" : error.c_str());
    return kExitError;
  }
  std::vector<format::VersionRecord> records;
  if (!store->readRecords(records, error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return kExitError;
  }
  const format::VersionRecord* record = pickRecord(records, options);
  if (record == nullptr) return kExitError;
  std::error_code ec;
  std::filesystem::create_directories(pathOf(target), ec);
  StoreCatalogSource source(*store, record->catalogObjects);
  format::CatalogReader reader(source);
  std::vector<format::CatalogItem> folders;
  Outcome outcome;
  format::CatalogItem item;
  for (bool more = true; more;) {
    if (reader.next(item, more, error) != format::FormatCode::kOk) {
      std::fprintf(stderr, "zelkdb: the catalog cannot be read: %s\n", error.c_str());
      return kExitError;
    }
    if (more) restoreItem(*store, target, item, folders, outcome);
  }
  // Deepest first, so that setting a folder's time is not undone below it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const std::string path = underFolder(target, it->path);
    (void)sys::setModifiedTime(path, it->mtimeNs);
    (void)sys::setPermissions(path, it->mode & 07777);
  }
  printSummary(options, *record, target, outcome);
  return outcome.failed == 0 ? kExitOk : kExitItemsFailed;
}

}  // namespace zelkdb::cli
