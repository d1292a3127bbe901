// Short-lived access object for the version-level bookkeeping of a task:
// bound to the drive table of one version and the task's version table. It
// writes a version row from the client's task-info record and registers the
// version's drives, translates stages to and from their stored texts, keeps
// the version's progress record, and reads and updates single drive rows.
//
// Holds both tables without owning them (the task database owns them and
// outlives the helper). Made by the manager for one exported call and
// deleted by that call. The sync helper hands out one over its own tables,
// so every operation serves backup and sync tasks alike. No lock of its own.
#ifndef ZELKDB_HELPERS_TASKINFOHELPER_H_
#define ZELKDB_HELPERS_TASKINFOHELPER_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"

namespace zelkdb {

class DriveTable;
class FilesTable;
class VersionTable;
struct VersionRow;

// Record sizes that getBakTaskInfoSize/getSyncTaskInfoSize report: a record
// with one source item, and each further item.
inline constexpr std::uint32_t kTaskInfoBaseSize = 17184;
inline constexpr std::uint32_t kBackupSourceItemSize = 4696;
inline constexpr std::uint32_t kSyncSourceItemSize = 3104;

// The progress figures kept in a version row's diffjson.
struct ProgressRecord {
  std::int64_t size = 0;
  std::int64_t count = 0;
  std::int64_t totalfile = 0;
  std::int64_t totalsize = 0;
  bool bIsExistErrorList = false;
};

// Reads a progress record text into `progress`. False (and `progress` left
// as it is) when the text is not a JSON object of plain members. Members that
// are absent read as 0 / false; members that are not decimal text keep the
// value `progress` had.
[[nodiscard]] bool readProgressRecord(const std::string& text, ProgressRecord* progress);
// The progress record text of `progress`, without "errCode" (what the
// progress writers store).
std::string writeProgressRecord(const ProgressRecord& progress);

class TaskInfoHelper {
 public:
  // Shares the drive table (see FilesHelper); the version table belongs to
  // the task database, which outlives the helper.
  TaskInfoHelper(std::shared_ptr<DriveTable> drive, VersionTable* version);
  TaskInfoHelper(const TaskInfoHelper&) = delete;
  TaskInfoHelper& operator=(const TaskInfoHelper&) = delete;

  DriveTable* driveTable() const { return drive_; }
  VersionTable* versionTable() const { return version_; }

  // ---- versions ------------------------------------------------------------
  // Largest non-zero id (0 when none). False when the query fails.
  [[nodiscard]] bool getMaxVersion(int& version);
  // The number the next backup run gets: one more than the largest positive
  // id, 1 when there is none (row 0 and recovery rows do not count).
  [[nodiscard]] bool getNextVersion(int& version);
  // Largest id of all readable rows (0 and negative included), -1 when none.
  [[nodiscard]] bool getLastVersion(int& version);
  // Last non-zero id in ascending order, -1 when none. 0 or the query's code.
  [[nodiscard]] std::uint32_t getLastVersion2(int& version);
  // Newest id whose status is "success" or "canceld", -1 when none.
  [[nodiscard]] bool getLastSuccVersion(int& version);
  // The whole row; false when it is missing or unreadable.
  [[nodiscard]] bool getVersionRow(int version, VersionRow& row);
  // Number of distinct pieces of the row's fromjson (splitToSet).
  [[nodiscard]] bool getSourceCount(int version, unsigned int& count);
  // perItem is kBackupSourceItemSize or kSyncSourceItemSize.
  [[nodiscard]] bool getTaskInfoSize(int version, std::uint32_t perItem, unsigned int& size);

  // Writes the row of a run: a version above 0 becomes a backup row, 0 or
  // below a recovery row. Registers the first source drive and every
  // destination drive first; false (and no version row) when the task has
  // no source or the drive table cannot be read.
  [[nodiscard]] bool setBakTaskInfo(int version, const _tag_ZELK_BACKUP_TASK_INFO& info);
  [[nodiscard]] bool setBakTaskInfo(int version, const _tag_ZELK_SYNC_TASK_INFO& info);
  // Sets fromjson and tojson of row 0 to ["from"] and ["to"].
  [[nodiscard]] bool updateFromAndToJsonInfo(const std::string& from, const std::string& to);

  // ---- stages and dates ----------------------------------------------------
  [[nodiscard]] bool updateBakTaskExecTime(int version, std::int64_t date);
  [[nodiscard]] bool getBakTaskExecTime(int version, std::int64_t& date);
  // Stores stageToStatusText(stage, code) in status / oldstatus.
  [[nodiscard]] bool updateStage(int version, int stage, int code);
  [[nodiscard]] bool updateOldStage(int version, int stage, int code);
  // The stored text through statusTextToStage; false when there is no row.
  [[nodiscard]] bool getBakTaskStage(int version, ZELK_TASKTRANS_STAGE& stage);
  [[nodiscard]] bool getBakTaskOldStage(int version, ZELK_TASKTRANS_STAGE& stage);
  [[nodiscard]] bool getStageText(int version, std::string& text);

  // ---- progress record -----------------------------------------------------
  // First shape: {"size":..,"count":..,"totalfile":..,"totalsize":..,
  // "bIsExistErrorList":0|1}. The result is that of the update.
  [[nodiscard]] bool updateVersionSuccessFileInfo(int version, int count, std::int64_t size,
                                                  int totalfile, std::int64_t totalsize,
                                                  bool bIsExistErrorList);
  // Second shape: the figures as currently stored, then "errCode".
  [[nodiscard]] bool updateVersionErrorCode(int version, unsigned int errCode);
  // False when the row is missing (outputs untouched). A text that is not a
  // JSON object with plain members (empty, malformed, another JSON value, a
  // member holding an object or array) is logged and reads as all zeros.
  // A member that is not decimal text leaves its output as it was.
  [[nodiscard]] bool getBakTaskSizeInCloud(int version, ProgressRecord& progress);
  // "errCode" of the record; absent or unreadable leaves errCode as it was.
  [[nodiscard]] bool getBakVersionErrorCode(int version, unsigned int& errCode);
  // The stored diffjson as it is / replaced as given.
  [[nodiscard]] bool getDiffJson(int version, std::string& text);
  [[nodiscard]] bool updateDiffJson(int version, const std::string& text);

  // Success figures of a version's files table: the count of successful whole
  // files and the sum of their sizes (for versions other than 0 only those
  // with a cloud identifier). True only when both queries gave a row; the
  // outputs are written only then.
  [[nodiscard]] static bool getSuccessSizeInCloud(FilesTable* files, int version,
                                                  std::int64_t& size, std::int64_t& count);

  // ---- drives --------------------------------------------------------------
  // Appends one entry per drive row in ascending id.
  [[nodiscard]] bool getVersionDrives(std::vector<DriveEntry>& drives);
  // The first row whose did is `did`, copied into the record (did cut to 259,
  // node to 766 characters). False when there is none.
  [[nodiscard]] bool getCloudDefByDid(const std::string& did, _tag_ZELK_CLOUD_ITEM_DEF& cloud);
  [[nodiscard]] bool getDriveByDid(const std::string& did, _tag_ZELK_DRIVE_ITEM& drive);
  [[nodiscard]] bool getDriveById(int id, _tag_ZELK_DRIVE_ITEM& drive);
  [[nodiscard]] bool updateDrive(const _tag_ZELK_DRIVE_ITEM& drive);

  // ---- error items (table "erroritems" of the task database) ----------------
  [[nodiscard]] bool setFileErrorInfo(const _tag_ZELK_ERROR_INFO& info);
  // Appends every item in ascending id.
  [[nodiscard]] bool getErrorItemsInfo(std::vector<_tag_ZELK_ERROR_INFO>& items);

 private:
  template <class Info>
  bool setTaskInfo(int version, const Info& info);
  template <class Info>
  bool registerSourceDrive(const Info& info);
  template <class Info>
  bool registerDestinationDrives(const Info& info);
  // Finds a row of type and did (and node when `matchNode`), else adds one.
  bool registerDrive(int type, const std::string& did, const std::string& node, bool matchNode);

  std::shared_ptr<DriveTable> driveShare_;  // the helper's share of its drive table
  DriveTable* drive_;                       // driveShare_
  VersionTable* version_;  // not owned; owned by the task database
};

// Splits at commas: "a,b,a" gives {a, b}; "" adds nothing; a trailing comma
// adds nothing, a leading one the empty text.
std::set<std::string> splitToSet(const std::string& text);

}  // namespace zelkdb

#endif  // ZELKDB_HELPERS_TASKINFOHELPER_H_
