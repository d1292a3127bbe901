// zelkdb rebuild: the task databases made again from what DEST keeps of
// every version, for a database folder that was lost or damaged.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "ObjectStore.h"
#include "Output.h"
#include "RebuildRun.h"

namespace zelkdb::cli {
namespace {

using RecordsByTask = std::map<std::string, std::vector<format::VersionRecord>>;

// The records of DEST by task id, of the named task only when one is given.
RecordsByTask recordsByTask(std::vector<format::VersionRecord> records, const std::string& task) {
  RecordsByTask byTask;
  for (auto& record : records) {
    // The filter matches either the name or the id; an empty task lets every record through.
    if (!task.empty() && record.taskName != task && record.taskId != task) continue;
    byTask[record.taskId].push_back(std::move(record));
  }
  return byTask;
}

// One task: left as it is when its database is whole (unless forced),
// else rebuilt. Answers false when the rebuild failed.
bool rebuildTask(const RebuildOptions& options, const ObjectStore& store, const std::string& dest,
                 const std::string& dbFolder, std::vector<format::VersionRecord> records,
                 Json::Value& out) {
  // The run takes over the records and settles the name and uid that the output, the lock and the
  // health check below use.
  RebuildRun run(store, dest, std::move(records));
  Json::Value t(Json::objectValue);
  t["task"] = run.name();
  t["uid"] = run.uidText();
  std::string error;
  // Locked before the health check, so that no backup of the task changes the database between the
  // check and the rebuild.
  if (!run.lock(dbFolder, error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    t["error"] = error;
    out.append(t);
    return false;
  }
  const TaskDbHealth health = taskDbHealth(dbFolder, run.uidText(), run.versions());
  t["found"] = taskDbHealthName(health);
  // Only a whole database is spared; a missing, damaged or incomplete one is rebuilt without
  // --force.
  if (health == TaskDbHealth::kWhole && !options.force) {
    t["rebuilt"] = false;
    if (!options.json) {
      std::cout << "task " << escapeControls(run.name())
                << ": the database holds every version of the store; left as it is "
                   "(--force rebuilds it)\n";
    }
    out.append(t);
    return true;
  }
  // On failure the entry still carries "found" from the check above, next to the error, so the
  // JSON output shows the state before the rebuild.
  if (!run.rebuild(error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    t["rebuilt"] = false;
    t["error"] = error;
    out.append(t);
    return false;
  }
  const RebuildCounts& c = run.counts();
  t["rebuilt"] = true;
  t["versions"] = c.versions;
  t["files"] = jsonInt(c.files);
  t["carried"] = jsonInt(c.carried);  // of them, without rows: unchanged from the version before
  t["folders"] = jsonInt(c.folders);
  t["unreadable"] = jsonInt(c.unreadable);
  t["skipped"] = jsonInt(c.skipped);
  out.append(t);
  if (!options.json) {
    std::cout << "task " << escapeControls(run.name()) << ": database " << taskDbHealthName(health)
              << ", rebuilt " << c.versions << " versions (" << c.files << " files, "
              << c.carried << " of them unchanged from the version before, " << c.folders
              << " folders)";
    // These files are rebuilt all the same and do not make the task fail; only their checksum is
    // missing.
    if (c.unreadable > 0) {
      std::cout << "; " << c.unreadable
                << " files whose content could not be read have no checksum (zelkdb verify "
                   "names them)";
    }
    if (c.skipped > 0) std::cout << "; " << c.skipped << " items of other types left out";
    std::cout << "\n";
  }
  return true;
}

}  // namespace

// Checks the store step by step and stops at the first refusal, before any task database is
// touched. Then it rebuilds task by task in the order of their ids and prints the JSON report once
// at the end.
int runRebuild(const RebuildOptions& options) {
  const std::string dest = absolutePath(options.destination);
  const std::string dbFolder = databaseFolder(options.db);
  std::unique_ptr<ObjectStore> store = makeStore(dest);
  std::string message;
  if (store->open(false, "", message) != ObjectStore::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
    return kExitError;
  }
  // Held while the catalogs and objects are read, as pruning could remove them in the middle of a
  // rebuild.
  if (!store->lock(StoreUse::kRead)) {
    std::fprintf(stderr, "zelkdb: the store %s is being pruned; try again when it is done\n",
                 dest.c_str());
    return kExitError;
  }
  // Without version records there is nothing to rebuild from, so format 1 is refused before
  // readRecords.
  if (store->formatVersion() < 2) {
    std::fprintf(stderr,
                 "zelkdb: the store %s is of format 1, which keeps no version records; its "
                 "versions live in the database folder only\n",
                 dest.c_str());
    return kExitError;
  }
  std::vector<format::VersionRecord> records;
  if (!store->readRecords(records, message)) {
    std::fprintf(stderr, "zelkdb: %s; nothing rebuilt\n", message.c_str());
    return kExitError;
  }
  RecordsByTask byTask = recordsByTask(std::move(records), options.task);
  // Past this check each entry of the map has at least one record, which RebuildRun needs to write
  // the task record.
  if (byTask.empty()) {
    std::fprintf(stderr, "zelkdb: the store %s holds no version%s%s\n", dest.c_str(),
                 options.task.empty() ? "" : " of task ", options.task.c_str());
    return kExitError;
  }
  // Started only once the store has something to rebuild, and before rebuildTask, whose health
  // check already queries the library.
  if (!startLibrary(options.db)) return kExitError;

  Json::Value tasks(Json::arrayValue);
  bool ok = true;
  for (auto& [id, taskRecords] : byTask) {
    // A failed task does not stop the others: if the second of three fails, the first and third
    // are still handled and the command ends with kExitError.
    if (!rebuildTask(options, *store, dest, dbFolder, std::move(taskRecords), tasks)) ok = false;
  }
  if (options.json) {
    Json::Value root(Json::objectValue);
    root["store"] = dest;
    root["database"] = dbFolder;
    root["tasks"] = tasks;
    printJson(std::cout, root);
  }
  return ok ? kExitOk : kExitError;
}

}  // namespace zelkdb::cli
