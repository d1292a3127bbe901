/*
 * Walks the tree under root_ and records what it finds as rows of one version in the database. run
 * writes the root's row, then scanFolder takes each folder's listing from ScanAhead, records its
 * entries and goes down into the subfolders after them. addFile compares a file with the previous
 * version and hands one that must be read to hand_, with the ids of its chunk rows. Rows are built
 * in one shared record for files and one for folders, so each must be written before the next is
 * filled. failed_ is never reset during the walk and ends it, after a failed write as after a stop
 * request.
 */
#include "SourceScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "CliContext.h"
#include "ExcludeRules.h"
#include "ItemFacts.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "ScanAhead.h"
#include "StopSignal.h"
#include "TaskBatch.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

std::string lastComponent(const std::string& path) {
  // "/srv/data" gives "data", but "/" gives an empty text, which run replaces.
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The volume part of a folder identity ("volume:file id").
std::string deviceOf(const std::string& identity) {
  // "2049:77" gives "2049"; a text without a colon comes back whole, so an empty identity gives an
  // empty volume.
  return identity.substr(0, identity.find(':'));
}

// Kept as a string that lasts as long as the program, because folderRule returns a pointer to it.
const std::string kOneFileSystemRule = kRuleOneFileSystem;

}  // namespace

std::int64_t timeMsOf(const sys::FileStatus& status) {
  std::int64_t ms = status.mtimeNs / 1000000;
  // Division cuts toward zero, so times before 1970 need a step down to round like later ones:
  // -1500000 ns gives -1, then -2, while -2000000 ns is exact and stays -2.
  if (status.mtimeNs < 0 && status.mtimeNs % 1000000 != 0) --ms;
  return ms;
}

void fillItemRecord(_tag_ZELK_FILE_INFO& info, int id, int parent, ZELK_ITEM_TYPE type,
                    const std::string& storedName, const std::string& node) {
  // Every number 0 and every text empty. Only the first unit of each text
  // is cleared: what reads a record's text stops there, and clearing all
  // 28 KB of the record for every row written costs more than the write's
  // own conversions.
  info.bfid = 0;
  // The record still holds the row before this one, so a field left out here would carry its old
  // value into the new row.
  info.code = 0;
  info.size = 0;
  info.extraValue64 = 0;
  info.time = 0;
  info.extraValue32 = 0;
  for (wchar_t* text : {info.md5, info.sName, info.sNode, info.tNode, info.extraText1,
                        info.fullPath, info.extraText2, info.extraText3, info.sName2,
                        info.tName}) {
    text[0] = L'\0';
  }
  info.id = id;
  info.pid = parent;
  info.sDid = kSourceDriveId;
  info.tDid = kDestinationDriveId;
  info.type = type;
  // Only a default: callers that already know the outcome overwrite it, along with size, time and
  // code.
  info.status = ZELK_TASK_STATE_WAITING;
  (void)copyToWide(info.sName2, storedName);
  (void)copyToWide(info.tName, storedName);
  (void)copyToWide(info.sNode, node);
}

// batch and previous are not owned and must outlive the scan. previous may be null, which means
// there is nothing to compare with; batch is used for each row and may not be. The records are
// allocated once because they are large.
SourceScan::SourceScan(std::wstring uid, int version, std::string root, TaskBatch* batch,
                       PreviousItems* previous)
    : uid_(std::move(uid)),
      version_(version),
      root_(std::move(root)),
      batch_(batch),
      previous_(previous),
      record_(std::make_unique<_tag_ZELK_FILE_INFO>()),
      folder_(std::make_unique<_tag_ZELK_FOLDER_INFO>()) {}

void SourceScan::setExclusions(const ExcludeRules* rules,
                               const std::vector<std::pair<std::string, std::string>>& folders) {
  // Only the pointer is kept, so the rules must live as long as the scan uses them.
  rules_ = rules;
  leftOutFolders_.clear();
  for (const auto& [path, rule] : folders) {
    // Folders are compared by identity, so one is recognised under whatever path the walk reaches
    // it. A folder without a readable identity cannot be matched and is dropped.
    const std::string identity = sys::folderIdentity(path);
    if (!identity.empty()) leftOutFolders_.emplace_back(identity, rule);
  }
}

const std::string* SourceScan::folderRule(const std::string& path) const {
  // The identity is another look at the file system for each folder, so it is fetched only when a
  // rule needs it.
  if (!leftOutFolders_.empty() || (rules_ != nullptr && rules_->oneFileSystem())) {
    const std::string identity = sys::folderIdentity(path);
    for (const auto& [leftOut, rule] : leftOutFolders_) {
      if (identity == leftOut) return &rule;
    }
    // A folder whose identity cannot be read is not taken for another file system. With a root on
    // volume "2049", a folder "2065:11" is left out.
    if (rules_ != nullptr && rules_->oneFileSystem() && !identity.empty() &&
        deviceOf(identity) != rootDevice_) {
      return &kOneFileSystemRule;
    }
  }
  return rules_ != nullptr ? rules_->matchMarker(path) : nullptr;
}

bool SourceScan::run(ScanTotals& totals) {
  // Must be set before ScanAhead exists, since its rule callback reaches folderRule, which
  // compares with it.
  rootDevice_ = deviceOf(sys::folderIdentity(root_));
  std::string rootName = lastComponent(root_);
  if (rootName.empty()) rootName = "/";
  const int rootId = nextFolderId_++;
  ++totals.folders;
  sys::FileStatus status;
  const unsigned int code = sys::statusOf(root_, true, status);
  // A root that cannot be looked at still gets its row, with its plain name in place of the folder
  // facts. scanFolder turns the row to failed if the listing fails too.
  if (!addFolder(rootId, kRootParentId, rootName, "", code == 0 ? &status : nullptr, 0)) {
    return false;
  }
  ScanAhead ahead(
      root_,
      [this](const std::string& folderPath, const std::string& childRelative,
             const sys::FolderEntry& entry) { return ruleOf(folderPath, childRelative, entry); },
      [](const std::string& childRelative) { return descendsInto(childRelative); });
  // ahead lives only in this call, so ahead_ is valid just for the walk below and is cleared after
  // it.
  ahead_ = &ahead;
  scanFolder("", rootId, totals);
  ahead_ = nullptr;
  return !failed_;
}

const std::string* SourceScan::ruleOf(const std::string& folderPath,
                                      const std::string& childRelative,
                                      const sys::FolderEntry& entry) const {
  // The kind is not relied on when the entry carries an error: patterns then treat it as no
  // folder.
  const bool isFolder = entry.error == 0 && entry.status.kind == sys::Kind::kFolder;
  const std::string* rule =
      rules_ != nullptr ? rules_->matchPattern(childRelative, isFolder) : nullptr;
  // Patterns need only the path, so they come first and can spare the folder checks on disk.
  if (rule == nullptr && isFolder) rule = folderRule(underFolder(folderPath, entry.name));
  return rule;
}

bool SourceScan::descendsInto(const std::string& childRelative) {
  // ScanAhead and scanFolder both ask this, so they agree on which folders are entered. A path of
  // exactly kMaxStoredText units still fits.
  return wideLength(nodeOfRelativePath(childRelative)) <= kMaxStoredText;
}

bool SourceScan::write(const _tag_ZELK_FILE_INFO& info) {
  // The batch counts a row only after it was written. The answer stays false once any earlier
  // write has failed.
  if (!NS_ZELK_DB::setBakFileInfo(uid_.c_str(), version_, info) || !batch_->note()) {
    failed_ = true;
  }
  return !failed_;
}

bool SourceScan::addFolder(int id, int parent, const std::string& name,
                           const std::string& relative, const sys::FileStatus* status,
                           unsigned int code) {
  _tag_ZELK_FOLDER_INFO& info = *folder_;
  std::memset(static_cast<void*>(&info), 0, sizeof info);
  info.id = id;
  info.pid = parent;
  info.sDid = kSourceDriveId;
  info.tDid = kDestinationDriveId;
  // A folder needs nothing in the store: it is done once recorded.
  info.status = code == 0 ? ZELK_TASK_STATE_SUCCESS : ZELK_TASK_STATE_FAILED;
  info.code = static_cast<std::int32_t>(code);
  const std::string stored = encodeForStore(name);
  const std::string node = nodeOfRelativePath(relative);
  (void)copyToWide(info.sName, stored);
  (void)copyToWide(info.tName, status != nullptr ? folderMetaText(*status) : stored);
  // A path cut short would point to another place, so the folder is marked failed, unless the
  // caller gave a code of its own, which is kept.
  if (!copyToWide(info.sNode, node) && code == 0) {
    info.status = ZELK_TASK_STATE_FAILED;
    info.code = static_cast<std::int32_t>(kCodePathTooLong);
  }
  (void)copyToWide(info.tNode, node);
  if (!NS_ZELK_DB::setBakFolderInfo(uid_.c_str(), version_, info) || !batch_->note()) {
    failed_ = true;
  }
  return !failed_;
}

bool SourceScan::addFile(int parent, const std::string& name, const std::string& relative,
                         const sys::FileStatus& status, unsigned int failCode,
                         ScanTotals& totals) {
  // A file that the previous catalog holds unchanged gets no row: it is
  // counted, and nothing of a record is built for it.
  const bool rowless = previous_ != nullptr && !previous_->rowsForUnchanged();
  // oneName_ comes from the otherKindOf call for this same file, which must therefore run first.
  // After a listing error it may be left from another file, but failCode already rules that case
  // out. The empty texts stand for node and meta, which are not built here.
  if (failCode == 0 && rowless && oneName_ &&
      previous_->unchanged(relative, std::string(), status, std::string()) != nullptr) {
    ++totals.files;
    totals.bytes += status.size;
    ++totals.unchangedFiles;
    totals.unchangedBytes += status.size;
    return true;
  }
  _tag_ZELK_FILE_INFO& info = *record_;
  const std::string node = nodeOfRelativePath(relative);
  const std::string stored = encodeForStore(name);
  const int fileId = nextFileId_++;
  fillItemRecord(info, fileId, parent, ZELK_ITEM_TYPE_FILE, stored, node);
  // A file that failed in the listing counts with 0 bytes, as its size cannot be relied on.
  const std::int64_t size = failCode == 0 ? status.size : 0;
  info.size = size;
  info.time = timeMsOf(status);
  const std::string meta = fileMetaText(status);
  if (failCode == 0) (void)copyToWide(info.tName, meta);
  // Comes after the size is taken: a file whose path is too long keeps its size in the row and the
  // totals, but gets no chunk rows and no read.
  if (failCode == 0 && wideLength(node) > kMaxStoredText) failCode = kCodePathTooLong;
  if (failCode != 0) {
    info.status = ZELK_TASK_STATE_FAILED;
    info.code = static_cast<std::int32_t>(failCode);
    ++totals.failedItems;
  }
  ++totals.files;
  totals.bytes += size;

  // Rows of a store without catalogs repeat an unchanged file.
  const PreviousFile* before = nullptr;
  if (failCode == 0 && previous_ != nullptr && !rowless) {
    before = previous_->unchanged(relative, node, status, meta);
  }
  if (before != nullptr) {
    ++totals.unchangedFiles;
    totals.unchangedBytes += size;
    // Nothing has to be read: the row takes over the checksum text and the object name from the
    // earlier version and is done.
    info.status = ZELK_TASK_STATE_SUCCESS;
    (void)copyToWide(info.md5, before->md5);
    (void)copyToWide(info.tNode, before->object);
  }
  if (!write(info)) return false;
  // A file to read goes to the readers with the ids of its chunk rows.
  FileJob job;
  // Without hand_ the row simply stays waiting.
  const bool toRead = failCode == 0 && before == nullptr && hand_ != nullptr;
  if (toRead) {
    job.id = fileId;
    job.pid = parent;
    job.storedName = stored;
    job.node = node;
    job.source = underFolder(root_, relative);
  }
  // A file of at most kChunkSize bytes has no chunk rows, and its job goes out with an empty chunk
  // list.
  if (failCode != 0 || size <= kChunkSize) {
    if (toRead) (*hand_)(std::move(job));
    return true;
  }

  // Chunks follow their file, so every chunk of a waiting file has a higher
  // id than the file and is handled together with it.
  int index = 0;
  // A size of two and a half chunks gives offsets 0, 1 and 2 times kChunkSize, the names "x:0",
  // "x:1" and "x:2" for a file x, and a last row of half a chunk. Exactly two chunks give two
  // rows, with no empty third.
  for (std::int64_t offset = 0; offset < size; offset += kChunkSize, ++index) {
    // This overwrites the file's own row in the shared record, which is why that row had to be
    // written first.
    fillItemRecord(info, nextFileId_++, fileId, ZELK_ITEM_TYPE_CHUNK,
                   stored + ":" + std::to_string(index), node);
    info.size = std::min(kChunkSize, size - offset);
    info.bfid = index;
    info.time = timeMsOf(status);
    if (before != nullptr) {
      // The row as the version it comes from holds it: chunks cut by
      // content have their own sizes.
      const ChunkRef& chunk = before->chunks[static_cast<std::size_t>(index)];
      info.status = ZELK_TASK_STATE_SUCCESS;
      info.size = chunk.size;
      (void)copyToWide(info.tNode, chunk.name);
    }
    if (!write(info)) return false;
    if (toRead) job.chunks.push_back(ChunkRow{info.id, info.size});
  }
  // Handed over only once the last chunk row is written, so that a reader finds a row for each id
  // in the job.
  if (toRead) (*hand_)(std::move(job));
  return true;
}

// An empty answer means the item is handled as a file; any other text is the kind that addOther
// records. As a side effect it sets oneName_ for the addFile call that follows.
std::string SourceScan::otherKindOf(const std::string& path, const std::string& relative,
                                    const sys::FileStatus& status) {
  oneName_ = false;
  if (status.kind == sys::Kind::kLink) return "symlink";
  // A regular file the listing shows with one name is a plain file: no
  // second look at it by path.
  if (status.kind == sys::Kind::kRegular && status.linkCount == 1) {
    oneName_ = true;
    return "";
  }
  sys::ItemFacts facts;
  if (sys::itemFactsOf(path, facts) != 0) {
    // Gone or unreadable since the listing: a file row fails on reading.
    return status.kind == sys::Kind::kRegular ? std::string() : std::string("socket");
  }
  switch (facts.kind) {
    case sys::ItemKind::kRegular:
      // Of two names a and b for one inode, the first one met is stored as a file and the second
      // becomes a "hardlink". The count is read afresh, so a file whose other names have gone is a
      // plain one again.
      oneName_ = facts.linkCount <= 1;
      return hardLinks_.add(facts.device, facts.inode, facts.linkCount, relative).linksToEarlier
                 ? "hardlink"
                 : "";
    case sys::ItemKind::kSymlink:
      return "symlink";
    case sys::ItemKind::kFolder:  // replaced by a folder since the listing
    case sys::ItemKind::kMissing:
      return "";
    default:
      return itemKindName(facts.kind);
  }
}

bool SourceScan::addOther(int parent, const std::string& name, const std::string& relative,
                          const sys::FileStatus& status, const std::string& kind,
                          ScanTotals& totals) {
  _tag_ZELK_FILE_INFO& info = *record_;
  const std::string node = nodeOfRelativePath(relative);
  const std::string stored = encodeForStore(name);
  fillItemRecord(info, nextFileId_++, parent, ZELK_ITEM_TYPE_FILE, stored, node);
  info.time = timeMsOf(status);
  // There is no content to store, so the row is done at once. Its size stays 0, and the kind is
  // kept in the text of tName.
  info.status = ZELK_TASK_STATE_SUCCESS;
  (void)copyToWide(info.tName, otherMetaText(kind, status));
  if (wideLength(node) > kMaxStoredText) {
    info.status = ZELK_TASK_STATE_FAILED;
    info.code = static_cast<std::int32_t>(kCodePathTooLong);
    ++totals.failedItems;
  }
  ++totals.files;
  if (kind == "socket") {
    std::fprintf(stderr, "zelkdb: %s: a socket; recorded, and left out of a restore\n",
                 relative.c_str());
  }
  return write(info);
}

void SourceScan::scanFolder(const std::string& relative, int folderId, ScanTotals& totals) {
  const std::string path = underFolder(root_, relative);
  const FolderListing listing = ahead_->next(relative);
  // The folder's row was written as done before its listing was seen, so it is changed here. Only
  // this folder is lost: failed_ stays unset and the walk goes on with its siblings.
  if (unsigned int code = listing.code) {
    ++totals.failedItems;
    if (!NS_ZELK_DB::setBakFolderState(uid_.c_str(), version_, folderId, ZELK_TASK_STATE_FAILED,
                                       code) ||
        !batch_->note()) {
      failed_ = true;
    }
    return;
  }

  // Subfolders wait until the other entries are recorded, so the rows of one folder's files are
  // not broken up by those of deeper folders.
  std::vector<std::pair<std::string, int>> subfolders;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    // A stop request ends the scan; the next run records the tree anew.
    if (!failed_ && stopRequested()) failed_ = true;
    if (failed_) return;
    const sys::FolderEntry& entry = listing.entries[i];
    const std::string& name = entry.name;
    const std::string childRelative = relative.empty() ? name : relative + "/" + name;
    const sys::FileStatus& st = entry.status;
    // rules runs parallel to entries. An excluded item gets no row, only a count under its rule,
    // and an excluded folder never reaches subfolders, so nothing below it is visited.
    if (const std::string* rule = listing.rules[i]) {
      ++totals.excluded[*rule];
      continue;
    }
    // The kind is uncertain after an error, so the entry is recorded as a failed file whatever it
    // may be.
    if (entry.error != 0) {
      if (!addFile(folderId, name, childRelative, st, entry.error, totals)) return;
      continue;
    }
    if (st.kind == sys::Kind::kFolder) {
      const int id = nextFolderId_++;
      ++totals.folders;
      unsigned int code = 0;
      // Such a folder is recorded as failed and not entered, since the paths below it would be
      // longer still.
      if (!descendsInto(childRelative)) {
        code = kCodePathTooLong;
        ++totals.failedItems;
      }
      if (!addFolder(id, folderId, name, childRelative, &st, code)) return;
      if (code == 0) subfolders.emplace_back(childRelative, id);
      continue;
    }
    // Has to come right before addFile, which relies on the oneName_ it sets.
    const std::string kind = otherKindOf(underFolder(path, name), childRelative, st);
    if (!kind.empty()) {
      if (!addOther(folderId, name, childRelative, st, kind, totals)) return;
      continue;
    }
    const unsigned int failCode = 0;
    if (!addFile(folderId, name, childRelative, st, failCode, totals)) return;
  }
  for (const auto& [childRelative, id] : subfolders) {
    // A write that failed or a stop in one subfolder must also keep its siblings from being
    // scanned.
    if (failed_) return;
    scanFolder(childRelative, id, totals);
  }
}

}  // namespace zelkdb::cli
