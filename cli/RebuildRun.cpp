/*
 * Rebuilds a task's database from the version records and catalogs of a store, and compares an
 * existing database with them. A run must be locked before it rebuilds, since locking also sets
 * the database folder. The rebuild drops the old database, writes the task record, then writes the
 * finished versions in ascending order, each compared with the finished one before it. Within a
 * version the rows of folders, files and chunks go through one batch, and the totals are then
 * counted from those rows plus the carried files. The row writers share the row buffers, folder
 * ids and id counters.
 */
#include "RebuildRun.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "CliContext.h"
#include "ExclusionRecord.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "LibraryCodes.h"
#include "Md5.h"
#include "SourceScan.h"
#include "StoreCatalog.h"
#include "TaskBatch.h"
#include "TextConv.h"
#include "VersionRows.h"
#include "VersionTree.h"

namespace zelkdb::cli {
namespace {

// The code of a failed folder whose catalog names no code (catalogs written
// before folders carried theirs).
constexpr unsigned int kFolderCodeUnknown = 5;  // EIO
// Checksums kept for content that later versions share: at most about 50 MB.
constexpr std::size_t kMaxCachedChecksums = 256 * 1024;

// Rounds down, also before 1970, where plain division would round toward zero: 1500000 ns gives 1
// ms, and -1500000 ns gives -1 with a remainder, so -2 ms.
std::int64_t msOfNs(std::int64_t ns) {
  std::int64_t ms = ns / 1000000;
  if (ns < 0 && ns % 1000000 != 0) --ms;
  return ms;
}

// "a/b/c" gives "a/b"; "a" gives the empty path, which is the key of the source folder itself in
// folderIds_.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Partial versions count as finished too. The health check, the rebuild and the choice of the base
// version all rest on this one test, so they agree on which versions matter.
bool isFinished(const format::VersionRecord& record) {
  return record.state == format::VersionState::kComplete ||
         record.state == format::VersionState::kPartial;
}

}  // namespace

const char* taskDbHealthName(TaskDbHealth health) {
  switch (health) {
    case TaskDbHealth::kWhole: return "whole";
    case TaskDbHealth::kMissing: return "missing";
    case TaskDbHealth::kDamaged: return "damaged";
    case TaskDbHealth::kIncomplete: return "incomplete";
  }
  return "unknown";
}

std::string taskDbPath(const std::string& dbFolder, const std::string& uidText) {
  return dbFolder + uidText + ".db";
}

// The checks go from coarse to fine and the first that fails names the health. Versions that the
// database holds beyond the given ones are not looked at.
TaskDbHealth taskDbHealth(const std::string& dbFolder, const std::string& uidText,
                          const std::vector<std::uint64_t>& versions) {
  const std::wstring uid = toWide(uidText);
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  const std::string path = taskDbPath(dbFolder, uidText);
  std::error_code ec;
  // Both the task record and the file must be there. The exists() overload with an error code does
  // not throw, so a path that cannot be examined counts as missing.
  if (!NS_ZELK_DB::getTask(uid.c_str(), *task) || !std::filesystem::exists(pathOf(path), ec)) {
    return TaskDbHealth::kMissing;
  }
  NS_ZELK_DB* db = NS_ZELK_DB::getInstance();
  if (db == nullptr || db->checkDatabaseIntegrity(path.c_str()) != kLibraryOk) {
    return TaskDbHealth::kDamaged;
  }
  std::set<int> held;
  if (!NS_ZELK_DB::getBakVersions(uid.c_str(), held)) return TaskDbHealth::kDamaged;
  for (std::uint64_t version : versions) {
    const int v = static_cast<int>(version);
    ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_UNKNOWN;
    // Being listed is not enough: the version must also have reached the SUCCESS stage, which
    // finishVersion sets. With versions 1, 2 and 3 wanted and 1 and 3 held, version 2 ends the
    // loop as incomplete.
    if (held.count(v) == 0 || !NS_ZELK_DB::getBakTaskStage(uid.c_str(), v, stage) ||
        stage != ZELK_TASKTRANS_STAGE_SUCCESS) {
      return TaskDbHealth::kIncomplete;
    }
  }
  return TaskDbHealth::kWhole;
}

// Compares version numbers only, not their stage or the integrity of the file. A task without
// finished records in the store passes even when it has no database yet, so a first backup is not
// held up.
bool taskDbHoldsStoreVersions(const std::vector<format::VersionRecord>& records,
                              const std::string& uidText, const std::string& taskId,
                              const std::string& name, const std::string& dest,
                              const std::string& dbOption, std::string& error) {
  const std::wstring uid = toWide(uidText);
  std::set<int> held;  // stays empty when the task database cannot be read
  (void)NS_ZELK_DB::getBakVersions(uid.c_str(), held);
  for (const auto& record : records) {
    if (record.taskId != taskId || !isFinished(record)) continue;
    // Any one version that is absent is enough to refuse; the message names the first found in the
    // order of the records.
    if (held.count(static_cast<int>(record.version)) != 0) continue;
    error = "the store " + dest + " holds version " + std::to_string(record.version) +
            " of task " + name +
            ", which the task database does not (it is missing or was damaged); rebuild it "
            "first with: zelkdb rebuild \"" + dest + "\" --task \"" + name + "\"" +
            (dbOption.empty() ? "" : " --db \"" + dbOption + "\"");
    return false;
  }
  return true;
}

RebuildRun::RebuildRun(const ObjectStore& store, std::string destination,
                       std::vector<format::VersionRecord> records)
    : store_(store),
      destination_(std::move(destination)),
      records_(std::move(records)),
      row_(std::make_unique<_tag_ZELK_FILE_INFO>()),
      folder_(std::make_unique<_tag_ZELK_FOLDER_INFO>()) {
  // Other methods rely on this order: front() is the oldest record, back() the newest, and the
  // version before a record is its predecessor. The member is sorted, as the parameter was moved
  // from.
  std::sort(records_.begin(), records_.end(),
            [](const auto& a, const auto& b) { return a.version < b.version; });
  // The newest record gives the name, and the uid follows from it. So a task whose records carry
  // different names gets the latest one.
  if (!records_.empty()) name_ = records_.back().taskName;
  uidText_ = taskUidForName(name_);
  uid_ = toWide(uidText_);
}

// Defined here because the header only declares TaskBatch, and unique_ptr needs the full type to
// delete it.
RebuildRun::~RebuildRun() = default;

std::vector<std::uint64_t> RebuildRun::versions() const {
  std::vector<std::uint64_t> out;
  for (const auto& record : records_) {
    if (isFinished(record)) out.push_back(record.version);
  }
  return out;
}

bool RebuildRun::lock(const std::string& dbFolder, std::string& error) {
  // Kept for the later steps, which build the database path and the failure texts from it.
  dbFolder_ = dbFolder;
  // The lock is a file of its own beside the database, so deleting the .db file in rebuild()
  // leaves it in place.
  if (!taskLock_.tryLock(dbFolder_ + uidText_ + ".lock", true)) {
    error = "task " + name_ + " is in use by another zelkdb process (a backup or restore runs)";
    return false;
  }
  return true;
}

// Takes the result of one row write and tells the batch of it only when it succeeded. A failure
// sticks: each later call answers false until writeItems clears failed_ for the next version.
bool RebuildRun::note(bool ok) {
  if (!ok || !batch_->note()) failed_ = true;
  return !failed_;
}

bool RebuildRun::rebuild(std::string& error) {
  // The old database goes whole: what it held that DEST does not (versions
  // that failed, forgotten ones) cannot be told from damage.
  (void)NS_ZELK_DB::delTask(uid_.c_str());
  std::error_code ec;
  // With the error code overload a file that is already gone is no failure, which is the usual
  // case for a missing database.
  std::filesystem::remove(pathOf(taskDbPath(dbFolder_, uidText_)), ec);
  if (!writeTask(error)) return false;
  const format::VersionRecord* base = nullptr;
  for (const auto& record : records_) {
    // Skipped records do not become the base either: with 1 and 3 finished and 2 not, version 3 is
    // compared with version 1.
    if (!isFinished(record)) continue;  // a record is written once a version is finished
    if (!writeVersion(record, base, error)) return false;
    ++counts_.versions;
    // Points into records_, which must not change while this loop runs.
    base = &record;
  }
  return true;
}

bool RebuildRun::writeTask(std::string& error) {
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  _tag_ZELK_TASK_BASE_INFO& info = *task;
  // Needs at least one record; the caller only makes runs for tasks that have some.
  const format::VersionRecord& last = records_.back();
  (void)copyToWide(info.uid, uidText_);
  info.type = ZELK_TASK_TYPE_BACKUP;
  // The start of the oldest version that the store still keeps stands in for the creation time.
  info.createtime = msOfNs(records_.front().startNs);
  info.curversion = 0;
  (void)copyToWide(info.pcid, "local");
  (void)copyToWide(info.name, name_);
  (void)copyToWide(info.displayname, name_);
  (void)copyToWide(info.location, last.sourcePath);
  (void)copyToWide(info.taskPathFromCloud, destination_);
  (void)copyToWide(info.hostname, last.host);
  // The task's identity, as its backups keep it, so that the next backup
  // into DEST is known as this task.
  (void)copyToWide(info.clouduid, last.taskId);
  info.laststarttime = msOfNs(last.startNs);
  if (!NS_ZELK_DB::addTask(info)) {
    error = "cannot record task " + name_ + ": " +
            databaseFailureText(dbFolder_, "run the rebuild again");
    return false;
  }
  return true;
}

// The version row as the backup's open wrote it, then its items, then its
// totals and state as the backup's finish wrote them.
bool RebuildRun::writeVersion(const format::VersionRecord& record,
                              const format::VersionRecord* base, std::string& error) {
  const int version = static_cast<int>(record.version);
  auto info = std::make_unique<_tag_ZELK_BACKUP_TASK_INFO>();
  info->tasktype = ZELK_TASK_TYPE_BACKUP;
  (void)copyToWide(info->taskuid, uidText_);
  (void)copyToWide(info->taskname, name_);
  (void)copyToWide(info->displayname, name_);
  info->backuptime = msOfNs(record.startNs);
  info->destination.isvalid = true;
  info->destination.cloudtype = XR_CLOUD_TYPE_NONE;
  (void)copyToWide(info->destination.did, destination_);
  (void)copyToWide(info->destination.node, destination_);
  // The folder rows name this drive by the same kSourceDriveId in their sDid.
  _tag_ZELK_TASK_SRC_ITEM source{};
  source.drive.id = kSourceDriveId;
  source.drive.type = XR_CLOUD_TYPE_NONE;
  source.drive.did = record.sourcePath;
  source.drive.node = record.sourcePath;
  source.path = toWide(record.sourcePath);
  info->sources.push_back(source);
  const std::string where = "version " + std::to_string(version) + " of " + name_;
  // The version row comes first; the calls after it update that row by uid and version.
  if (!NS_ZELK_DB::setBakTaskInfo(uid_.c_str(), version, *info)) {
    error = "cannot create " + where + ": " +
            databaseFailureText(dbFolder_, "run the rebuild again");
    return false;
  }
  (void)NS_ZELK_DB::updateBakTaskFileCountAndVersion(uid_.c_str(), version);
  (void)NS_ZELK_DB::updateBakTaskErrCode(uid_.c_str(), "");
  (void)NS_ZELK_DB::updateBakTaskExecTime(uid_.c_str(), version, msOfNs(record.startNs));
  if (!writeItems(record, base, error)) {
    // writeItems sets a message only for a catalog that cannot be read. Left empty, it means that
    // a database write failed, and the text is made here.
    if (error.empty()) {
      error = "writing the rows of " + where + " failed: " +
              databaseFailureText(dbFolder_, "run the rebuild again");
    }
    return false;
  }
  ExclusionCounts excluded;
  for (const auto& e : record.exclusions) {
    excluded[e.rule] = static_cast<std::int64_t>(e.count);
  }
  if (!recordExclusions(dbFolder_, uidText_, version, excluded)) {
    error = "cannot record what the rules left out of " + where;
    return false;
  }
  // Comes last: it counts the rows written above, and it sets the SUCCESS stage without which
  // taskDbHealth calls the version incomplete.
  finishVersion(record);
  return true;
}

bool RebuildRun::writeItems(const format::VersionRecord& record,
                            const format::VersionRecord* base, std::string& error) {
  const int version = static_cast<int>(record.version);
  // Each version gets a batch of its own, which note() also uses, so it must exist before the
  // first row is written.
  batch_ = std::make_unique<TaskBatch>(uid_);
  if (!batch_->begin()) return false;
  failed_ = false;
  // Ids start again at 1 for each version, so folder ids from the version before must not stay in
  // the map.
  folderIds_.clear();
  nextFileId_ = 1;
  nextFolderId_ = 1;
  carriedFiles_ = 0;
  carriedBytes_ = 0;
  std::unique_ptr<CatalogCursor> before;
  // The first finished version has no base, so nothing in it can be carried and each item gets a
  // row.
  if (base != nullptr) before = std::make_unique<CatalogCursor>(store_, base->catalogObjects);
  // The source folder itself is folder 1; the catalog does not list it.
  format::CatalogItem root;
  root.type = format::ItemType::kFolder;
  // Written before the catalog is read, so that it takes id 1, the id that items without a known
  // parent fall back to.
  if (!writeFolder(root, version)) return false;

  StoreCatalogSource source(store_, record.catalogObjects);
  format::CatalogReader reader(source);
  format::CatalogItem item;
  for (bool more = true; more;) {
    if (reader.next(item, more, error) != format::FormatCode::kOk) {
      error = "the catalog of version " + std::to_string(version) + " of " + name_ +
              " cannot be read: " + error;
      return false;
    }
    // The reader clears more at the end of the catalog; item then holds nothing to write.
    if (!more) break;
    bool ok = true;
    if (item.type == format::ItemType::kFolder) {
      ok = writeFolder(item, version);
    } else if (item.type == format::ItemType::kFile) {
      std::uint64_t unusedIndex = 0;
      const format::CatalogItem* earlier =
          before ? before->seek(item.path, unusedIndex) : nullptr;
      // Carried means equal in all that the catalog keeps and without flags. An item with a flag,
      // such as incomplete content, gets a row even when the base holds the same, so that its
      // failure shows in this version too.
      if (earlier != nullptr && item.flags == 0 && *earlier == item) {
        ++counts_.files;
        ++counts_.carried;
        ++carriedFiles_;
        // The carried sums are of this version alone and are added to its totals in finishVersion,
        // as no row stands for these files. The counts_ values run on over all versions.
        carriedBytes_ += static_cast<std::int64_t>(item.size);
        continue;
      }
      ok = writeFile(item, version);
    } else {
      ok = writeOther(item, version);
    }
    if (!ok) return false;
  }
  return batch_->finish() && !failed_;
}

bool RebuildRun::writeFolder(const format::CatalogItem& item, int version) {
  _tag_ZELK_FOLDER_INFO& info = *folder_;
  // The buffer is reused for each folder; without the clearing, a field not set below would keep
  // the value of the folder before.
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  const bool isRoot = item.path.empty();
  const std::string parentPath = parentOf(item.path);
  const auto parent = folderIds_.find(parentPath);
  info.id = nextFolderId_++;
  // A folder has to be written before what lies in it, or its children land in the source folder.
  // With the source folder as 1 and "a" as 2, "a/b" gets id 3 and parent 2.
  info.pid = isRoot ? kRootParentId : (parent != folderIds_.end() ? parent->second : 1);
  info.sDid = kSourceDriveId;
  info.tDid = kDestinationDriveId;
  const bool failed = (item.flags & format::kItemMetadataIncomplete) != 0;
  info.status = failed ? ZELK_TASK_STATE_FAILED : ZELK_TASK_STATE_SUCCESS;
  // A failed folder never gets code 0: code 13 stays 13, and a missing code becomes
  // kFolderCodeUnknown, 5.
  info.code = failed ? static_cast<std::int32_t>(item.code != 0 ? item.code : kFolderCodeUnknown)
                     : 0;
  const std::string name =
      isRoot ? lastComponent(records_.back().sourcePath) : nameOf(item.path);
  // An empty name is stored as "/", so the row always has one.
  const std::string stored = encodeForStore(name.empty() ? "/" : name);
  const std::string node = nodeOfRelativePath(item.path);
  (void)copyToWide(info.sName, stored);
  // The source folder's item is made up in writeItems and has neither mode nor time, so its name
  // goes where other folders have their metadata text.
  if (isRoot) {
    (void)copyToWide(info.tName, stored);
  } else {
    sys::FileStatus status;
    status.mode = item.mode;
    status.mtimeNs = item.mtimeNs;
    (void)copyToWide(info.tName, folderMetaText(status));
  }
  (void)copyToWide(info.sNode, node);
  (void)copyToWide(info.tNode, node);
  // Registered for failed folders as well, since items below them may still be in the catalog.
  folderIds_[item.path] = info.id;
  if (!isRoot) ++counts_.folders;
  return note(NS_ZELK_DB::setBakFolderInfo(uid_.c_str(), version, info));
}

void RebuildRun::contentOf(const format::CatalogItem& item, std::string& object,
                           std::string& md5) {
  // The same limit as in writeFile: content of exactly kChunkSize bytes is a single object without
  // chunk rows, and one byte more makes it a chunk list.
  if (item.size > static_cast<std::uint64_t>(kChunkSize)) {
    object = chunkListNameOf(store_, item);
  } else if (item.extents.empty()) {
    object = store_.nameOf("", 0);
  } else {
    object = item.extents.front().object;
  }
  const auto cached = checksumOf_.find(object);
  // A hit saves reading the content again. Failed reads are not kept, so each file with unreadable
  // content is tried and counted on its own.
  if (cached != checksumOf_.end()) {
    md5 = cached->second;
    return;
  }
  Md5 digest;
  std::string data;
  std::uint64_t offset = 0;
  for (const auto& extent : item.extents) {
    // The extents must follow each other without a gap and have their recorded length. After an
    // extent of 4 bytes at offset 0 the next must start at 4; one at 5 leaves the checksum empty.
    // The object name stays set, so the row still points to the content.
    if (extent.offset != offset || store_.read(extent.object, data) != 0 ||
        data.size() != extent.length) {
      md5.clear();
      ++counts_.unreadable;
      return;
    }
    digest.update(data.data(), data.size());
    offset += extent.length;
  }
  // Catches extents that join well but end too early or too late, such as 8 bytes for a file of
  // 10.
  if (offset != item.size) {
    md5.clear();
    ++counts_.unreadable;
    return;
  }
  md5 = digest.finishHex();
  // When the map is full, new checksums are not added and old ones stay; the result is the same,
  // only with more reading.
  if (checksumOf_.size() < kMaxCachedChecksums) checksumOf_.emplace(object, md5);
}

namespace {

// The scan's name of an item kind without content of its own.
const char* scanKindOf(format::ItemType type) {
  switch (type) {
    case format::ItemType::kSymlink:
      return "symlink";
    case format::ItemType::kHardlink:
      return "hardlink";
    case format::ItemType::kFifo:
      return "fifo";
    case format::ItemType::kSocket:
      return "socket";
    case format::ItemType::kCharDevice:
      return "chardev";
    case format::ItemType::kBlockDevice:
      return "blockdev";
    // Files and folders do not get here, as writeItems sends them to writers of their own.
    default:
      return "";
  }
}

}  // namespace

bool RebuildRun::writeOther(const format::CatalogItem& item, int version) {
  _tag_ZELK_FILE_INFO& info = *row_;
  const auto parent = folderIds_.find(parentOf(item.path));
  const int pid = parent != folderIds_.end() ? parent->second : 1;
  // Draws its id from the same counter as files and chunks, so ids do not clash within a version.
  fillItemRecord(info, nextFileId_++, pid, ZELK_ITEM_TYPE_FILE, encodeForStore(nameOf(item.path)),
                 nodeOfRelativePath(item.path));
  info.time = msOfNs(item.mtimeNs);
  info.status = ZELK_TASK_STATE_SUCCESS;
  sys::FileStatus status;
  status.mode = item.mode;
  status.mtimeNs = item.mtimeNs;
  (void)copyToWide(info.tName, otherMetaText(scanKindOf(item.type), status));
  // Links, devices and the like count as files in the report.
  ++counts_.files;
  return note(NS_ZELK_DB::setBakFileInfo(uid_.c_str(), version, info));
}

// The file row as the scan and the record of its outcome left it, then its
// chunk rows.
bool RebuildRun::writeFile(const format::CatalogItem& item, int version) {
  _tag_ZELK_FILE_INFO& info = *row_;
  const auto parent = folderIds_.find(parentOf(item.path));
  const int pid = parent != folderIds_.end() ? parent->second : 1;
  const std::string stored = encodeForStore(nameOf(item.path));
  const std::string node = nodeOfRelativePath(item.path);
  // Kept in a variable because the chunk rows name it as their parent and move the counter on.
  const int fileId = nextFileId_++;
  // Three outcomes follow: content complete, failed with a code, or incomplete without a code,
  // which stays waiting.
  const bool done = (item.flags & format::kItemContentIncomplete) == 0;
  const std::int64_t size = static_cast<std::int64_t>(item.size);
  const std::int64_t timeMs = msOfNs(item.mtimeNs);
  fillItemRecord(info, fileId, pid, ZELK_ITEM_TYPE_FILE, stored, node);
  info.size = size;
  info.time = timeMs;
  const std::string meta = fileMetaTextWithoutId(item.mode, item.mtimeNs, item.ctimeNs);
  std::string object;
  if (done) {
    std::string md5;
    // When the content cannot be read back, md5 is empty but the row is still a success: the
    // backup did store the file.
    contentOf(item, object, md5);
    info.status = ZELK_TASK_STATE_SUCCESS;
    // A file that changed while it was read is a success with a code of its own; finishVersion
    // learns of such files from the version record.
    info.code = (item.flags & format::kItemChangedWhileRead) != 0
                    ? static_cast<std::int32_t>(kCodeChanged)
                    : 0;
    (void)copyToWide(info.tName, meta);
    (void)copyToWide(info.md5, md5);
    (void)copyToWide(info.tNode, object);
  } else if (item.code != 0) {
    // Failed at the scan (no size, no metadata) or when read.
    info.status = ZELK_TASK_STATE_FAILED;
    info.code = static_cast<std::int32_t>(item.code);
    if (size > 0) (void)copyToWide(info.tName, meta);
  } else {
    (void)copyToWide(info.tName, meta);  // never read: still waiting
  }
  ++counts_.files;
  // The file row has to be saved before the chunk rows, which fill the same row_ buffer.
  if (!note(NS_ZELK_DB::setBakFileInfo(uid_.c_str(), version, info))) return false;
  return size <= kChunkSize || writeChunkRows(item, fileId, done, version);
}

// One chunk row for each kChunkSize bytes, as the scan made them, filled
// with the chunks of the content as far as they go (the last row counts the
// rest), as the record of a read file fills them.
bool RebuildRun::writeChunkRows(const format::CatalogItem& item, int fileId, bool done,
                                int version) {
  _tag_ZELK_FILE_INFO& info = *row_;
  const std::string stored = encodeForStore(nameOf(item.path));
  const std::string node = nodeOfRelativePath(item.path);
  const std::int64_t size = static_cast<std::int64_t>(item.size);
  // Rounds up: a size of two chunks and one byte gives 3 rows, exactly two chunks give 2.
  const std::size_t rows = static_cast<std::size_t>((size + kChunkSize - 1) / kChunkSize);
  // A file that is not done gets all its rows but none filled, so they keep the planned sizes and
  // name no object.
  const std::size_t filled = done ? std::min(rows, item.extents.size()) : 0;
  for (std::size_t i = 0; i < rows; ++i) {
    fillItemRecord(info, nextFileId_++, fileId, ZELK_ITEM_TYPE_CHUNK,
                   stored + ":" + std::to_string(i), node);
    // The planned size: a full chunk, or what is left for the last row. For two chunks and one
    // byte, row 2 gets 1.
    info.size = std::min(kChunkSize, size - static_cast<std::int64_t>(i) * kChunkSize);
    info.bfid = static_cast<std::int32_t>(i);
    info.time = msOfNs(item.mtimeNs);
    if (i < filled) {
      info.size = static_cast<std::int64_t>(item.extents[i].length);
      // Runs only for the last filled row and only when there are more extents than rows. With 2
      // rows and extents of 4, 4 and 2 bytes, row 0 gets 4 and row 1 gets 4 + 2 = 6, so no bytes
      // are lost from the sum.
      for (std::size_t rest = i + 1; i + 1 == filled && rest < item.extents.size(); ++rest) {
        info.size += static_cast<std::int64_t>(item.extents[rest].length);
      }
      info.status = ZELK_TASK_STATE_SUCCESS;
      (void)copyToWide(info.tNode, item.extents[i].object);
    }
    if (!note(NS_ZELK_DB::setBakFileInfo(uid_.c_str(), version, info))) return false;
  }
  return true;
}

void RebuildRun::finishVersion(const format::VersionRecord& record) {
  const int version = static_cast<int>(record.version);
  const wchar_t* uid = uid_.c_str();
  // Counted from the rows just written, so the batch must be finished by now.
  VersionCounts after = versionCounts(uid_, version);
  // Carried files have no rows but belong to the version, and count as done. With 3 file rows, 2
  // of them done, and 7 carried files, the version has 10 files and 9 done.
  after.files += static_cast<int>(carriedFiles_);
  after.bytes += carriedBytes_;
  after.done += static_cast<int>(carriedFiles_);
  after.doneBytes += carriedBytes_;
  // One failed file or folder, or one file changed while read, is enough to mark the version.
  const bool errors = after.failed > 0 || after.failedFolders > 0 || record.changedWhileRead > 0;
  // Replaces the start time that writeVersion set. The values of the task itself are written for
  // each version too, and as versions go in ascending order, those of the newest finished one
  // remain.
  const std::int64_t endMs = msOfNs(record.endNs);
  (void)NS_ZELK_DB::updateVersionSuccessFileInfo(uid, version, after.done, after.doneBytes,
                                                 after.files, after.bytes, errors);
  (void)NS_ZELK_DB::updateBakVersionErrorCode(
      uid, version, errors ? static_cast<unsigned int>(kCodeItemsFailed) : 0u);
  (void)NS_ZELK_DB::updateBakTaskOldStage(uid, version, ZELK_TASKTRANS_STAGE_INIT, 0);
  (void)NS_ZELK_DB::updateBakTaskStage(uid, version, ZELK_TASKTRANS_STAGE_SUCCESS, 0);
  (void)NS_ZELK_DB::updateBakTaskExecTime(uid, version, endMs);
  (void)NS_ZELK_DB::updateTaskFileNum(uid, after.files);
  (void)NS_ZELK_DB::updateTaskDataSize(uid, after.bytes);
  (void)NS_ZELK_DB::updateTaskLastExecTime(uid, endMs);
  if (IZelkDB* db = GetZelkdbObj()) {
    (void)db->setTaskLastFileCount(uidText_, after.done, after.files, after.doneBytes,
                                   after.bytes);
  }
  // The stage is SUCCESS in both cases, meaning that the version ran to its end; the state and the
  // error code tell whether items failed.
  if (!errors) {
    (void)NS_ZELK_DB::updateBakTaskState(uid, version, ZELK_TASK_STATE_SUCCESS);
    return;
  }
  // With 2 failed files, 1 failed folder and 4 changed files the text after the code reads "3
  // items failed, 4 changed while read".
  std::string text = "[" + std::to_string(kCodeItemsFailed) + "] " +
                     std::to_string(after.failed + after.failedFolders) + " items failed";
  if (record.changedWhileRead > 0) {
    text += ", " + std::to_string(record.changedWhileRead) + " changed while read";
  }
  (void)NS_ZELK_DB::updateBakTaskErrCode(uid, text);
  (void)NS_ZELK_DB::updateBakTaskState(uid, version, ZELK_TASK_STATE_FAILED);
}

}  // namespace zelkdb::cli
