// zelkdb verify: reads every object that a version names and checks it
// against its digest; reports missing and damaged objects with the version
// and the paths of the files that use them. The objects of a version in a
// store of format 2 come from its catalog in DEST, and each one's bytes must
// give its name and the length the catalog gives it: an object that opens
// but holds other content than its name says is reported as wrong content.
// A version in a store of format 1 is read from its rows.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

#include "ChunkList.h"
#include "CliContext.h"
#include "Commands.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "ObjectStore.h"
#include "RowPaths.h"
#include "StoreCatalog.h"
#include "StoreRestore.h"
#include "Output.h"
#include "Pipeline.h"
#include "Progress.h"
#include "SystemCalls.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

struct ObjectUse {
  std::vector<std::string> paths;
  bool chunkList = false;
  std::int64_t length = -1;  // the bytes a catalog gives it; -1: not known
};

struct CheckJob {
  std::string name;
  bool chunkList = false;
  std::int64_t length = -1;
};

struct CheckResult {
  std::string name;
  unsigned int code = 0;
  bool wrongContent = false;  // opens, but its bytes are not those its name says
  std::int64_t size = 0;
};

std::string problemName(const CheckResult& r) {
  if (r.wrongContent) return "wrong content";
  if (ObjectStore::isMissing(r.code)) return "missing";
  if (r.code == kCodeChecksum) return "damaged";
  if (r.code == kCodeBadObject) return "damaged chunk list";
  return itemErrorText(r.code);
}

// Every object of the version with the files that use it; files counts
// the done files. False when the rows cannot be read.
bool collectUses(const std::wstring& uid, int version, std::map<std::string, ObjectUse>& uses,
                 int& files) {
  const RowPaths paths(uid, version);
  return forEachRow(uid, version, [&](const _tag_ZELK_FILE_INFO& row) {
    if (row.status != ZELK_TASK_STATE_SUCCESS) return true;
    if (row.type != ZELK_ITEM_TYPE_FILE && row.type != ZELK_ITEM_TYPE_CHUNK) return true;
    if (row.type == ZELK_ITEM_TYPE_FILE && hasNoContent(parseItemMeta(toUtf8(row.tName)))) {
      return true;  // a link, FIFO, device or later name: no object of its own
    }
    std::string relative;
    const std::string node = toUtf8(row.sNode);
    const std::string path = paths.pathOf(row, relative) ? relative : node;
    ObjectUse& use = uses[toUtf8(row.tNode)];
    if (row.type == ZELK_ITEM_TYPE_FILE) {
      ++files;
      if (use.paths.empty() || use.paths.back() != path) use.paths.push_back(path);
      if (row.size > kChunkSize) use.chunkList = true;
    } else if (use.paths.empty() || use.paths.back() != path) {
      use.paths.push_back(path);
    }
    return true;
  });
}

// The chunks that the version's chunk lists name, with the paths of their
// lists: chunks cut by content are more than the rows of a file.
void addListedChunks(const ObjectStore& store, std::map<std::string, ObjectUse>& uses) {
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
  for (const auto& [name, use] : uses) {
    if (use.chunkList) lists.emplace_back(name, use.paths);
  }
  for (const auto& [list, paths] : lists) {
    std::string text;
    std::vector<ChunkRef> chunks;
    if (store.read(list, text) != 0 || !parseChunkList(text, chunks)) continue;
    for (const auto& chunk : chunks) {
      ObjectUse& use = uses[chunk.name];
      if (use.paths.empty()) use.paths = paths;
    }
  }
}

// What checking the objects found.
struct Checked {
  std::int64_t bytes = 0;
  std::map<std::string, CheckResult> problems;
};

// Reads and checks one object: its digest (which the store checks), that
// a chunk list reads as one, and in a store of format 2 that its bytes give
// its name and have the length the catalog gives them.
CheckResult checkObject(const ObjectStore& store, const CheckJob& job) {
  CheckResult r;
  r.name = job.name;
  std::string data;
  r.code = store.read(job.name, data);
  r.size = static_cast<std::int64_t>(data.size());
  if (r.code != 0) return r;
  std::vector<ChunkRef> chunks;
  if (job.chunkList && !parseChunkList(data, chunks)) r.code = kCodeBadObject;
  if (store.formatVersion() >= 2 &&
      ((job.length >= 0 && r.size != job.length) ||
       store.nameOf(data.data(), data.size()) != job.name)) {
    r.code = kCodeChecksum;
    r.wrongContent = true;
  }
  return r;
}

// Reads every object on worker threads and checks it.
void checkObjects(const ObjectStore& store, const std::map<std::string, ObjectUse>& uses,
                  const VerifyOptions& options, Checked& checked) {
  Pipeline<CheckJob, CheckResult> pipeline(
      workerCount(options.jobs),
      [&store](const CheckJob& job) { return checkObject(store, job); });
  Progress progress("verify", static_cast<std::int64_t>(uses.size()), 0, 0, 0,
                    options.quiet ? nullptr : stderr, "objects");
  for (const auto& [name, use] : uses) pipeline.push(CheckJob{name, use.chunkList, use.length});
  while (pipeline.inFlight() > 0) {
    CheckResult r;
    if (!pipeline.pop(r, std::chrono::milliseconds(100))) continue;
    if (r.code != 0) checked.problems[r.name] = r;
    checked.bytes += r.size;
    progress.add(1, r.size);
  }
  progress.finish();
}

void printReport(const VerifyOptions& options, int version, const std::string& from, int files,
                 const std::map<std::string, ObjectUse>& uses, const Checked& checked) {
  const auto& problems = checked.problems;
  const std::int64_t checkedBytes = checked.bytes;
  Json::Value problemList(Json::arrayValue);
  // A row per file that a bad object spoils: by version and path.
  Table table({"VERSION", "PATH", "PROBLEM", "OBJECT"}, {true});
  for (const auto& [name, result] : problems) {
    const ObjectUse& use = uses.at(name);
    Json::Value j(Json::objectValue);
    j["version"] = version;
    j["object"] = name;
    j["problem"] = problemName(result);
    j["paths"] = Json::Value(Json::arrayValue);
    for (const auto& path : use.paths) {
      j["paths"].append(path);
      table.addRow({std::to_string(version), path, problemName(result), name});
    }
    problemList.append(j);
  }
  if (options.json) {
    Json::Value root(Json::objectValue);
    root["task"] = options.task;
    root["version"] = version;
    root["store"] = from;
    root["files"] = files;
    root["objects"] = static_cast<Json::UInt64>(uses.size());
    root["bytes"] = jsonInt(checkedBytes);
    root["problems"] = problemList;
    root["ok"] = problems.empty();
    printJson(std::cout, root);
  } else {
    if (!problems.empty()) table.print(std::cout);
    std::cout << "verify " << options.task << " version " << version << ": " << uses.size()
              << " objects of " << files << " files checked (" << humanSize(checkedBytes) << "), "
              << problems.size() << " missing or damaged\n";
  }
}

// The store keeps what failed, so that the next backup writes it again
// from the source and repair knows it.
void noteProblems(ObjectStore& store, const Checked& checked) {
  std::vector<std::string> names;
  for (const auto& [name, result] : checked.problems) names.push_back(name);
  if (!names.empty()) store.noteDamaged(names);
}

// The objects a version record names, each with the paths that use it:
// the catalog's own objects, every extent, the chunk lists of large files.
bool collectRecordUses(const ObjectStore& store, const format::VersionRecord& record,
                       std::map<std::string, ObjectUse>& uses, int& files, std::string& error) {
  for (const auto& name : record.catalogObjects) uses[name].paths.push_back("(catalog)");
  StoreCatalogSource source(store, record.catalogObjects);
  format::CatalogReader reader(source);
  format::CatalogItem item;
  for (bool more = true; more;) {
    if (reader.next(item, more, error) != format::FormatCode::kOk) return false;
    if (!more || !hasStoredContent(item)) continue;
    ++files;
    for (const auto& extent : item.extents) {
      ObjectUse& use = uses[extent.object];
      if (use.paths.empty() || use.paths.back() != item.path) use.paths.push_back(item.path);
      use.length = static_cast<std::int64_t>(extent.length);
    }
    // An empty file names the empty object, which its restore reads.
    if (item.size == 0 && item.extents.empty() && hasStoredContent(item)) {
      ObjectUse& use = uses[store.nameOf("", 0)];
      use.paths.push_back(item.path);
      use.length = 0;
    }
    const std::string list = chunkListNameOf(store, item);
    if (!list.empty()) {
      uses[list].paths.push_back(item.path);
      uses[list].chunkList = true;
    }
  }
  return true;
}

// verify --from DEST of a task the database folder does not know.
int verifyFromStore(const VerifyOptions& options, ObjectStore& store,
                    const std::string& from) {
  std::vector<format::VersionRecord> records;
  std::string error;
  if (!store.readRecords(records, error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return kExitError;
  }
  const format::VersionRecord* record = findRecord(records, options.task, options.version);
  if (record == nullptr) {
    std::fprintf(stderr, "zelkdb: %s\n", noRecordText(from, options.task, options.version).c_str());
    return kExitError;
  }
  std::map<std::string, ObjectUse> uses;
  int files = 0;
  if (!collectRecordUses(store, *record, uses, files, error)) {
    std::fprintf(stderr, "zelkdb: the catalog cannot be read: %s\n", error.c_str());
    return kExitCheckFailed;
  }
  Checked checked;
  checkObjects(store, uses, options, checked);
  noteProblems(store, checked);
  printReport(options, static_cast<int>(record->version), from, files, uses, checked);
  return checked.problems.empty() ? kExitOk : kExitCheckFailed;
}

// The store to check, opened for reading; null with a message.
std::unique_ptr<ObjectStore> openForVerify(const std::string& from) {
  std::string message;
  std::unique_ptr<ObjectStore> store = openStoreForReading(from, message);
  if (!store) {
    std::fprintf(stderr, "zelkdb: %s\n", message.c_str());
    return nullptr;
  }
  for (const auto& pack : store->damagedParts()) {
    std::fprintf(stderr, "zelkdb: the index of %s cannot be read; its objects count as missing\n",
                 pack.c_str());
  }
  return store;
}

}  // namespace

int runVerify(const VerifyOptions& options) {
  if (readsStoreAlone(options.from, options.db, options.task)) {
    const std::string from = absolutePath(options.from);
    std::unique_ptr<ObjectStore> store = openForVerify(from);
    return store ? verifyFromStore(options, *store, from) : kExitError;
  }
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  int version = options.version;
  if (!resolveVersion(uid, options.task, version)) return kExitError;
  const std::string from = absolutePath(
      options.from.empty() ? recordedDestination(uid, version, *task) : options.from);
  std::unique_ptr<ObjectStore> storeAt = openForVerify(from);
  if (!storeAt) return kExitError;
  ObjectStore& store = *storeAt;

  std::map<std::string, ObjectUse> uses;
  int files = 0;
  if (store.formatVersion() >= 2) {
    // The rows of such a version hold only what its run handled.
    VersionCatalog catalog;
    std::string error;
    if (!catalog.find(store, storeTaskIdOf(*task), version, error)) {
      std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
      return kExitError;
    }
    if (!collectRecordUses(store, catalog.record(), uses, files, error)) {
      std::fprintf(stderr, "zelkdb: the catalog cannot be read: %s\n", error.c_str());
      return kExitCheckFailed;
    }
  } else {
    if (!collectUses(uid, version, uses, files)) {
      std::fprintf(stderr, "zelkdb: cannot read version %d\n", version);
      return kExitError;
    }
    addListedChunks(store, uses);
  }
  Checked checked;
  checkObjects(store, uses, options, checked);
  noteProblems(store, checked);
  printReport(options, version, from, files, uses, checked);
  return checked.problems.empty() ? kExitOk : kExitCheckFailed;
}

}  // namespace zelkdb::cli
