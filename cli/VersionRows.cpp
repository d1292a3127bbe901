/*
 * Pages through the database rows of a backup version and builds counts, item kinds, destinations
 * and an in-memory index of reusable files from them. forEachRow and forEachFolder drive the
 * reading: they fetch a page, hand its records to a callback and move the start id past what was
 * seen. PreviousVersion::load fills files_ through forEachRow, then checks the chunks of large
 * files before they may be reused. Run load first, then dropIf for files whose objects are lost,
 * and then query with find or unchanged, which return pointers into files_.
 */
#include "VersionRows.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "CliContext.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "SystemCalls.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

// A row record is about 28 KB (its texts are fixed arrays): a page of 32
// holds 900 KB, which stays in the core's cache while it is filled and
// read; a larger page is written out to memory and read back in.
constexpr int kPage = 32;

}  // namespace

// The row passed to visit lives in a buffer that is refilled for the next page, so visit must copy
// what it wants to keep. A stop asked for by visit still returns true; false means that a page
// could not be read.
bool forEachRow(const std::wstring& uid, int version,
                const std::function<bool(const _tag_ZELK_FILE_INFO&)>& visit) {
  std::vector<_tag_ZELK_FILE_INFO> page;
  page.reserve(kPage);
  for (int start = 0;;) {
    page.clear();
    if (!NS_ZELK_DB::getBakFiles(uid.c_str(), version, kPage, start, page)) return false;
    if (page.empty()) return true;
    for (const auto& row : page) {
      // The next page starts after the highest id seen: ids 5, 9, 7 give start 10. Without this
      // step the same page would be fetched again.
      start = std::max(start, row.id + 1);
      if (!visit(row)) return true;
    }
    // A short page is the last one, which saves a query that would return nothing.
    if (static_cast<int>(page.size()) < kPage) return true;
  }
}

bool forEachFolder(const std::wstring& uid, int version,
                   const std::function<bool(const _tag_ZELK_FOLDER_INFO&)>& visit) {
  std::vector<_tag_ZELK_FOLDER_INFO> page;
  for (int start = 0;;) {
    page.clear();
    if (!NS_ZELK_DB::getBakFolders(uid.c_str(), version, 200, start, page)) return false;
    // Here the end is an empty page, so a short page is still followed by one more query.
    if (page.empty()) return true;
    for (const auto& folder : page) {
      start = std::max(start, folder.id + 1);
      if (!visit(folder)) return true;
    }
  }
}

VersionCounts versionCounts(const std::wstring& uidText, int version) {
  VersionCounts c;
  const wchar_t* uid = uidText.c_str();
  (void)NS_ZELK_DB::getBakFilesNumByType(uid, version, ZELK_ITEM_TYPE_FILE, c.files, "");
  (void)NS_ZELK_DB::getBakFilesSize(uid, version, c.bytes);
  (void)NS_ZELK_DB::getBakFilesNumByState(uid, version, ZELK_TASK_STATE_SUCCESS, c.done);
  (void)NS_ZELK_DB::getBakFilesSizeByState(uid, version, ZELK_TASK_STATE_SUCCESS, c.doneBytes);
  (void)NS_ZELK_DB::getBakFilesNumByState(uid, version, ZELK_TASK_STATE_FAILED, c.failed);
  (void)forEachFolder(uidText, version, [&c](const _tag_ZELK_FOLDER_INFO& f) {
    if (f.code != 0) ++c.failedFolders;
    return true;
  });
  return c;
}

bool resolveVersion(const std::wstring& uid, const std::string& taskName, int& version) {
  // A negative version asks for the last successful one, which is written back through the
  // reference; zero and above must be in the task's version set.
  if (version < 0) {
    if (!NS_ZELK_DB::getBakLastSuccVersion(uid.c_str(), version) || version <= 0) {
      std::fprintf(stderr, "zelkdb: task %s has no finished version\n", taskName.c_str());
      return false;
    }
    return true;
  }
  std::set<int> versions;
  if (!NS_ZELK_DB::getBakVersions(uid.c_str(), versions) || versions.count(version) == 0) {
    std::fprintf(stderr, "zelkdb: task %s has no version %d\n", taskName.c_str(), version);
    return false;
  }
  return true;
}

std::string rowKindName(const _tag_ZELK_FILE_INFO& row) {
  switch (row.type) {
    case ZELK_ITEM_TYPE_CHUNK: return "chunk";
    case ZELK_ITEM_TYPE_FOLDER: return "folder";
    case ZELK_ITEM_TYPE_FILE: break;
    default: return "other";
  }
  // File rows alone get here; links, pipes and devices share that row type and are told apart by
  // their metadata text.
  const ItemMeta meta = parseItemMeta(toUtf8(row.tName));
  if (!hasNoContent(meta)) return "file";
  if (meta.kind == "symlink") return "symlink";
  if (meta.kind == "hardlink") return "hardlink";
  if (meta.kind == "fifo") return "fifo";
  if (meta.kind == "socket") return "socket";
  if (meta.kind == "chardev") return "char device";
  if (meta.kind == "blockdev") return "block device";
  return meta.kind;
}

bool isChangedWhileRead(const _tag_ZELK_FILE_INFO& row) {
  return row.type == ZELK_ITEM_TYPE_FILE && row.status == ZELK_TASK_STATE_SUCCESS &&
         static_cast<unsigned int>(row.code) == kCodeChanged;
}

std::string recordedDestination(const std::wstring& uid, int version,
                                const _tag_ZELK_TASK_BASE_INFO& task) {
  _tag_ZELK_DRIVE_ITEM drive{};
  if (NS_ZELK_DB::getTaskCloudInfoById(uid.c_str(), version, kDestinationDriveId, drive) &&
      !drive.node.empty()) {
    return drive.node;
  }
  return toUtf8(task.taskPathFromCloud);
}

bool sameFolder(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string ia = sys::folderIdentity(a);
  // An empty identity matches nothing, so two folders that cannot be identified do not count as
  // the same.
  return !ia.empty() && ia == sys::folderIdentity(b);
}

bool PreviousVersion::load(const std::wstring& uid, int version) {
  files_.clear();
  // Chunks follow their file; a file is kept once its chunks are complete.
  std::map<int, std::string> nodeOfId;
  std::map<int, std::map<int, ChunkRef>> chunksOf;
  const bool ok = forEachRow(uid, version, [&](const _tag_ZELK_FILE_INFO& row) {
    if (row.status != ZELK_TASK_STATE_SUCCESS) return true;
    const std::string object = toUtf8(row.tNode);
    if (row.type == ZELK_ITEM_TYPE_FILE) {
      // A file marked when it was stored is read again.
      if (!isObjectName(object) || row.code != 0) return true;
      const std::string node = toUtf8(row.sNode);
      PreviousFile file;
      file.size = row.size;
      file.timeMs = row.time;
      file.meta = toUtf8(row.tName);
      file.md5 = toUtf8(row.md5);
      file.object = object;
      // A file of exactly kChunkSize needs no chunk check; above that, the row id is kept because
      // chunk rows name their file by it in pid.
      if (row.size > kChunkSize) nodeOfId[row.id] = node;
      files_[node] = std::move(file);
    } else if (row.type == ZELK_ITEM_TYPE_CHUNK && isObjectName(object)) {
      chunksOf[row.pid][row.bfid] = ChunkRef{object, row.size};
    }
    return true;
  });
  // After a failed read files_ keeps what was gathered so far, with large files still lacking
  // their chunks.
  if (!ok) return false;
  for (const auto& [id, node] : nodeOfId) {
    auto it = files_.find(node);
    if (it == files_.end()) continue;
    PreviousFile& file = it->second;
    // Division rounded up: with a chunk size of 4, a file of 10 bytes gives (10 + 3) / 4 = 3
    // chunks.
    const std::int64_t expected = (file.size + kChunkSize - 1) / kChunkSize;
    const auto& chunks = chunksOf[id];
    std::int64_t total = 0;
    int index = 0;
    bool complete = static_cast<std::int64_t>(chunks.size()) == expected;
    for (const auto& [bfid, chunk] : chunks) {
      // The map iterates by bfid, which must run 0, 1, 2 without gaps: keys 0 and 2 have the right
      // count for two chunks but fail at index 1.
      if (bfid != index++) complete = false;
      total += chunk.size;
      file.chunks.push_back(chunk);
    }
    // A file whose chunks do not add up is read again rather than trusted.
    if (!complete || total != file.size) files_.erase(it);
  }
  return true;
}

const PreviousFile* PreviousVersion::find(const std::string& node) const {
  auto it = files_.find(node);
  return it == files_.end() ? nullptr : &it->second;
}

// Does not look into the store, so files with lost objects must have been removed by dropIf
// before. The pointer stays valid until its entry is erased or load runs again.
const PreviousFile* PreviousVersion::unchanged(const std::string& /*relative*/,
                                               const std::string& node,
                                               const sys::FileStatus& status,
                                               const std::string& meta) {
  const PreviousFile* before = find(node);
  std::int64_t timeMs = status.mtimeNs / 1000000;
  // Division truncates toward zero, so times before 1970 need a step down: -1500000 ns gives -1,
  // then -2 ms, while -2000000 ns stays at -2.
  if (status.mtimeNs < 0 && status.mtimeNs % 1000000 != 0) --timeMs;
  if (before == nullptr || before->size != status.size || before->timeMs != timeMs ||
      !sameFileMeta(before->meta, meta)) {
    return nullptr;
  }
  return before;
}

// Pointers obtained earlier to the erased entries become invalid.
void PreviousVersion::dropIf(const std::function<bool(const PreviousFile&)>& lost) {
  std::erase_if(files_, [&lost](const auto& entry) { return lost(entry.second); });
}

}  // namespace zelkdb::cli
