// zelkdb forget: deletes versions of a task through the library (their rows
// and tables); the objects they used stay until `zelkdb prune`.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "ObjectStore.h"
#include "Output.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {

int runForget(const ForgetOptions& options) {
  if ((options.keepLast < 0) == (options.version < 0)) {
    std::fprintf(stderr, "zelkdb: forget needs one of --keep-last N and --version V\n");
    return kExitUsage;
  }
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  sys::FileLock taskLock;
  if (!taskLock.tryLock(databaseFolder(options.db) + toUtf8(uid) + ".lock", true)) {
    std::fprintf(stderr, "zelkdb: task %s is in use by another zelkdb process\n",
                 options.task.c_str());
    return kExitError;
  }
  std::set<int> versions;
  if (!NS_ZELK_DB::getBakVersions(uid.c_str(), versions)) {
    std::fprintf(stderr, "zelkdb: cannot read the versions of %s\n", options.task.c_str());
    return kExitError;
  }
  std::vector<int> remove;
  std::vector<int> keep;
  if (options.version >= 0) {
    if (versions.count(options.version) == 0) {
      std::fprintf(stderr, "zelkdb: task %s has no version %d\n", options.task.c_str(),
                   options.version);
      return kExitError;
    }
    remove.push_back(options.version);
    for (int v : versions) {
      if (v != options.version) keep.push_back(v);
    }
  } else {
    // The newest N finished versions stay, and a newer unfinished one (a run
    // that the next backup resumes); every other version goes.
    int kept = 0;
    bool newest = true;
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_UNKNOWN;
      (void)NS_ZELK_DB::getBakTaskStage(uid.c_str(), *it, stage);
      const bool finished = stage == ZELK_TASKTRANS_STAGE_SUCCESS;
      const bool unfinished = stage == ZELK_TASKTRANS_STAGE_CREATE ||
                              stage == ZELK_TASKTRANS_STAGE_PARSE ||
                              stage == ZELK_TASKTRANS_STAGE_INIT;
      if ((finished && kept < options.keepLast) || (unfinished && newest)) {
        if (finished) ++kept;
        keep.push_back(*it);
      } else {
        remove.push_back(*it);
      }
      newest = false;
    }
  }
  Json::Value removed(Json::arrayValue);
  int failed = 0;
  // The record in DEST goes first: prune keeps nothing for a forgotten
  // version, and a record that stays keeps the version in the database too.
  std::map<std::string, std::unique_ptr<ObjectStore>> stores;
  for (int v : remove) {
    std::string error;
    if (!forgetInStore(absolutePath(recordedDestination(uid, v, *task)), toUtf8(uid), v, stores,
                       error)) {
      ++failed;
      std::fprintf(stderr, "zelkdb: version %d of %s is kept: %s\n", v, options.task.c_str(),
                   error.c_str());
    } else if (NS_ZELK_DB::delBakVersion(uid.c_str(), v)) {
      removed.append(v);
    } else {
      ++failed;
      std::fprintf(stderr, "zelkdb: cannot delete version %d of %s\n", v, options.task.c_str());
    }
  }
  if (options.json) {
    Json::Value root(Json::objectValue);
    root["task"] = options.task;
    root["removed"] = removed;
    root["kept"] = Json::Value(Json::arrayValue);
    for (auto it = keep.rbegin(); it != keep.rend(); ++it) root["kept"].append(*it);
    printJson(std::cout, root);
  } else {
    std::cout << "forget " << options.task << ": " << removed.size() << " versions removed";
    for (const auto& v : removed) std::cout << " " << v.asInt();
    std::cout << ", " << keep.size() << " kept; run `zelkdb prune` on the store to free its "
              << "objects\n";
  }
  return failed == 0 ? kExitOk : kExitError;
}

}  // namespace zelkdb::cli
