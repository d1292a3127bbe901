// The restore files of a sync task, and the last restored version, which is
// kept as the message of a reserved row of the folders table.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
#include "ZELKDB/common/JsonText.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/SyncFileSinks.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"

namespace zelkdb {

namespace {

using sync_sinks::intoFiles;
using sync_sinks::readFiles;

constexpr int kRestoreVersionRowId = -2;

// Codes of the restore-version reader.
constexpr std::uint32_t kRestoreMsgQueryFailed = 402542719;   // 0x17FE507F
constexpr std::uint32_t kRestoreMsgUnparsable = 403591295;    // 0x180E507F
constexpr std::uint32_t kRestoreVersionMissing = 404377727;   // 0x181A507F

}  // namespace

bool FilesHelper_Sync::setRestoreFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  if (restore_ == nullptr) return false;
  const SyncFileRow row = toFileRow(info);
  return restore_->fileExists(row.id) || restore_->addFile(row);
}

bool FilesHelper_Sync::updateRestoreFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  return restore_ != nullptr && restore_->updateFile(toFileRow(info));
}

bool FilesHelper_Sync::setRestoreFileState(int id, int state, int code) {
  return restore_ != nullptr && restore_->setFileStatus(id, toSyncStoredStatus(state), code);
}

bool FilesHelper_Sync::restoreFiles(int count, int startId, SyncFileList& out) {
  return readFiles(restore_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listFiles(count, startId, rows);
  });
}

bool FilesHelper_Sync::restoreFileByTNode(const std::string& tNode,
                                          _tag_ZELK_FILE_INFO_Sync& info) {
  SyncFileRow row;
  if (restore_ == nullptr || !restore_->getFileByTNode(tNode, &row)) return false;
  info = toFileInfo(row);
  return true;
}

bool FilesHelper_Sync::restoreFilesNeedTrans(int count, int startId, SyncFileList& out) {
  if (restore_ == nullptr) return false;
  const std::size_t before = out.size();
  if (!restore_->listByStatus(toSyncStoredStatus(1), count, startId, intoFiles(out))) {
    return false;
  }
  // Only what this call appended counts against `count`: the caller's
  // vector may already hold records. A negative count is no limit for
  // either list.
  long long remaining = -1;
  if (count >= 0) {
    remaining = static_cast<long long>(count) - static_cast<long long>(out.size() - before);
    if (remaining < 1) return true;
  }
  return restore_->listByStatus(toSyncStoredStatus(8), static_cast<int>(remaining), startId,
                                intoFiles(out));
}

bool FilesHelper_Sync::restoreFilesByState(int state, int count, int startId,
                                           SyncFileList& out) {
  return readFiles(restore_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listByStatus(toSyncStoredStatus(state), count, startId, rows);
  });
}

bool FilesHelper_Sync::restoreFilesNum(int& count) {
  return restore_ != nullptr && restore_->countByType(0, std::string(), &count);
}

bool FilesHelper_Sync::restoreFilesNumByState(int state, int& count) {
  return restore_ != nullptr && restore_->countFilesByStatus(toSyncStoredStatus(state), &count);
}

bool FilesHelper_Sync::restoreFilesSize(std::int64_t& size) {
  return restore_ != nullptr && restore_->sumFileSize(&size);
}

bool FilesHelper_Sync::restoreFilesSizeByState(int state, std::int64_t& size) {
  return restore_ != nullptr && restore_->sumSizeByStatus(toSyncStoredStatus(state), &size);
}

bool FilesHelper_Sync::restoreSuccessSize(std::int64_t& size) {
  return restore_ != nullptr && restore_->sumRestoreSuccessSize(&size);
}

bool FilesHelper_Sync::saveRestoreVersion(int version) {
  if (folders_ == nullptr) return false;
  SyncFolderRow row;
  row.id = kRestoreVersionRowId;
  row.pid = -1;
  row.status = -1;
  // Written with doubled quotes, the form the progress writers use.
  row.msg = "{\"\"version\"\":" + std::to_string(version) + "}";
  return folders_->folderExists(row.id) ? folders_->updateFolderWithMsg(row)
                                        : folders_->addFolder(row);
}

std::uint32_t FilesHelper_Sync::lastRestoreVersion(int& version) {
  if (folders_ == nullptr) return 0;
  std::string text;
  if (!folders_->getMsgById(kRestoreVersionRowId, &text)) {
    version = -1;
    ZELK_LOG_ERROR("[FILES_HELPER] get restore msg failed!");
    return kRestoreMsgQueryFailed;
  }
  if (text.empty()) return 0;
  text = replaceAll(std::move(text), "\"\"", "\"");
  Json::Value root;
  if (!parseJsonText(text, &root)) {
    version = -1;
    ZELK_LOG_ERROR("[FILES_HELPER] restore msg is empty!");
    return kRestoreMsgUnparsable;
  }
  // Only an object member convertible to an int is a version; anything
  // else would make the JSON library throw.
  const Json::Value* member = root.isObject() ? root.find("version", "version" + 7) : nullptr;
  if (member == nullptr || member->isNull() || !member->isConvertibleTo(Json::intValue)) {
    version = -1;
    ZELK_LOG_ERROR("[FILES_HELPER] restore version is empty!");
    return kRestoreVersionMissing;
  }
  version = member->asInt();
  return 0;
}

}  // namespace zelkdb
