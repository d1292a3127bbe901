/*
 * Restores a version from what the store itself holds, and gives other commands the same streamed
 * view of a catalog. restoreFromStore opens and locks the store, picks a version record, checks
 * that the named paths exist in it, and then feeds the catalog items to a CatalogItemRestore that
 * writes them. Catalogs are read as a stream and again from the start for each pass, so choosing
 * paths costs extra passes but no full list in memory. VersionCatalog keeps a found record for
 * callers that walk the items later, and small predicates decide how the content of a file item
 * can be read.
 */
#include "StoreRestore.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>

#include <ZELKDB/ZELKDBConsole.h>

#include "CliContext.h"
#include "ItemPaths.h"
#include "ItemRestore.h"
#include "ObjectStore.h"
#include "Output.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

// The record asked for, or null with a message.
const format::VersionRecord* pickRecord(const std::vector<format::VersionRecord>& records,
                                        const RestoreOptions& options) {
  // The result points into records, which must therefore outlive it and stay unchanged.
  const format::VersionRecord* record = findRecord(records, options.task, options.version);
  if (record == nullptr) {
    std::fprintf(stderr, "zelkdb: %s\n",
                 noRecordText(options.from, options.task, options.version).c_str());
  }
  return record;
}

void printSummary(const RestoreOptions& options, const format::VersionRecord& record,
                  const std::string& target, const CatalogItemRestore& outcome) {
  // The JSON form returns early, so that the text line does not follow it on stdout.
  if (options.json) {
    Json::Value j(Json::objectValue);
    j["task"] = record.taskName;
    j["version"] = static_cast<Json::UInt64>(record.version);
    j["store"] = options.from;
    j["target"] = target;
    j["restored"] = outcome.files();
    j["folders"] = outcome.folders();
    j["others"] = outcome.others();
    j["failed"] = outcome.failed();
    printJson(std::cout, j);
    return;
  }
  std::printf("restore %s version %llu from %s into %s: %d files, %d folders and %d other items "
              "restored, %d failed\n",
              record.taskName.c_str(), static_cast<unsigned long long>(record.version),
              options.from.c_str(), target.c_str(), outcome.files(), outcome.folders(),
              outcome.others(), outcome.failed());
}

}  // namespace

bool forEachCatalogItem(const ObjectStore& store, const format::VersionRecord& record,
                        const std::function<void(const format::CatalogItem&)>& visit) {
  StoreCatalogSource source(store, record.catalogObjects);
  format::CatalogReader reader(source);
  format::CatalogItem item;
  std::string error;
  // The call that reports the end clears more and brings no item, hence the second test before
  // visit. The same item object is filled again on each round, so a visitor must copy what it
  // wants to keep. After a read failure, the items already visited are not taken back.
  for (bool more = true; more;) {
    if (reader.next(item, more, error) != format::FormatCode::kOk) {
      std::fprintf(stderr, "zelkdb: the catalog cannot be read: %s\n", error.c_str());
      return false;
    }
    if (more) visit(item);
  }
  return true;
}

bool VersionCatalog::find(const ObjectStore& store, const std::string& taskId, int version,
                          std::string& error) {
  store_ = &store;
  if (store.formatVersion() < 2) {
    error = "the store " + store.root() + " keeps no catalogs (format 1)";
    return false;
  }
  std::vector<format::VersionRecord> records;
  if (!store.readRecords(records, error)) return false;
  // findRecord takes a version of 0 or less as a request for the newest one. Here a definite
  // version is meant, so such a number finds nothing.
  const format::VersionRecord* found = version > 0 ? findRecord(records, taskId, version) : nullptr;
  // Reached after the records were read, so a store that could not be read is not mistaken for one
  // without the version.
  noRecord_ = found == nullptr;
  if (found == nullptr) {
    error = "the store " + store.root() + " holds no catalog of version " + std::to_string(version);
    return false;
  }
  // Copied, because found points into the local records.
  record_ = *found;
  return true;
}

bool VersionCatalog::forEachItem(
    const std::function<void(const format::CatalogItem&)>& visit) const {
  return store_ != nullptr && forEachCatalogItem(*store_, record_, visit);
}

bool hasStoredContent(const format::CatalogItem& item) {
  return item.type == format::ItemType::kFile &&
         (item.flags & format::kItemContentIncomplete) == 0;
}

// Walks the extents with a running offset that must meet the start of the next one, so a hole, an
// overlap or a wrong order refuses the file. The sum must also equal the size: a single extent of
// 10 bytes at 0 in a file of 12 ends at 10 and is refused. An empty file without extents passes,
// as 0 equals 0.
bool restoresThroughTable(const format::CatalogItem& item) {
  if (!hasStoredContent(item)) return false;
  if (item.size <= static_cast<std::uint64_t>(kChunkSize) && item.extents.size() > 1) return false;
  std::uint64_t offset = 0;
  for (const auto& extent : item.extents) {
    if (extent.offset != offset) return false;
    offset += extent.length;
  }
  return offset == item.size;
}

std::string contentObjectOf(const ObjectStore& store, const format::CatalogItem& item) {
  // The size is tested first, because a file cut into chunks has several extents and its first one
  // would name just the first chunk.
  if (item.size > static_cast<std::uint64_t>(kChunkSize)) return chunkListNameOf(store, item);
  // For an item that passes restoresThroughTable, having no extents means a size of 0. Without
  // that check, a file that is one large hole would also be taken for an empty one here.
  if (item.extents.empty()) return store.nameOf("", 0);
  return item.extents.front().object;
}

bool forEachCatalogItemToRestore(const ObjectStore& store, const format::VersionRecord& record,
                          const PathSelection& selection,
                          const std::function<void(const format::CatalogItem&)>& chosen,
                          const std::function<void(const format::CatalogItem&)>& copySource) {
  // The first names of chosen later names that are not chosen themselves:
  // those later names are restored as copies.
  std::set<std::string> firstNames;
  // This pass must finish before the next begins, since a first name may stand in the catalog
  // ahead of the link that needs it. With "b/y" a hardlink to "a/x" and just "b" selected, it
  // notes "a/x"; the second pass then gives "a/x" to copySource and "b/y" to chosen. When
  // everything is selected no such case exists and the pass is skipped.
  if (!selection.all() &&
      !forEachCatalogItem(store, record, [&](const format::CatalogItem& item) {
        if (item.type == format::ItemType::kHardlink && selection.covers(item.path) &&
            !selection.covers(item.hardlinkTarget)) {
          firstNames.insert(item.hardlinkTarget);
        }
      })) {
    return false;
  }
  return forEachCatalogItem(store, record, [&](const format::CatalogItem& item) {
    if (selection.covers(item.path)) {
      chosen(item);
    } else if (firstNames.count(item.path) != 0) {
      copySource(item);
    }
  });
}

bool restoreCatalogItems(const ObjectStore& store, const format::VersionRecord& record,
                         const PathSelection& selection, CatalogItemRestore& restore) {
  const bool read = forEachCatalogItemToRestore(
      store, record, selection, [&](const format::CatalogItem& item) { restore.add(item); },
      [&](const format::CatalogItem& item) { restore.keepForCopy(item); });
  // Skipped when the catalog broke off, although the items read until then have already gone to
  // restore.
  if (read) restore.finish();
  return read;
}

int reportMissing(const PathSelection& selection, std::uint64_t version) {
  // Relies on selection.noteHeld having been called for the items of the whole catalog beforehand.
  const std::vector<std::string> missing = selection.missing();
  if (missing.empty()) return kExitOk;
  std::fprintf(stderr, "zelkdb: version %llu holds no %s\n",
               static_cast<unsigned long long>(version), missing.front().c_str());
  return kExitUsage;
}

bool readsStoreAlone(const std::string& from, const std::string& db, const std::string& task) {
  if (from.empty()) return false;
  std::wstring uid;
  auto info = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  // A library that does not start counts the same as a database that does not know the task: the
  // store is then read alone.
  return !startLibrary(db) || !findTask(task, uid, *info);
}

int restoreFromStore(const RestoreOptions& given) {
  RestoreOptions options = given;
  options.from = absolutePath(given.from);
  const std::string target = absolutePath(options.target);
  // Tested both ways on absolute paths: a target inside the store would put restored files among
  // its objects, and a store inside the target could have its own files written over.
  if (isInside(target, options.from) || isInside(options.from, target)) {
    std::fprintf(stderr, "zelkdb: TARGET and the store %s must not contain each other\n",
                 options.from.c_str());
    return kExitUsage;
  }
  std::unique_ptr<ObjectStore> store = makeStore(options.from);
  std::string error;
  if (store->open(false, "", error) != ObjectStore::OpenResult::kOk || !store->lock(StoreUse::kRead)) {
    // When the open succeeded and the lock did not, error is still empty, which selects the text
    // about the prune.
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
  PathSelection selection;
  if (!selection.set(options.paths, error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return kExitUsage;
  }
  // Before anything is written: the version holds each named path.
  if (!selection.all()) {
    // A separate pass over the catalog, so that a mistyped path ends the command before the target
    // folder is made.
    if (!forEachCatalogItem(*store, *record, [&](const format::CatalogItem& item) {
          selection.noteHeld(item.path);
        })) {
      return kExitError;
    }
    if (int rc = reportMissing(selection, record->version)) return rc;
  }
  std::error_code ec;
  std::filesystem::create_directories(pathOf(target), ec);
  CatalogItemRestore outcome(*store, target, true);
  // A catalog that fails midway gives kExitError without a summary; items restored before that
  // point remain in the target.
  if (!restoreCatalogItems(*store, *record, selection, outcome)) return kExitError;
  printSummary(options, *record, target, outcome);
  return outcome.failed() == 0 ? kExitOk : kExitItemsFailed;
}

}  // namespace zelkdb::cli
