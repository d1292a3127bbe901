// Error lists, the error flag and the state corrections of a sync version.
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"

namespace zelkdb {

namespace {
constexpr std::uint32_t kCodeNoUnfinishedResult = 52580434;  // 0x03225052
}  // namespace

bool FilesHelper_Sync::listUnfinishedFiles(ErrorInfos* out) {
  if (files_ == nullptr || out == nullptr) return false;
  std::vector<FilesTable_Sync::UnfinishedRow> rows;
  if (!files_->listUnfinishedFiles(&rows)) return false;
  out->reserve(out->size() + rows.size());
  for (FilesTable_Sync::UnfinishedRow& row : rows) {
    _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info = out->emplace_back();
    info.tNode = std::move(row.tNode);
    info.id = row.id;
    info.status = row.status;
    info.msg = std::move(row.msg);
    info.itemfullpath = std::move(row.sName);
    info.errorcode = row.code;
  }
  return true;
}

bool FilesHelper_Sync::resolveFilePaths(ErrorInfos* out, std::size_t first) {
  if (out == nullptr) return false;
  for (std::size_t i = first; i < out->size(); ++i) {
    _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info = (*out)[i];
    info.topName.clear();
    std::string path;
    // A path that cannot be built leaves the record its own name: the other
    // errors of the list still reach the user.
    if (!fileFullPathById(info.id, path)) {
      ZELK_LOG_ERROR("[FILES_HELPER] path of error item %d cannot be built, its name is kept",
                     info.id);
      continue;
    }
    info.itemfullpath = std::move(path);
  }
  return true;
}

std::uint32_t FilesHelper_Sync::hasUnfinishedFile(bool* has) {
  if (files_ == nullptr) return kCodeNoUnfinishedResult;
  return files_->hasUnfinishedFile(has);
}

// Items left in flight go back to waiting, which the next batch hands out;
// done, final and retry items keep their status, so the next run neither
// repeats finished work nor skips what was under way.
bool FilesHelper_Sync::correctFilesState() {
  return files_ != nullptr && files_->moveInFlightToWaiting();
}

bool FilesHelper_Sync::markCancelled(int state, std::uint32_t code) {
  return files_ != nullptr && files_->markUnstarted(toSyncStoredStatus(state), code);
}

bool FilesHelper_Sync::moveFoldersState(int from, int to) {
  return folders_ != nullptr &&
         folders_->moveFoldersStatus(toSyncStoredStatus(from), toSyncStoredStatus(to));
}

}  // namespace zelkdb
