#include "SourceScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "CliContext.h"
#include "ItemPaths.h"
#include "TaskBatch.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::int64_t mtimeMsOf(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::string lastComponent(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void fillItemRecord(_tag_ZELK_FILE_INFO& info, int id, int parent, ZELK_ITEM_TYPE type,
                    const std::string& storedName, const std::string& node) {
  info.id = id;
  info.pid = parent;
  info.sDid = kSourceDriveId;
  info.tDid = kDestinationDriveId;
  info.type = type;
  info.status = ZELK_TASK_STATE_WAITING;
  (void)copyToWide(info.sName2, storedName);
  (void)copyToWide(info.tName, storedName);
  (void)copyToWide(info.sNode, node);
}

SourceScan::SourceScan(std::wstring uid, int version, std::string root, TaskBatch* batch)
    : uid_(std::move(uid)), version_(version), root_(std::move(root)), batch_(batch) {}

bool SourceScan::run(ScanTotals& totals) {
  std::string rootName = lastComponent(root_);
  if (rootName.empty()) rootName = "/";
  const int rootId = nextFolderId_++;
  ++totals.folders;
  if (!addFolder(rootId, kRootParentId, rootName, "", ZELK_TASK_STATE_WAITING, 0)) {
    totals.writeFailed = true;
    return false;
  }
  scanFolder("", rootId, totals);
  totals.writeFailed = failed_;
  return !failed_;
}

bool SourceScan::write(const _tag_ZELK_FILE_INFO& info) {
  if (!NS_ZELK_DB::setBakFileInfo(uid_.c_str(), version_, info) || !batch_->note()) {
    failed_ = true;
  }
  return !failed_;
}

bool SourceScan::addFolder(int id, int parent, const std::string& name,
                           const std::string& relative, ZELK_TASK_STATE state,
                           unsigned int code) {
  auto info = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  *info = {};
  info->id = id;
  info->pid = parent;
  info->sDid = kSourceDriveId;
  info->tDid = kDestinationDriveId;
  info->status = state;
  info->code = static_cast<std::int32_t>(code);
  const std::string stored = encodeForStore(name);
  const std::string node = nodeOfRelativePath(relative);
  (void)copyToWide(info->sName, stored);
  (void)copyToWide(info->tName, stored);
  if (!copyToWide(info->sNode, node) && code == 0) {
    info->status = ZELK_TASK_STATE_FAILED;
    info->code = static_cast<std::int32_t>(kCodePathTooLong);
  }
  (void)copyToWide(info->tNode, node);
  if (!NS_ZELK_DB::setBakFolderInfo(uid_.c_str(), version_, *info) || !batch_->note()) {
    failed_ = true;
  }
  return !failed_;
}

bool SourceScan::addFile(int parent, const std::string& name, const std::string& relative,
                         std::int64_t size, std::int64_t mtimeMs, unsigned int failCode,
                         ScanTotals& totals) {
  auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
  *info = {};
  const std::string node = nodeOfRelativePath(relative);
  const int fileId = nextFileId_++;
  fillItemRecord(*info, fileId, parent, ZELK_ITEM_TYPE_FILE, encodeForStore(name), node);
  info->size = size;
  info->time = mtimeMs;
  if (failCode == 0 && wideLength(node) > kMaxStoredText) failCode = kCodePathTooLong;
  if (failCode != 0) {
    info->status = ZELK_TASK_STATE_FAILED;
    info->code = static_cast<std::int32_t>(failCode);
    ++totals.failedItems;
  }
  ++totals.files;
  totals.bytes += size;
  if (!write(*info)) return false;
  if (failCode != 0 || size <= kChunkSize) return true;

  // Chunks follow their file, so every chunk of a waiting file has a higher
  // id than the file and is handled together with it.
  const std::string fileName = encodeForStore(name);
  int index = 0;
  for (std::int64_t offset = 0; offset < size; offset += kChunkSize, ++index) {
    auto chunk = std::make_unique<_tag_ZELK_FILE_INFO>();
    *chunk = {};
    fillItemRecord(*chunk, nextFileId_++, fileId, ZELK_ITEM_TYPE_CHUNK,
                   fileName + ":" + std::to_string(index), node);
    chunk->size = std::min(kChunkSize, size - offset);
    chunk->bfid = index;
    chunk->time = mtimeMs;
    if (!write(*chunk)) return false;
  }
  return true;
}

void SourceScan::scanFolder(const std::string& relative, int folderId, ScanTotals& totals) {
  const std::string path = underFolder(root_, relative);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    const unsigned int code = static_cast<unsigned int>(errno);
    ++totals.failedItems;
    (void)NS_ZELK_DB::setBakFolderState(uid_.c_str(), version_, folderId,
                                        ZELK_TASK_STATE_FAILED, code);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  std::vector<std::pair<std::string, int>> subfolders;
  for (const std::string& name : names) {
    if (failed_) return;
    const std::string childRelative = relative.empty() ? name : relative + "/" + name;
    struct stat st{};
    if (::fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      (void)addFile(folderId, name, childRelative, 0, 0, static_cast<unsigned int>(errno),
                    totals);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int id = nextFolderId_++;
      ++totals.folders;
      unsigned int code = 0;
      if (wideLength(nodeOfRelativePath(childRelative)) > kMaxStoredText) {
        code = kCodePathTooLong;
        ++totals.failedItems;
      }
      if (!addFolder(id, folderId, name, childRelative,
                     code == 0 ? ZELK_TASK_STATE_WAITING : ZELK_TASK_STATE_FAILED, code)) {
        return;
      }
      if (code == 0) subfolders.emplace_back(childRelative, id);
      continue;
    }
    unsigned int failCode = 0;
    if (S_ISLNK(st.st_mode)) {
      // A link to a file is backed up as the file it names; a dangling link
      // has no content and fails like an unreadable file.
      struct stat target{};
      if (::fstatat(dirfd(dir.get()), name.c_str(), &target, 0) != 0) {
        failCode = static_cast<unsigned int>(errno);
      } else if (S_ISDIR(target.st_mode)) {
        failCode = kCodeFolderLink;
      } else if (!S_ISREG(target.st_mode)) {
        failCode = kCodeNotRegular;
      } else {
        st = target;
      }
    } else if (!S_ISREG(st.st_mode)) {
      failCode = kCodeNotRegular;
    }
    const std::int64_t size = failCode == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    if (!addFile(folderId, name, childRelative, size, mtimeMsOf(st), failCode, totals)) return;
  }
  // Close this folder before descending, so a deep tree holds one handle.
  dir.reset();
  for (const auto& [childRelative, id] : subfolders) {
    if (failed_) return;
    scanFolder(childRelative, id, totals);
  }
}

}  // namespace zelkdb::cli
