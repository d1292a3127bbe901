#include "RestoreRun.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "CliContext.h"
#include "ItemPaths.h"
#include "LibraryCodes.h"
#include "Output.h"
#include "SourceScan.h"
#include "StoreCatalog.h"
#include "TextConv.h"
#include "VersionRows.h"
#include "VersionTree.h"

namespace zelkdb::cli {
namespace {

constexpr int kPage = 500;

// What a restore in progress records beside the task database, so that the
// next restore knows whether it continues this one.
struct RestoreState {
  std::string target;
  std::string identity;  // of the target folder: a folder made anew starts over
  int version = -1;
  std::int64_t started = 0;
  std::string paths;  // the chosen paths, one a line (none: everything)
};

bool readState(const std::string& path, RestoreState& state) {
  std::string text;
  {
    sys::File file;
    if (file.openRead(path) != 0) return false;
    char buf[4096];
    std::size_t got = 0;
    if (file.readFull(buf, sizeof buf, got) != 0) return false;
    text.assign(buf, got);
  }
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) ||
      !value.isObject()) {
    return false;
  }
  state.target = value["target"].asString();
  state.identity = value["identity"].asString();
  state.version = value["version"].asInt();
  state.started = value["started"].asInt64();
  state.paths = value["paths"].asString();
  return true;
}

bool writeState(const std::string& path, const RestoreState& state) {
  Json::Value value(Json::objectValue);
  value["target"] = state.target;
  value["identity"] = state.identity;
  value["version"] = state.version;
  value["started"] = jsonInt(state.started);
  value["paths"] = state.paths;
  Json::StreamWriterBuilder builder;
  const std::string text = Json::writeString(builder, value);
  const std::string temp = path + ".tmp";
  sys::File file;
  if (file.create(temp) != 0 || file.writeAll(text.data(), text.size()) != 0 ||
      file.flush() != 0 || file.close() != 0) {
    (void)sys::removeFile(temp);
    return false;
  }
  return sys::renameReplace(temp, path) == 0;
}

}  // namespace

RestoreRun::RestoreRun(std::string taskName, int version)
    : taskName_(std::move(taskName)),
      version_(version),
      task_(std::make_unique<_tag_ZELK_TASK_BASE_INFO>()) {}

bool RestoreRun::write(bool ok) {
  if (!ok || !batch_->note()) dbFailed_ = true;
  return !dbFailed_;
}

bool RestoreRun::start(const std::string& dbOption) {
  if (!openTask(dbOption, taskName_, uid_, *task_)) return false;
  uidText_ = toUtf8(uid_);
  if (!resolveVersion(uid_, taskName_, version_)) return false;
  paths_ = RowPaths(uid_, version_);
  dbFolder_ = databaseFolder(dbOption);
  statePath_ = dbFolder_ + uidText_ + ".restore";
  if (!taskLock_.tryLock(dbFolder_ + uidText_ + ".lock", true)) {
    std::fprintf(stderr, "zelkdb: task %s is in use by another zelkdb process\n",
                 taskName_.c_str());
    return false;
  }
  return true;
}

bool RestoreRun::readFrom(const ObjectStore& store) {
  if (store.formatVersion() < 2) return true;
  auto catalog = std::make_unique<VersionCatalog>();
  std::string error;
  if (!catalog->find(store, storeTaskIdOf(*task_), version_, error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return false;
  }
  catalog_ = std::move(catalog);
  return true;
}

std::string RestoreRun::recordedStore() const {
  return recordedDestination(uid_, version_, *task_);
}

// The restore that was cut short is continued when it brought back the
// same version into the same folder and no other restore of the task began
// since.
bool RestoreRun::resumable(const std::string& target) const {
  RestoreState state;
  std::int64_t lastStart = 0;
  int lastVersion = -1;
  return readState(statePath_, state) && state.target == target &&
         state.identity == sys::folderIdentity(target) && state.version == version_ &&
         state.paths == (selection_ != nullptr ? selection_->text() : std::string()) &&
         NS_ZELK_DB::getLastResTime(uid_.c_str(), lastStart) && lastStart == state.started &&
         NS_ZELK_DB::getInstance()->getLastRsetoryVersion(uid_.c_str(), lastVersion) ==
             kLibraryOk &&
         lastVersion == version_;
}

bool RestoreRun::open(const std::string& target) {
  resume_ = resumable(target);
  batch_ = std::make_unique<TaskBatch>(uid_);
  if (!resume_) return startAfresh(target);
  if (!NS_ZELK_DB::getInstance()->correctRestoreFilesState(uid_.c_str(), version_) ||
      !findChanged()) {
    std::fprintf(stderr, "zelkdb: cannot recover the restore of version %d\n", version_);
    return false;
  }
  if (!batch_->begin()) {
    std::fprintf(stderr, "zelkdb: cannot begin a transaction\n");
    return false;
  }
  return true;
}

// An empty restore table, filled with the version's done files.
bool RestoreRun::startAfresh(const std::string& target) {
  (void)sys::removeFile(statePath_);
  (void)NS_ZELK_DB::delRestoreFiles(uid_.c_str(), 0);
  const RestoreState state{target, sys::folderIdentity(target), version_, nowMs(),
                           selection_ != nullptr ? selection_->text() : std::string()};
  if (!NS_ZELK_DB::saveVersionToRestoreFolder(uid_.c_str(), version_) ||
      !NS_ZELK_DB::updateTaskLastResTime(uid_.c_str(), state.started)) {
    std::fprintf(stderr, "zelkdb: cannot record the restore of version %d\n", version_);
    return false;
  }
  // The rows go in as one transaction: a restore killed before its state
  // is written starts afresh, so that a smaller one would keep nothing of
  // use, and each commit writes the table's pages again.
  batch_ = std::make_unique<TaskBatch>(uid_, std::numeric_limits<int>::max(),
                                       std::chrono::hours(24 * 365));
  bool ok = batch_->begin() && prepare() && batch_->finish();
  batch_ = std::make_unique<TaskBatch>(uid_);
  if (!ok || !writeState(statePath_, state) || !batch_->begin()) {
    std::fprintf(stderr, "zelkdb: cannot read version %d\n", version_);
    return false;
  }
  return true;
}

void RestoreRun::noteIfChanged(const _tag_ZELK_FILE_INFO& row) {
  std::string relative;
  if (isChangedWhileRead(row) && paths_.pathOf(row, relative)) {
    changed_.push_back(relative);
  }
}

bool RestoreRun::findChanged() {
  if (catalog_) {
    return catalog_->forEachItem([this](const format::CatalogItem& item) {
      if ((item.flags & format::kItemChangedWhileRead) != 0 &&
          (selection_ == nullptr || selection_->covers(item.path))) {
        changed_.push_back(item.path);
      }
    });
  }
  return forEachRow(uid_, version_, [this](const _tag_ZELK_FILE_INFO& row) {
    noteIfChanged(row);
    return true;
  });
}

// Every done file of the version goes into the restore table as a waiting
// item.
bool RestoreRun::prepare() {
  if (catalog_) return prepareFromCatalog();
  bool ok = true;
  const bool read = forEachRow(uid_, version_, [&](const _tag_ZELK_FILE_INFO& row) {
    if (row.type != ZELK_ITEM_TYPE_FILE || row.status != ZELK_TASK_STATE_SUCCESS) return true;
    // Links, FIFOs, devices and later names are made from the catalog.
    if (hasNoContent(parseItemMeta(toUtf8(row.tName)))) return true;
    std::string relative;
    if (selection_ != nullptr && paths_.pathOf(row, relative) &&
        !selection_->covers(relative)) {
      return true;
    }
    noteIfChanged(row);
    auto item = std::make_unique<_tag_ZELK_FILE_INFO>(row);
    item->status = ZELK_TASK_STATE_WAITING;
    item->code = 0;
    ok = write(NS_ZELK_DB::setRestoreFileInfo(uid_.c_str(), version_, *item));
    return ok;
  });
  return read && ok && batch_->flush();
}

// A file of the catalog as the restore table keeps it: a waiting row whose
// node is its path, whose object is what the restore reads, with its size
// and the bits and times to set. No MD5: the restore checks each object's
// bytes against its name instead.
bool RestoreRun::enterCatalogFile(const format::CatalogItem& item, int id) {
  // A catalog path that would leave TARGET is refused (and counted) where
  // the catalog's other items are restored; one longer than the row holds
  // must not come back from it cut.
  if (!safeRelativePath(item.path)) return true;
  if (!row_) row_ = std::make_unique<_tag_ZELK_FILE_INFO>();  // large: made once
  _tag_ZELK_FILE_INFO* row = row_.get();
  // A path too long for the node enters under its folder of the version,
  // whose chain rebuilds it.
  const std::string node = nodeOfRelativePath(item.path);
  int folderId = kRootFolderId;
  if (isLongNode(node)) {
    const std::size_t slash = item.path.rfind('/');
    if (!paths_.folderIdOf(slash == std::string::npos ? "" : item.path.substr(0, slash),
                           folderId)) {
      folderId = kRootFolderId;
    }
  }
  const std::string storedName = encodeForStore(lastComponent(item.path));
  fillItemRecord(*row, id, folderId, ZELK_ITEM_TYPE_FILE, storedName, node);
  (void)copyToWide(row->sName, storedName);  // as a read of the row gives it
  std::string entered;
  if (!paths_.pathOf(*row, entered) || entered != item.path ||
      !copyToWide(row->tNode, contentObjectOf(catalog_->store(), item))) {
    ++unentered_;
    std::fprintf(stderr, "zelkdb: %s: its path is longer than the restore table holds; not "
                 "restored\n", item.path.c_str());
    return true;
  }
  row->size = static_cast<std::int64_t>(item.size);
  row->time = item.mtimeNs / 1000000;
  (void)copyToWide(row->tName, fileMetaTextWithoutId(item.mode & 07777, item.mtimeNs,
                                                     item.ctimeNs));
  return write(NS_ZELK_DB::setRestoreFileInfo(uid_.c_str(), version_, *row));
}

bool RestoreRun::prepareFromCatalog() {
  static const PathSelection kEverything;
  bool ok = true;
  int id = 0;
  const bool read = forEachCatalogItemToRestore(
      catalog_->store(), catalog_->record(), selection_ != nullptr ? *selection_ : kEverything,
      [&](const format::CatalogItem& item) {
        if (!ok || !restoresThroughTable(item)) return;
        if ((item.flags & format::kItemChangedWhileRead) != 0) changed_.push_back(item.path);
        ok = enterCatalogFile(item, ++id);
      },
      [](const format::CatalogItem&) {});
  return read && ok && batch_->flush();
}

bool RestoreRun::notePaths(PathSelection& selection) const {
  if (catalog_) {
    return catalog_->forEachItem(
        [&](const format::CatalogItem& item) { selection.noteHeld(item.path); });
  }
  std::string relative;
  return cli::forEachFolder(uid_, version_,
                            [&](const _tag_ZELK_FOLDER_INFO& folder) {
                              if (paths_.pathOf(folder, relative)) {
                                selection.noteHeld(relative);
                              }
                              return true;
                            }) &&
         forEachRow(uid_, version_, [&](const _tag_ZELK_FILE_INFO& row) {
           if (row.type == ZELK_ITEM_TYPE_FILE && paths_.pathOf(row, relative)) {
             selection.noteHeld(relative);
           }
           return true;
         });
}

RestoreCounts RestoreRun::counts() const {
  RestoreCounts c;
  (void)NS_ZELK_DB::getRestoreFilesNum(uid_.c_str(), version_, c.files);
  (void)NS_ZELK_DB::getRestoreFilesSize(uid_.c_str(), version_, c.bytes);
  (void)NS_ZELK_DB::getRestoreFilesNumByState(uid_.c_str(), version_, ZELK_TASK_STATE_SUCCESS,
                                              c.done);
  (void)NS_ZELK_DB::getRestoreFilesSizeByState(uid_.c_str(), version_, ZELK_TASK_STATE_SUCCESS,
                                               c.doneBytes);
  return c;
}

void RestoreRun::forEachFolder(
    const std::function<void(const std::string&, const ItemMeta&)>& visit) const {
  if (catalog_) {
    (void)catalog_->forEachItem([this, &visit](const format::CatalogItem& item) {
      if (item.type != format::ItemType::kFolder || !safeRelativePath(item.path) ||
          (selection_ != nullptr && !selection_->covers(item.path))) {
        return;
      }
      ItemMeta meta;
      meta.valid = true;
      meta.mode = item.mode & 07777;
      meta.mtimeNs = item.mtimeNs;
      visit(item.path, meta);
    });
    return;
  }
  (void)cli::forEachFolder(uid_, version_, [this, &visit](const _tag_ZELK_FOLDER_INFO& folder) {
    std::string relative;
    if (folder.status == ZELK_TASK_STATE_SUCCESS &&
        paths_.pathOf(folder, relative) &&
        (selection_ == nullptr || selection_->covers(relative))) {
      visit(relative, parseItemMeta(toUtf8(folder.tName)));
    }
    return true;
  });
}

// Failed items go to the retry state, which the batch hands out again:
// each item is taken once per run. A pass over the table ends when a batch
// is empty; passes repeat while they find new items, since waiting items
// fill a batch before retry items do.
void RestoreRun::forEachItemToRestore(
    const std::function<bool()>& halted,
    const std::function<bool(RestoreJob&&, unsigned int)>& visit) {
  std::unordered_set<int> seen;
  std::vector<_tag_ZELK_FILE_INFO> work;
  work.reserve(kPage);
  for (bool found = true; found && !halted();) {
    found = false;
    for (int start = 0; !halted();) {
      work.clear();
      if (!NS_ZELK_DB::getRestoreFilesNeedTrans(uid_.c_str(), version_, kPage, start, work)) {
        dbFailed_ = true;
        break;
      }
      if (work.empty()) break;
      for (const auto& item : work) {
        start = std::max(start, item.id + 1);
        if (item.type != ZELK_ITEM_TYPE_FILE || !seen.insert(item.id).second) continue;
        found = true;
        RestoreJob job;
        job.id = item.id;
        job.object = toUtf8(item.tNode);
        job.md5 = toUtf8(item.md5);
        job.size = item.size;
        job.timeMs = item.time;
        job.meta = parseItemMeta(toUtf8(item.tName));
        job.fromCatalog = catalog_ != nullptr;
        const bool safe = paths_.pathOf(item, job.relative) && !job.relative.empty();
        if (!visit(std::move(job), safe ? 0u : static_cast<unsigned int>(kCodeUnsafePath))) {
          break;
        }
      }
    }
  }
}

bool RestoreRun::markInFlight(int id) {
  return write(NS_ZELK_DB::setRestoreFileState(uid_.c_str(), version_, id,
                                               ZELK_TASK_STATE_TRANSFERRING, kKeepStoredCode));
}

bool RestoreRun::record(const RestoreResult& result) {
  return write(NS_ZELK_DB::setRestoreFileState(
      uid_.c_str(), version_, result.id,
      result.code == 0 ? ZELK_TASK_STATE_SUCCESS : ZELK_TASK_STATE_FAILED, result.code));
}

bool RestoreRun::endWrites() {
  if (!batch_->finish()) dbFailed_ = true;
  return !dbFailed_;
}

int RestoreRun::finish(const RestoreCounts& before, int failed) {
  int doneNow = 0;
  (void)NS_ZELK_DB::getRestoreFilesNumByState(uid_.c_str(), version_, ZELK_TASK_STATE_SUCCESS,
                                              doneNow);
  const int missing = before.files - doneNow - failed;
  if (failed == 0 && missing <= 0) (void)sys::removeFile(statePath_);
  (void)NS_ZELK_DB::updateTaskLastResExecTime(uid_.c_str(), nowMs());
  return missing;
}

}  // namespace zelkdb::cli
