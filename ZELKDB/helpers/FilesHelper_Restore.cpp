// The restore files table "file_0" and the record of the version that the
// last restore used (row -2 of the folders table of version 0).
#include <json/json.h>

#include <memory>

#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/FileTables/RestoreFilesTable.h"
#include "ZELKDB/common/JsonText.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"

namespace zelkdb {

namespace {

// Appends every row as a converted record and counts what it appended.
class AppendAll : public FilesTable::RowSink {
 public:
  explicit AppendAll(std::vector<_tag_ZELK_FILE_INFO>* out) : out_(out) {}
  void take(const StatementView& row) override {
    out_->emplace_back();
    FilesHelper::statementToFileInfo(row, &out_->back());
    ++appended_;
  }
  int appended() const { return appended_; }

 private:
  std::vector<_tag_ZELK_FILE_INFO>* out_;  // not owned
  int appended_ = 0;
};

// Stored statuses of the restore engine's batch.
constexpr int kStoredWaiting = 0;  // state 1
constexpr int kStoredRetry = 4;    // state 8

}  // namespace

bool FilesHelper::setRestoreFileInfo(const _tag_ZELK_FILE_INFO& info) {
  if (restore_ == nullptr) return false;
  const _tag_ZELK_DB_FILE_INFO row = fileInfoToRow(info);
  // An existing row is left as it is.
  if (restore_->fileExists(row.id)) return true;
  return restore_->addFile(row);
}

bool FilesHelper::updateRestoreFileInfo(const _tag_ZELK_FILE_INFO& info) {
  return restore_ != nullptr && restore_->updateFile(fileInfoToRow(info));
}

bool FilesHelper::setRestoreFileState(int id, int state, std::uint32_t code) {
  return restore_ != nullptr && restore_->setFileStatus(id, toStoredStatus(state), code);
}

bool FilesHelper::getRestoreFileInfo(int id, _tag_ZELK_FILE_INFO* info) {
  if (restore_ == nullptr || info == nullptr) return false;
  _tag_ZELK_DB_FILE_INFO row{};
  if (!restore_->getFileById(id, &row)) return false;
  rowToFileInfo(row, info);
  return true;
}

bool FilesHelper::countRestoreFiles(int* count) {
  return restore_ != nullptr && count != nullptr && restore_->countByType(0, {}, count);
}

bool FilesHelper::getRestoreFiles(int count, int startId, FileInfos* out) {
  if (restore_ == nullptr || out == nullptr) return false;
  AppendAll append(out);
  return restore_->listFiles(count, startId, append);
}

bool FilesHelper::countRestoreFilesByState(int state, int* count) {
  return restore_ != nullptr && count != nullptr &&
         restore_->countFilesByStatus(toStoredStatus(state), count);
}

bool FilesHelper::sumRestoreSizeByState(int state, std::int64_t* size) {
  return restore_ != nullptr && size != nullptr &&
         restore_->sumSizeByStatus(toStoredStatus(state), size);
}

bool FilesHelper::sumRestoreFileSize(std::int64_t* size) {
  return restore_ != nullptr && size != nullptr && restore_->sumFileSize(size);
}

bool FilesHelper::getRestoreFilesByState(int state, int count, int startId, FileInfos* out) {
  if (restore_ == nullptr || out == nullptr) return false;
  AppendAll append(out);
  return restore_->listByStatus(toStoredStatus(state), count, startId, append);
}

bool FilesHelper::getRestoreFileByTNode(const std::string& tNode, _tag_ZELK_FILE_INFO* info) {
  if (restore_ == nullptr || info == nullptr) return false;
  _tag_ZELK_DB_FILE_INFO row{};
  bool found = false;
  if (!restore_->getFileByTNode(tNode, &row, &found) || !found) return false;
  rowToFileInfo(row, info);
  return true;
}

bool FilesHelper::getRestoreFilesNeedTrans(int count, int startId, FileInfos* out) {
  if (restore_ == nullptr || out == nullptr) return false;
  AppendAll waiting(out);
  if (!restore_->listByStatus(kStoredWaiting, count, startId, waiting)) return false;
  // Only what this call appended counts against `count`: the caller's
  // vector may already hold records. A negative count is no limit for
  // either list.
  int remaining = -1;
  if (count >= 0) {
    remaining = count - waiting.appended();
    if (remaining < 1) return true;
  }
  AppendAll retry(out);
  return restore_->listByStatus(kStoredRetry, remaining, startId, retry);
}

// ---- restore version --------------------------------------------------------

bool FilesHelper::saveRestoreVersion(int version) {
  if (folders_ == nullptr) return false;
  FolderRow row;
  row.id = FoldersTable::kRestoreVersionRowId;
  row.pid = -1;
  row.status = -1;
  // Stored with every double quote written twice, as existing files hold
  // it; readers undo the doubling before parsing.
  row.msg = "{\"\"version\"\":" + std::to_string(version) + "}";
  return folders_->folderExists(row.id) ? folders_->updateFolderWithMsg(row)
                                        : folders_->addFolder(row);
}

FilesHelper::RestoreVersionResult FilesHelper::parseRestoreVersion(const std::string& text,
                                                                   int* version) {
  if (text.empty()) return RestoreVersionResult::kNothingRecorded;
  const std::string json = replaceAll(text, "\"\"", "\"");
  Json::Value root;
  if (!parseJsonText(json, &root)) return RestoreVersionResult::kNotJson;
  // Anything but an object (an array, a number, a text) is a malformed
  // record: reading a member of it would throw.
  if (!root.isObject()) return RestoreVersionResult::kNotJson;
  const Json::Value& value = root["version"];
  if (value.isNull() || !value.isInt()) return RestoreVersionResult::kNoVersion;
  if (version != nullptr) *version = value.asInt();
  return RestoreVersionResult::kOk;
}

FilesHelper::RestoreVersionResult FilesHelper::readRestoreVersion(int* version) {
  std::string text;
  if (folders_ == nullptr || !folders_->getRestoreVersionText(&text)) {
    ZELK_LOG_ERROR("[FILES_HELPER] get restore msg failed!");
    return RestoreVersionResult::kReadFailed;
  }
  const RestoreVersionResult result = parseRestoreVersion(text, version);
  if (result == RestoreVersionResult::kNotJson) {
    ZELK_LOG_ERROR("[FILES_HELPER] restore msg is empty!");
  } else if (result == RestoreVersionResult::kNoVersion) {
    ZELK_LOG_ERROR("[FILES_HELPER] restore version is empty!");
  }
  return result;
}

}  // namespace zelkdb
