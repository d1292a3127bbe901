// Error lists with their paths, the error flag and message of a version, and
// the corrections of item states after a crash or a cancel.
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/FolderPathCache.h"

namespace zelkdb {

namespace {

// Walks every record from `first` on with `walk(cache, record, path, top)`,
// both outputs starting empty. A record whose walk fails (a folder row
// missing from its chain, a cycle, a failed read) keeps its own name as its
// path and an empty topName, so that one broken chain does not hide the
// other errors from the user.
template <class Walk>
bool resolvePaths(FoldersTable* folders, FilesHelper::ErrorInfos* out, std::size_t first,
                  Walk&& walk) {
  if (out == nullptr || folders == nullptr) return false;
  FolderPathCache cache(folders);
  for (std::size_t i = first; i < out->size(); ++i) {
    _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info = (*out)[i];
    std::string path;
    std::string top;
    if (!walk(cache, info, &path, &top)) {
      ZELK_LOG_ERROR("[FILES_HELPER] path of error item %d cannot be built, its name is kept",
                     info.id);
      info.topName.clear();
      continue;
    }
    info.topName = std::move(top);
    info.itemfullpath = std::move(path);
  }
  return true;
}

}  // namespace

bool FilesHelper::listUnfinishedFiles(ErrorInfos* out) {
  return files_ != nullptr && files_->listUnfinishedFiles(out);
}

bool FilesHelper::listFolderErrors(ErrorInfos* out) {
  if (folders_ == nullptr || out == nullptr) return false;
  std::vector<FoldersTable::ErrorRow> rows;
  if (!folders_->listFolderErrors(&rows)) return false;
  out->reserve(out->size() + rows.size());
  for (FoldersTable::ErrorRow& row : rows) {
    _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info = out->emplace_back();
    info.tNode = std::move(row.tNode);
    info.id = row.id;
    info.status = 0;
    info.msg = std::move(row.msg);
    info.itemfullpath = std::move(row.sName);
    info.errorcode = row.code;
  }
  return true;
}

bool FilesHelper::resolveFilePaths(ErrorInfos* out, std::size_t first) {
  if (files_ == nullptr) return false;
  return resolvePaths(folders_, out, first,
                      [this](FolderPathCache& cache, const _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info,
                             std::string* path, std::string* top) {
                        return cache.filePath(files_, info.id, path, top);
                      });
}

bool FilesHelper::resolveFolderPaths(ErrorInfos* out, std::size_t first) {
  return resolvePaths(folders_, out, first,
                      [](FolderPathCache& cache, const _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info,
                         std::string* path, std::string* top) {
                        return cache.folderPath(info.id, path, top);
                      });
}

std::uint32_t FilesHelper::hasUnfinishedFile(bool* has) {
  if (files_ == nullptr) return FilesTable::kCodeNoUnfinishedResult;
  return files_->hasUnfinishedFile(has);
}

bool FilesHelper::getMsgByCode(int code, bool versionZero, std::string* msg) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  return files_->getMsgByCode(code, msg) && folders_->getMsgByCode(code, versionZero, msg);
}

bool FilesHelper::correctFilesState() {
  return files_ != nullptr && files_->correctAfterCrash();
}

// A restore item left in flight goes back to waiting, which the restore batch
// hands out first; done, final and retry items keep their status, so a
// resumed restore neither repeats nor skips work.
bool FilesHelper::correctRestoreFilesState() {
  return restore_ != nullptr && restore_->moveInFlightToWaiting();
}

bool FilesHelper::markCancelled(int state, std::uint32_t code) {
  return files_ != nullptr && files_->markUnstarted(toStoredStatus(state), code);
}

}  // namespace zelkdb
