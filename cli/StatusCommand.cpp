// zelkdb status: every task with its state and last successful version, and
// every version of a backup task with its stage, item counts and sizes.
#include <cstdio>
#include <iostream>
#include <set>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "ExclusionRecord.h"
#include "Output.h"
#include "StoreCatalog.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

// readVersion ignores the results of the calls that fill this, so these defaults are what the
// output shows for a value that a call leaves unset.
struct VersionStatus {
  int version = 0;
  std::string stage;
  std::int64_t date = 0;
  int files = 0;
  std::int64_t bytes = 0;
  int done = 0;
  std::int64_t doneBytes = 0;
  int failed = 0;
  unsigned int errCode = 0;
};

// A finished version's totals are those its run recorded (the rows hold
// only what the run handled, not the files carried unchanged); a version
// still in its run counts its rows and what its scan carried.
VersionStatus readVersion(const std::string& dbFolder, const std::wstring& uid, int version) {
  VersionStatus v;
  v.version = version;
  (void)NS_ZELK_DB::getBakTaskStageStr(uid.c_str(), version, v.stage);
  (void)NS_ZELK_DB::getBakTaskExecTime(uid.c_str(), version, v.date);
  (void)NS_ZELK_DB::getBakFilesNumByState(uid.c_str(), version, ZELK_TASK_STATE_FAILED, v.failed);
  (void)NS_ZELK_DB::getBakVersionErrorCode(uid.c_str(), version, v.errCode);
  ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_UNKNOWN;
  std::int64_t doneBytes = 0, done = 0, files = 0, bytes = 0;
  // Recorded totals count only for a version whose stage is success, and only when they fit
  // together. A record of 10 files with 12 done is passed over, and the rows are counted instead.
  if (NS_ZELK_DB::getBakTaskStage(uid.c_str(), version, stage) &&
      stage == ZELK_TASKTRANS_STAGE_SUCCESS &&
      NS_ZELK_DB::getBakTaskSizeInCloud(uid.c_str(), version, doneBytes, done, files, bytes) &&
      files >= done) {
    v.files = static_cast<int>(files);
    v.bytes = bytes;
    v.done = static_cast<int>(done);
    v.doneBytes = doneBytes;
    return v;
  }
  (void)NS_ZELK_DB::getBakFilesNumByType(uid.c_str(), version, ZELK_ITEM_TYPE_FILE, v.files, "");
  (void)NS_ZELK_DB::getBakFilesSize(uid.c_str(), version, v.bytes);
  (void)NS_ZELK_DB::getBakFilesNumByState(uid.c_str(), version, ZELK_TASK_STATE_SUCCESS, v.done);
  (void)NS_ZELK_DB::getBakFilesSizeByState(uid.c_str(), version, ZELK_TASK_STATE_SUCCESS,
                                           v.doneBytes);
  CarriedItems carried;
  // Carried files need no work in this version, so they count both as files and as done. With 5
  // file rows, 3 of them done, and 95 carried files the version shows 100 files and 98 done; the
  // failed count stays as the rows gave it. If loadCarried answers false, the rows alone are
  // shown.
  if (loadCarried(dbFolder, toUtf8(uid), version, carried)) {
    v.files += static_cast<int>(carried.files);
    v.bytes += carried.bytes;
    v.done += static_cast<int>(carried.files);
    v.doneBytes += carried.bytes;
  }
  return v;
}

// The tables of the text output: tasks, and the versions of every task.
struct StatusTables {
  // Each heading has its flag at the same place in the second list, true for the number columns.
  // The cells that addTask passes to addRow follow this order too, so a new column has to go into
  // all three places.
  Table tasks{{"TASK", "UID", "TYPE", "STATE", "VERSIONS", "LAST OK", "FILES", "SIZE",
               "LAST RUN", "ERROR"},
              {false, false, false, false, true, true, true, true, false, false}};
  Table versions{{"TASK", "VERSION", "STAGE", "DATE", "FILES", "DONE", "FAILED", "SIZE",
                  "DONE SIZE"},
                 {false, true, false, false, true, true, true, true, true}};
};

// Sizes and dates are 64-bit and go through jsonInt, while the int members are assigned directly.
// addTask adds the "excluded" member afterwards, because reading it takes the database folder.
Json::Value versionJson(const VersionStatus& v) {
  Json::Value jv(Json::objectValue);
  jv["version"] = v.version;
  jv["stage"] = v.stage;
  jv["date"] = jsonInt(v.date);
  jv["files"] = v.files;
  jv["bytes"] = jsonInt(v.bytes);
  jv["done"] = v.done;
  jv["doneBytes"] = jsonInt(v.doneBytes);
  jv["failed"] = v.failed;
  jv["errCode"] = v.errCode;
  return jv;
}

// One task with its versions, into the JSON list and the tables.
void addTask(const _tag_ZELK_TASK_BASE_INFO& task, const std::string& dbFolder, Json::Value& tasks,
             StatusTables& tables) {
  const std::wstring uid = task.uid;
  const std::string name = toUtf8(task.name);
  Json::Value t(Json::objectValue);
  t["name"] = name;
  t["uid"] = toUtf8(task.uid);
  t["type"] = task.type;
  t["source"] = toUtf8(task.location);
  t["destination"] = toUtf8(task.taskPathFromCloud);
  ZELK_TASK_STATE state = ZELK_TASK_STATE_NONE;
  (void)NS_ZELK_DB::getBakTaskState(uid.c_str(), 0, state);
  t["state"] = stateName(state);
  // Both outputs show the task's progress text as its error.
  t["error"] = task.progress;
  t["files"] = jsonInt(task.file);
  t["size"] = jsonInt(task.datasize);
  t["lastRun"] = jsonInt(task.lastexectime);
  t["versions"] = Json::Value(Json::arrayValue);

  // Stays -1 for a task that is not a backup, whose versions are not asked for. The JSON carries
  // the number as it is; the table prints "-" for anything not above 0.
  int lastOk = -1;
  std::set<int> versions;
  if (task.type == ZELK_TASK_TYPE_BACKUP) {
    (void)NS_ZELK_DB::getBakLastSuccVersion(uid.c_str(), lastOk);
    (void)NS_ZELK_DB::getBakVersions(uid.c_str(), versions);
  }
  t["lastSuccessfulVersion"] = lastOk;
  for (int version : versions) {
    if (version <= 0) continue;
    const VersionStatus v = readVersion(dbFolder, uid, version);
    Json::Value jv = versionJson(v);
    jv["excluded"] = exclusionsJson(readExclusions(dbFolder, toUtf8(task.uid), version));
    t["versions"].append(jv);
    tables.versions.addRow({name, std::to_string(v.version), v.stage, formatTimeMs(v.date),
                            std::to_string(v.files), std::to_string(v.done),
                            std::to_string(v.failed), humanSize(v.bytes),
                            humanSize(v.doneBytes)});
  }
  tasks.append(t);
  const std::string type =
      task.type == ZELK_TASK_TYPE_BACKUP ? "backup" : std::to_string(task.type);
  tables.tasks.addRow({name, toUtf8(task.uid), type, stateName(state),
                       std::to_string(versions.size()), lastOk > 0 ? std::to_string(lastOk) : "-",
                       std::to_string(task.file), humanSize(task.datasize),
                       formatTimeMs(task.lastexectime), task.progress});
}

}  // namespace

// The JSON tree and the text tables are filled in one pass over the tasks, and the option only
// picks which is printed. A failed read of the task list ends with kExitError, while an empty list
// is a normal result with kExitOk.
int runStatus(const StatusOptions& options) {
  if (!startLibrary(options.db)) return kExitError;
  std::vector<_tag_ZELK_TASK_BASE_INFO> tasks;
  if (!NS_ZELK_DB::getTasks(tasks)) {
    std::fprintf(stderr, "zelkdb: cannot read the tasks\n");
    return kExitError;
  }

  Json::Value root(Json::objectValue);
  const std::string dbFolder = databaseFolder(options.db);
  root["database"] = dbFolder;
  root["tasks"] = Json::Value(Json::arrayValue);
  StatusTables tables;
  for (const auto& task : tasks) {
    addTask(task, dbFolder, root["tasks"], tables);
    // Goes to stderr, so that the JSON on stdout can still be parsed. It does not change the exit
    // code.
    const std::string lost = lostTaskDatabaseText(options.db, task.uid, task);
    if (!lost.empty()) std::fprintf(stderr, "zelkdb: %s\n", lost.c_str());
  }

  if (options.json) {
    printJson(std::cout, root);
    return kExitOk;
  }
  std::cout << "database folder (for --db): " << escapeControls(dbFolder) << "\n";
  if (tasks.empty()) {
    std::cout << "no tasks\n";
    return kExitOk;
  }
  tables.tasks.print(std::cout);
  // When no task has a version above 0, the second table is left out together with its headings.
  if (!tables.versions.empty()) {
    std::cout << "\n";
    tables.versions.print(std::cout);
  }
  return kExitOk;
}

}  // namespace zelkdb::cli
