#include "ZELKDB/helpers/TaskInfoHelper.h"

#include <json/json.h>

#include <map>
#include <memory>
#include <utility>

#include "ZELKDB/TaskDB/DriveTable.h"
#include "ZELKDB/TaskDB/ErrorItemsTable.h"
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/VersionTable.h"
#include "ZELKDB/common/JsonText.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

// Wide text of the task-info record: dids and names hold at most 259
// characters, nodes 766.
constexpr std::size_t kDidUnits = 260;
constexpr std::size_t kNodeUnits = 767;
// Stored file status of a file transferred successfully (state 7).
constexpr int kStoredSuccess = 2;

// This message and the next are logged for whatever parseProgress rejects, so they also appear for
// malformed or nested JSON, not just for an empty value.
constexpr const char* kSizeFailedMessage =
    "[TASK_INFO_HELPER] getBakTaskSizeInCloud failed, value is empty!";
constexpr const char* kErrorCodeFailedMessage =
    "[TASK_INFO_HELPER] getBakVersionErrorCode failed, value is empty!";

// Parses a progress record. False for anything that is not a JSON object
// whose members are plain values: an object or array inside would make the
// member readers below meaningless, so such a record counts as unreadable.
bool parseProgress(const std::string& text, Json::Value& root) {
  if (text.empty()) return false;
  // The object check has to come before getMemberNames, which JsonCpp allows only on an object or
  // null.
  if (!parseJsonText(text, &root) || !root.isObject()) return false;
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& member = root[name];
    if (member.isObject() || member.isArray()) return false;
  }
  return true;
}

// The member as text, as JsonCpp converts plain values; "" when absent.
std::string memberText(const Json::Value& root, const char* name) {
  // On a const value, operator[] returns a null value for an absent member instead of inserting
  // one, so an absent member and an explicit null both read as "".
  const Json::Value& member = root[name];
  if (member.isNull()) return {};
  try {
    return member.asString();
  } catch (const std::exception&) {
    return {};
  }
}

// Going through text lets a number and a quoted number read alike: 5 and "5" both give 5. An
// absent, null or empty member gives 0.
void readInt64Member(const Json::Value& root, const char* name, std::int64_t& out) {
  std::string text = memberText(root, name);
  if (text.empty()) {
    out = 0;
    return;
  }
  // Not decimal text: the output stays as it was.
  (void)textToInt64(text, &out);
}

// Returns the object without its closing brace so that callers can append members:
// writeProgressRecord adds just the brace, updateVersionErrorCode adds errCode first. The casts
// are needed because %lld expects long long, while int64_t is long on 64-bit Linux.
std::string formatProgress(const ProgressRecord& p) {
  return formatText(
      "{\"size\":%lld,\"count\":%lld,\"totalfile\":%lld,\"totalsize\":%lld,"
      "\"bIsExistErrorList\":%d",
      static_cast<long long>(p.size), static_cast<long long>(p.count),
      static_cast<long long>(p.totalfile), static_cast<long long>(p.totalsize),
      p.bIsExistErrorList ? 1 : 0);
}

}  // namespace

// Returns false, with `progress` untouched, only for a null pointer or a text that parseProgress
// rejects. After that the result is true even if a member is not numeric; such a member keeps the
// value the caller passed in.
bool readProgressRecord(const std::string& text, ProgressRecord* progress) {
  Json::Value root;
  if (progress == nullptr || !parseProgress(text, root)) return false;
  readInt64Member(root, "size", progress->size);
  readInt64Member(root, "count", progress->count);
  readInt64Member(root, "totalfile", progress->totalfile);
  readInt64Member(root, "totalsize", progress->totalsize);
  std::string flag = memberText(root, "bIsExistErrorList");
  if (flag.empty()) {
    progress->bIsExistErrorList = false;
  } else {
    (void)textToBool(flag, &progress->bIsExistErrorList);
  }
  return true;
}

// Size 10, count 2, totalfile 3, totalsize 15 and no error list give
// {"size":10,"count":2,"totalfile":3,"totalsize":15,"bIsExistErrorList":0}.
std::string writeProgressRecord(const ProgressRecord& progress) {
  return formatProgress(progress) + "}";
}

namespace {

// ["text"]: the text placed between brackets and quotes as it is.
std::string oneStringArray(const std::string& text) { return "[\"" + text + "\"]"; }

// The set supplies the pieces sorted and without duplicates, so the same dids give the same text
// whatever order they were added in. An empty piece sorts first and leaves no trace: "" and "a"
// give "a".
std::string joinWithComma(const std::set<std::string>& pieces) {
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined += ",";
    joined += piece;
  }
  return joined;
}

// Several source items on one drive collapse into one did, so the stored list counts drives rather
// than items.
template <class Info>
std::set<std::string> sourceDids(const Info& info) {
  std::set<std::string> dids;
  for (const _tag_ZELK_TASK_SRC_ITEM& item : info.sources) dids.insert(item.drive.did);
  return dids;
}

void copyDriveRow(const DriveRow& row, _tag_ZELK_DRIVE_ITEM& drive) {
  drive.id = row.id;
  drive.type = static_cast<XR_CLOUD_TYPE>(row.type);
  drive.did = row.did;
  drive.node = row.node;
}

}  // namespace

// Duplicates collapse. A trailing comma adds no empty piece, but a leading or doubled one does:
// "a," gives {"a"}, while "a,,b" gives {"", "a", "b"}.
std::set<std::string> splitToSet(const std::string& text) {
  std::set<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      pieces.insert(text.substr(start));
      break;
    }
    pieces.insert(text.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

TaskInfoHelper::TaskInfoHelper(std::shared_ptr<DriveTable> drive, VersionTable* version)
    : driveShare_(std::move(drive)), drive_(driveShare_.get()), version_(version) {}

// ---- versions ---------------------------------------------------------------

bool TaskInfoHelper::getMaxVersion(int& version) {
  if (version_ == nullptr) return false;
  std::set<int> ids;
  if (!version_->getVersionIds(ids)) return false;
  // The set is ordered, so its last element is the largest id. An empty table gives 0 here,
  // whereas getLastVersion gives -1.
  version = ids.empty() ? 0 : *ids.rbegin();
  return true;
}

bool TaskInfoHelper::getNextVersion(int& version) {
  if (version_ == nullptr) return false;
  std::set<int> ids;
  if (!version_->getVersionIds(ids)) return false;
  // Only backup versions count: a table holding row 0 and recovery rows
  // (negative ids) must not hand out 0 or less, which would write a
  // recovery row.
  const int largest = ids.empty() ? 0 : *ids.rbegin();
  // Ids {-3, 0} give 1 and ids {-1, 4} give 5. The number is computed, not reserved: until a row
  // is added, another call returns the same one.
  version = (largest > 0 ? largest : 0) + 1;
  return true;
}

bool TaskInfoHelper::getLastVersion(int& version) {
  if (version_ == nullptr) return false;
  std::map<int, VersionRow> rows;
  if (!version_->getAllVersions(rows)) return false;
  version = rows.empty() ? -1 : rows.rbegin()->first;
  return true;
}

// Returns 0 on success and otherwise passes on the table's own code, with `version` unchanged. It
// takes the last id in the order the table lists them, so it relies on that order, while
// getLastVersion relies on the sorted map.
std::uint32_t TaskInfoHelper::getLastVersion2(int& version) {
  if (version_ == nullptr) return kCodeNoVersionIds;
  std::vector<int> ids;
  std::uint32_t code = version_->getVersionIdList(ids);
  if (code != 0) return code;
  version = ids.empty() ? -1 : ids.back();
  return 0;
}

// Walks from the highest id down and stops at the first row whose status is exactly one of the two
// texts, so a cancelled version counts as well as a successful one. When no row qualifies the call
// still returns true, with `version` at -1.
bool TaskInfoHelper::getLastSuccVersion(int& version) {
  if (version_ == nullptr) return false;
  std::map<int, VersionRow> rows;
  if (!version_->getAllVersions(rows)) return false;
  version = -1;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->second.status == "success" || it->second.status == "canceld") {
      version = it->first;
      break;
    }
  }
  return true;
}

bool TaskInfoHelper::getVersionRow(int version, VersionRow& row) {
  return version_ != nullptr && version_->getVersion(version, row);
}

// Counts the comma-separated pieces of fromjson without parsing it as JSON. Brackets and quotes
// merely stick to the outer pieces: ["d1,d2"] splits into two, so the count is 2. An empty text
// gives 0.
bool TaskInfoHelper::getSourceCount(int version, unsigned int& count) {
  VersionRow row;
  if (!getVersionRow(version, row)) return false;
  count = static_cast<unsigned int>(splitToSet(row.fromjson).size());
  return true;
}

// The base size already includes one item, so only the items beyond the first add to it: 3 sources
// with perItem 100 give the base plus 200.
bool TaskInfoHelper::getTaskInfoSize(int version, std::uint32_t perItem, unsigned int& size) {
  unsigned int n = 0;
  if (!getSourceCount(version, n)) return false;
  // 32-bit unsigned arithmetic: no source gives the base minus one item.
  size = kTaskInfoBaseSize + (static_cast<std::uint32_t>(n) - 1u) * perItem;
  return true;
}

bool TaskInfoHelper::setBakTaskInfo(int version, const _tag_ZELK_BACKUP_TASK_INFO& info) {
  return setTaskInfo(version, info);
}

bool TaskInfoHelper::setBakTaskInfo(int version, const _tag_ZELK_SYNC_TASK_INFO& info) {
  return setTaskInfo(version, info);
}

// A drive table that is missing or cannot be read stops the save before a version row is written.
// Drive rows added up to that point are not removed here; a repeated call finds them again and
// adds no duplicates.
template <class Info>
bool TaskInfoHelper::setTaskInfo(int version, const Info& info) {
  if (version_ == nullptr) return false;
  if (!registerSourceDrive(info)) return false;
  if (!registerDestinationDrives(info)) return false;

  VersionRow row;
  row.id = version;
  row.status = "create";
  row.name = toUtf8Bounded(info.taskname, kDidUnits);
  const std::string sources = joinWithComma(sourceDids(info));
  const std::string mainDest = toUtf8Bounded(info.destination.did, kDidUnits);

  if (version > 0) {
    row.type = "backup";
    row.date = info.backuptime;
    row.fromjson = oneStringArray(sources);
    // Each destination becomes its own array element, whereas the sources share a single
    // comma-joined one: sources s1 and s2 with destinations d1 and d2 are stored as ["s1,s2"] and
    // ["d1","d2"].
    std::string to = "[\"" + mainDest + "\"";
    for (const _tag_ZELK_CLOUD_ITEM_DEF& other : info.destination.others) {
      to += ",\"" + toUtf8Bounded(other.did, kDidUnits) + "\"";
    }
    row.tojson = to + "]";
    // Saving the same backup version again overwrites its row, and the status returns to "create".
    if (version_->versionExists(version)) return version_->updateVersion(row);
    return version_->addVersion(row);
  }

  row.type = "recovery";
  row.date = info.recoverytime;
  // A negative id is always inserted. Id 0 is inserted the first time and updated afterwards, so
  // only an existing row 0 goes on to receive the drive lists below.
  if (version != 0 || !version_->versionExists(0)) {
    // A new recovery row starts without drive lists; a second row with the
    // same negative id fails on the primary key.
    return version_->addVersion(row);
  }
  // Unlike in a backup row, other destinations replace the main one here instead of following it,
  // and they share one array element: others x and y give ["x,y"].
  std::string dest;
  if (info.destination.others.empty()) {
    dest = mainDest;
  } else {
    std::string joined;
    for (const _tag_ZELK_CLOUD_ITEM_DEF& other : info.destination.others) {
      if (!joined.empty()) joined += ",";
      joined += toUtf8Bounded(other.did, kDidUnits);
    }
    dest = joined;
  }
  row.fromjson = oneStringArray(sources);
  row.tojson = oneStringArray(dest);
  return version_->updateVersion(row);
}

// Makes sure a row for this type and did exists; with `matchNode` the node must be equal too, so
// the same did under another node gets a row of its own. False means only that the drive table is
// missing or could not be read.
bool TaskInfoHelper::registerDrive(int type, const std::string& did, const std::string& node,
                                   bool matchNode) {
  if (drive_ == nullptr) return false;
  std::map<int, DriveRow> rows;
  if (!drive_->getAllDrives(rows)) return false;
  for (const auto& [id, row] : rows) {
    if (row.type == type && row.did == did && (!matchNode || row.node == node)) return true;
  }
  DriveRow added;
  // The map is ordered by id, so the new id is one above the largest in use, and gaps stay unused:
  // rows 1 and 4 give 5.
  added.id = rows.empty() ? 1 : rows.rbegin()->first + 1;
  added.type = type;
  added.did = did;
  added.node = node;
  // A failed insert does not change the outcome: the version row is still
  // written, as it was before drive rows were kept.
  (void)drive_->addDrive(added);
  return true;
}

template <class Info>
bool TaskInfoHelper::registerSourceDrive(const Info& info) {
  // A task without sources cannot be saved, because false here ends setTaskInfo. The check also
  // protects front(), which is undefined on an empty vector.
  if (drive_ == nullptr || info.sources.empty()) return false;
  // Only the first source item is registered.
  const _tag_ZELK_DRIVE_ITEM& first = info.sources.front().drive;
  return registerDrive(first.type, first.did, first.node, true);
}

// Registers the main destination and then the others, stopping at the first failure. Nodes are not
// compared, so a destination whose type and did are already known keeps the node stored earlier.
template <class Info>
bool TaskInfoHelper::registerDestinationDrives(const Info& info) {
  const _tag_ZELK_TASK_DEST_INFO& dest = info.destination;
  if (!registerDrive(dest.cloudtype, toUtf8Bounded(dest.did, kDidUnits),
                     toUtf8Bounded(dest.node, kNodeUnits), false)) {
    return false;
  }
  for (const _tag_ZELK_CLOUD_ITEM_DEF& other : dest.others) {
    if (!registerDrive(other.cloudtype, toUtf8Bounded(other.did, kDidUnits),
                       toUtf8Bounded(other.node, kNodeUnits), false)) {
      return false;
    }
  }
  return true;
}

// The texts are wrapped without escaping, so each must already be valid inside a JSON string.
// Several dids go in as one comma-joined text: d1,d2 is stored as ["d1,d2"].
bool TaskInfoHelper::updateFromAndToJsonInfo(const std::string& from, const std::string& to) {
  return version_ != nullptr &&
         version_->updateFromAndToJson(oneStringArray(from), oneStringArray(to));
}

// ---- stages and dates ---------------------------------------------------------

bool TaskInfoHelper::updateBakTaskExecTime(int version, std::int64_t date) {
  return version_ != nullptr && version_->updateDate(version, date);
}

bool TaskInfoHelper::getBakTaskExecTime(int version, std::int64_t& date) {
  return version_ != nullptr && version_->getDate(version, date);
}

// Stage and code are stored together as one status text. The cast keeps the bits of a negative
// code, so -1 is passed on as 4294967295.
bool TaskInfoHelper::updateStage(int version, int stage, int code) {
  return version_ != nullptr &&
         version_->updateStatus(version,
                                stageToStatusText(stage, static_cast<std::uint32_t>(code)));
}

bool TaskInfoHelper::updateOldStage(int version, int stage, int code) {
  return version_ != nullptr &&
         version_->updateOldStatus(version,
                                   stageToStatusText(stage, static_cast<std::uint32_t>(code)));
}

// Turns the stored text back into a stage; `stage` is left alone when the text cannot be read.
// getStageText returns the same text unconverted.
bool TaskInfoHelper::getBakTaskStage(int version, ZELK_TASKTRANS_STAGE& stage) {
  std::string text;
  if (!getStageText(version, text)) return false;
  stage = static_cast<ZELK_TASKTRANS_STAGE>(statusTextToStage(text));
  return true;
}

// The old stage is read separately from the current one but converted by the same function, so a
// change to the status texts affects both.
bool TaskInfoHelper::getBakTaskOldStage(int version, ZELK_TASKTRANS_STAGE& stage) {
  std::string text;
  if (version_ == nullptr || !version_->getOldStatus(version, text)) return false;
  stage = static_cast<ZELK_TASKTRANS_STAGE>(statusTextToStage(text));
  return true;
}

bool TaskInfoHelper::getStageText(int version, std::string& text) {
  return version_ != nullptr && version_->getStatus(version, text);
}

// ---- progress record -------------------------------------------------------------

bool TaskInfoHelper::updateVersionSuccessFileInfo(int version, int count, std::int64_t size,
                                                  int totalfile, std::int64_t totalsize,
                                                  bool bIsExistErrorList) {
  // The new text replaces the old one and has no errCode member. For a version to hold both, the
  // error code must be written after the progress.
  if (version_ == nullptr) return false;
  ProgressRecord p;
  p.size = size;
  p.count = count;
  p.totalfile = totalfile;
  p.totalsize = totalsize;
  p.bIsExistErrorList = bIsExistErrorList;
  return version_->updateDiffJson(version, writeProgressRecord(p));
}

bool TaskInfoHelper::updateVersionErrorCode(int version, unsigned int errCode) {
  if (version_ == nullptr) return false;
  ProgressRecord p;
  // A missing row or an unreadable record gives zeros; the update then
  // reports its own result.
  (void)getBakTaskSizeInCloud(version, p);
  // formatProgress leaves the object open, so errCode becomes its last member, as in
  // ...,"bIsExistErrorList":1,"errCode":5}.
  return version_->updateDiffJson(version,
                                  formatProgress(p) + formatText(",\"errCode\":%u}", errCode));
}

bool TaskInfoHelper::getBakTaskSizeInCloud(int version, ProgressRecord& progress) {
  std::string text;
  if (version_ == nullptr || !version_->getDiffJson(version, text)) return false;
  if (!readProgressRecord(text, &progress)) {
    ZELK_LOG_ERROR("%s", kSizeFailedMessage);
    // readProgressRecord leaves the caller's values in place when it fails, so they are cleared
    // here. The call still succeeds: false is kept for a record text that could not be fetched.
    progress = ProgressRecord();
  }
  return true;
}

// Returns true even when no code was found: an unreadable record, an absent errCode or one that
// does not convert leaves `errCode` as passed. The caller should therefore set it to a known value
// first.
bool TaskInfoHelper::getBakVersionErrorCode(int version, unsigned int& errCode) {
  std::string text;
  if (version_ == nullptr || !version_->getDiffJson(version, text)) return false;
  Json::Value root;
  if (!parseProgress(text, root)) {
    ZELK_LOG_ERROR("%s", kErrorCodeFailedMessage);
    return true;
  }
  std::string code = memberText(root, "errCode");
  if (!code.empty()) {
    std::int32_t value = 0;
    if (textToInt32(code, &value)) errCode = static_cast<unsigned int>(value);
  }
  return true;
}

bool TaskInfoHelper::getDiffJson(int version, std::string& text) {
  return version_ != nullptr && version_->getDiffJson(version, text);
}

// Stores the text unchecked. The progress readers accept only a flat JSON object, so a text with
// nested objects or arrays reads back as zeros from getBakTaskSizeInCloud.
bool TaskInfoHelper::updateDiffJson(int version, const std::string& text) {
  return version_ != nullptr && version_->updateDiffJson(version, text);
}

bool TaskInfoHelper::getSuccessSizeInCloud(FilesTable* files, int version, std::int64_t& size,
                                           std::int64_t& count) {
  if (files == nullptr || files->handle() == nullptr) return false;
  // The count uses the same condition for every version; only the size query below depends on
  // `version`.
  std::unique_ptr<QueryResult> counted =
      files->handle()->select("COUNT(*)", "status=? and type=0", {sqlInt(kStoredSuccess)});
  if (counted == nullptr || !counted->next()) return false;
  const std::int64_t n = counted->int64(0);
  // Version 0 counts every successful file; other versions only those that
  // reached the cloud (a cloud identifier in tNode).
  const char* sumCondition =
      version != 0 ? "type=0 and status=? and tNode<>''" : "status=? and type = 0";
  // An SQL aggregate returns one row even when nothing matches, so a missing row here means a
  // failure, not an empty table.
  std::unique_ptr<QueryResult> summed =
      files->handle()->select("sum(size)", sumCondition, {sqlInt(kStoredSuccess)});
  if (summed == nullptr || !summed->next()) return false;
  // Both outputs are assigned only after both queries have delivered a row, so a failure leaves
  // the caller's values as they were.
  count = n;
  size = summed->int64(0);
  return true;
}

// ---- drives ---------------------------------------------------------------------

bool TaskInfoHelper::getVersionDrives(std::vector<DriveEntry>& drives) {
  if (drive_ == nullptr) return false;
  std::map<int, DriveRow> rows;
  if (!drive_->getAllDrives(rows)) return false;
  // Entries are appended in ascending id order, and whatever the vector already holds stays in
  // front of them.
  for (const auto& [id, row] : rows) {
    drives.push_back(DriveEntry{id, cloudTypeName(row.type), row.node, row.did});
  }
  return true;
}

// Converts the stored UTF-8 did and node back to the wide, bounded fields of the record, the
// reverse of what registerDestinationDrives does. `cloud` is written only after the lookup
// succeeds.
bool TaskInfoHelper::getCloudDefByDid(const std::string& did, _tag_ZELK_CLOUD_ITEM_DEF& cloud) {
  DriveRow row;
  if (drive_ == nullptr || !drive_->getDriveByDid(did, row)) return false;
  cloud.cloudtype = static_cast<XR_CLOUD_TYPE>(row.type);
  toWideBounded(row.did, cloud.did, kDidUnits);
  toWideBounded(row.node, cloud.node, kNodeUnits);
  return true;
}

bool TaskInfoHelper::getDriveByDid(const std::string& did, _tag_ZELK_DRIVE_ITEM& drive) {
  DriveRow row;
  if (drive_ == nullptr || !drive_->getDriveByDid(did, row)) return false;
  copyDriveRow(row, drive);
  return true;
}

bool TaskInfoHelper::getDriveById(int id, _tag_ZELK_DRIVE_ITEM& drive) {
  DriveRow row;
  if (drive_ == nullptr || !drive_->getDriveById(id, row)) return false;
  copyDriveRow(row, drive);
  return true;
}

// The whole row is built from `drive`, so a caller changing one field should load the others
// first, for example with getDriveById.
bool TaskInfoHelper::updateDrive(const _tag_ZELK_DRIVE_ITEM& drive) {
  if (drive_ == nullptr) return false;
  DriveRow row;
  row.id = drive.id;
  row.type = drive.type;
  row.did = drive.did;
  row.node = drive.node;
  return drive_->updateDrive(row);
}

// ---- error items ------------------------------------------------------------------

bool TaskInfoHelper::setFileErrorInfo(const _tag_ZELK_ERROR_INFO& info) {
  if (version_ == nullptr) return false;
  ErrorItemsTable table;
  if (!table.attach(ErrorItemsTable::kTableName, version_->connection())) return false;
  ErrorItemRow row;
  row.id = info.id;
  row.itemfullpath = info.itemfullpath;
  row.transtaskid = info.transtaskid;
  row.errorcode = info.errorcode;
  return table.setErrorItem(row);
}

// Appends to `items` without clearing it. The rows are read completely before the first one is
// appended, so a failed read leaves the vector unchanged.
bool TaskInfoHelper::getErrorItemsInfo(std::vector<_tag_ZELK_ERROR_INFO>& items) {
  if (version_ == nullptr) return false;
  ErrorItemsTable table;
  if (!table.attach(ErrorItemsTable::kTableName, version_->connection())) return false;
  std::vector<ErrorItemRow> rows;
  if (!table.getErrorItems(rows)) return false;
  for (ErrorItemRow& row : rows) {
    // The braces zero the members that have no counterpart in the row.
    _tag_ZELK_ERROR_INFO info{};
    info.id = row.id;
    info.transtaskid = std::move(row.transtaskid);
    info.itemfullpath = std::move(row.itemfullpath);
    info.errorcode = row.errorcode;
    items.push_back(std::move(info));
  }
  return true;
}

}  // namespace zelkdb
