// zelkdb prune: removes the objects of a store that no remaining version of
// any task names. The set of named objects is complete before the first
// object goes; removing a loose object is a single unlink, and a pack that
// keeps some of its objects is replaced by a new pack that is durable under
// its name before the old one is removed, so a prune that is killed at any
// point has removed only unnamed objects; running it again finishes the
// work.
#include <cstdio>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include "ChunkList.h"
#include "CliContext.h"
#include "Commands.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "ObjectStore.h"
#include "StoreCatalog.h"
#include "Output.h"
#include "SystemCalls.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

// Every object that a version written to dest names, through its rows and
// its chunk lists; versionsUsing counts those versions. False (with a
// message) when a task or a version cannot be read: nothing may go then.
bool collectNamed(const std::string& dest, const ObjectStore& store,
                  std::unordered_set<std::string>& named, int& versionsUsing) {
  std::vector<_tag_ZELK_TASK_BASE_INFO> tasks;
  if (!NS_ZELK_DB::getTasks(tasks)) {
    std::fprintf(stderr, "zelkdb: cannot read the tasks; nothing removed\n");
    return false;
  }
  std::vector<std::string> chunkLists;
  for (const auto& task : tasks) {
    if (task.type != ZELK_TASK_TYPE_BACKUP) continue;
    const std::wstring uid = task.uid;
    std::set<int> versions;
    if (!NS_ZELK_DB::getBakVersions(uid.c_str(), versions)) {
      std::fprintf(stderr, "zelkdb: cannot read the versions of %s; nothing removed\n",
                   toUtf8(task.name).c_str());
      return false;
    }
    for (int version : versions) {
      if (!sameFolder(absolutePath(recordedDestination(uid, version, task)), dest)) continue;
      ++versionsUsing;
      // Any object a row names counts, whatever the row's state.
      const bool read = forEachRow(uid, version, [&](const _tag_ZELK_FILE_INFO& row) {
        const std::string object = toUtf8(row.tNode);
        if (object.empty()) return true;
        named.insert(object);
        if (row.type == ZELK_ITEM_TYPE_FILE && row.size > kChunkSize) chunkLists.push_back(object);
        return true;
      });
      if (!read) {
        std::fprintf(stderr, "zelkdb: cannot read version %d of %s; nothing removed\n", version,
                     toUtf8(task.name).c_str());
        return false;
      }
    }
  }
  // The chunks a chunk list names stay even if their rows were lost.
  for (const auto& list : chunkLists) {
    std::string text;
    std::vector<ChunkRef> chunks;
    if (store.read(list, text) == 0 && parseChunkList(text, chunks)) {
      for (const auto& chunk : chunks) named.insert(chunk.name);
    }
  }
  return true;
}

}  // namespace

int runPrune(const PruneOptions& options) {
  const std::string dest = absolutePath(options.destination);
  const std::string dbFolder = databaseFolder(options.db);
  std::unique_ptr<ObjectStore> storeAt = makeStore(dest);
  ObjectStore& store = *storeAt;
  std::string message;
  if (store.open(false, dbFolder, message) != ObjectStore::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
    return kExitError;
  }
  if (!store.lock(StoreUse::kAlone)) {
    std::fprintf(stderr,
                 "zelkdb: the store %s is in use (a backup, restore or verify runs); try again "
                 "when it is done\n",
                 dest.c_str());
    return kExitError;
  }
  if (!startLibrary(options.db)) return kExitError;

  std::unordered_set<std::string> named;
  int versionsUsing = 0;
  // A store of format 2 says itself what its versions name; the database
  // only adds what an unfinished run (which has no record yet) wrote.
  int unfinishedRuns = 0;
  if (store.formatVersion() >= 2 && !namedByRecords(store, named, versionsUsing, message)) {
    std::fprintf(stderr, "zelkdb: %s; nothing removed\n", message.c_str());
    return kExitError;
  }
  int& counted = store.formatVersion() >= 2 ? unfinishedRuns : versionsUsing;
  if (!collectNamed(dest, store, named, counted)) return kExitError;

  for (const auto& pack : store.damagedParts()) {
    std::fprintf(stderr, "zelkdb: the index of %s cannot be read; the pack is left as it is\n",
                 pack.c_str());
  }
  const StorePruneCounts counts = store.prune(named, options.dryRun);
  if (!counts.error.empty()) {
    std::fprintf(stderr, "zelkdb: %s\n", counts.error.c_str());
    return kExitError;
  }

  if (options.json) {
    Json::Value root(Json::objectValue);
    root["store"] = dest;
    root["dryRun"] = options.dryRun;
    root["versions"] = versionsUsing;
    root["kept"] = jsonInt(counts.kept);
    root["removed"] = jsonInt(counts.removed);
    root["removedBytes"] = jsonInt(counts.removedBytes);
    root["rewrittenPacks"] = counts.rewrittenPacks;
    root["failed"] = counts.failed;
    printJson(std::cout, root);
  } else {
    const char* would = options.dryRun ? "would be " : "";
    std::cout << "prune " << escapeControls(dest) << (options.dryRun ? " (dry run)" : "")
              << ": " << counts.removed << " objects " << would << "removed ("
              << humanSize(counts.removedBytes) << "), " << counts.rewrittenPacks << " packs "
              << would << "rewritten, " << counts.kept << " kept for " << versionsUsing
              << " versions\n";
  }
  return counts.failed == 0 ? kExitOk : kExitError;
}

}  // namespace zelkdb::cli
