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

#include "CliContext.h"
#include "Commands.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "Output.h"
#include "Store.h"
#include "SystemCalls.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

// What prunePacks would do, read from the pack indexes alone (a dry run): a
// pack with no named object would be deleted, one with some rewritten. A
// named object held by two packs counts in both.
PackPruneCounts planPackPrune(const Store& store, const std::unordered_set<std::string>& named) {
  PackPruneCounts counts;
  counts.failed = static_cast<int>(store.damagedPacks().size());
  const std::set<std::string> damaged(store.damagedPacks().begin(), store.damagedPacks().end());
  std::vector<sys::FolderEntry> fans;
  if (sys::listFolder(store.packsFolder(), fans) != 0) return counts;
  for (const auto& fan : fans) {
    if (fan.status.kind != sys::Kind::kFolder) continue;
    const std::string folder = store.packsFolder() + "/" + fan.name;
    std::vector<sys::FolderEntry> packs;
    if (sys::listFolder(folder, packs) != 0) continue;
    for (const auto& pack : packs) {
      const std::string path = folder + "/" + pack.name;
      if (pack.status.kind != sys::Kind::kRegular || damaged.count(path) != 0) continue;
      std::vector<PackEntry> entries;
      if (readPackIndex(path, entries) != 0) continue;
      std::int64_t live = 0;
      std::int64_t unnamed = 0;
      for (const auto& entry : entries) {
        if (named.count(entry.name) != 0) {
          ++live;
        } else {
          ++unnamed;
          counts.removedBytes += entry.size;
        }
      }
      counts.kept += live;
      counts.removed += unnamed;
      if (unnamed != 0 && live != 0) ++counts.rewritten;
    }
  }
  return counts;
}

}  // namespace

int runPrune(const PruneOptions& options) {
  const std::string dest = absolutePath(options.destination);
  const std::string dbFolder = databaseFolder(options.db);
  Store store(dest);
  std::string message;
  if (store.open(false, dbFolder, message) != Store::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
    return kExitError;
  }
  sys::FileLock storeLock;
  if (!storeLock.tryLock(store.lockPath(), true)) {
    std::fprintf(stderr,
                 "zelkdb: the store %s is in use (a backup, restore or verify runs); try again "
                 "when it is done\n",
                 dest.c_str());
    return kExitError;
  }
  if (!startLibrary(options.db)) return kExitError;

  std::vector<_tag_ZELK_TASK_BASE_INFO> tasks;
  if (!NS_ZELK_DB::getTasks(tasks)) {
    std::fprintf(stderr, "zelkdb: cannot read the tasks; nothing removed\n");
    return kExitError;
  }
  std::unordered_set<std::string> named;
  std::vector<std::string> chunkLists;
  int versionsUsing = 0;
  for (const auto& task : tasks) {
    if (task.type != ZELK_TASK_TYPE_BACKUP) continue;
    const std::wstring uid = task.uid;
    std::set<int> versions;
    if (!NS_ZELK_DB::getBakVersions(uid.c_str(), versions)) {
      std::fprintf(stderr, "zelkdb: cannot read the versions of %s; nothing removed\n",
                   toUtf8(task.name).c_str());
      return kExitError;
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
        return kExitError;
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

  std::int64_t kept = 0;
  std::int64_t removed = 0;
  std::int64_t removedBytes = 0;
  int failed = 0;
  std::vector<sys::FolderEntry> fans;
  if (unsigned int code = sys::listFolder(store.objectsFolder(), fans)) {
    std::fprintf(stderr, "zelkdb: cannot read %s: %s\n", store.objectsFolder().c_str(),
                 sys::errorText(code).c_str());
    return kExitError;
  }
  for (const auto& fan : fans) {
    if (fan.status.kind != sys::Kind::kFolder || fan.name.size() != 2) continue;
    std::vector<sys::FolderEntry> objects;
    const std::string folder = store.objectsFolder() + "/" + fan.name;
    if (sys::listFolder(folder, objects) != 0) {
      ++failed;
      continue;
    }
    for (const auto& object : objects) {
      const std::string name = fan.name + object.name;
      // Files that are not objects are not the store's to remove.
      if (!isObjectName(name) || object.status.kind != sys::Kind::kRegular) continue;
      if (named.count(name) != 0) {
        ++kept;
        continue;
      }
      if (options.dryRun) {
        ++removed;
        removedBytes += object.status.size;
      } else if (sys::removeFile(folder + "/" + object.name) == 0) {
        ++removed;
        removedBytes += object.status.size;
      } else {
        ++failed;
      }
    }
  }
  for (const auto& pack : store.damagedPacks()) {
    std::fprintf(stderr, "zelkdb: the index of %s cannot be read; the pack is left as it is\n",
                 pack.c_str());
  }
  const PackPruneCounts packs =
      options.dryRun ? planPackPrune(store, named) : store.prunePacks(named);
  kept += packs.kept;
  removed += packs.removed;
  removedBytes += packs.removedBytes;
  failed += packs.failed;
  if (!options.dryRun) {
    // No writer holds the store: what lies in tmp/ is left by killed runs.
    std::vector<sys::FolderEntry> temps;
    if (sys::listFolder(store.tempFolder(), temps) == 0) {
      for (const auto& entry : temps) {
        (void)sys::removeFile(store.tempFolder() + "/" + entry.name);
      }
    }
    (void)sys::flushGroup(dest);
  }

  if (options.json) {
    Json::Value root(Json::objectValue);
    root["store"] = dest;
    root["dryRun"] = options.dryRun;
    root["versions"] = versionsUsing;
    root["kept"] = jsonInt(kept);
    root["removed"] = jsonInt(removed);
    root["removedBytes"] = jsonInt(removedBytes);
    root["rewrittenPacks"] = packs.rewritten;
    root["failed"] = failed;
    printJson(std::cout, root);
  } else {
    std::cout << "prune " << escapeControls(dest) << (options.dryRun ? " (dry run)" : "")
              << ": " << removed << " objects " << (options.dryRun ? "would be " : "")
              << "removed (" << humanSize(removedBytes) << "), " << packs.rewritten << " packs "
              << (options.dryRun ? "would be " : "") << "rewritten, " << kept << " kept for "
              << versionsUsing << " versions\n";
  }
  return failed == 0 ? kExitOk : kExitError;
}

}  // namespace zelkdb::cli
