// The table "native_clouds" of the main database: one row per connected cloud
// account with its owner, type, space figures, data folder (destid, destpath),
// change time and last error.
//
// The main-database object owns the one instance and attaches it as
// "native_clouds" on the main connection.
#ifndef ZELKDB_MAINDB_NATIVECLOUDSTABLE_H_
#define ZELKDB_MAINDB_NATIVECLOUDSTABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One row of native_clouds in memory.
struct NativeCloudRow {
  std::string clouduid;
  std::string userid;
  std::string name;
  std::string account;
  std::string destid;
  std::string destpath;
  std::int32_t sapcemag = 0;
  std::int32_t cloudtype = 0;
  std::int32_t errorcode = 0;
  std::int64_t totalspace = 0;
  std::int64_t totalbackupspace = 0;
  std::int64_t usespace = 0;
  std::int64_t usebackupspace = 0;
  std::int64_t limitspace = 0;
  std::int64_t updatetime = 0;
};

// The single-number columns that the figure writes address.
enum class CloudFigure {
  kTotalSpace,
  kTotalBackupSpace,
  kUseSpace,
  kUseBackupSpace,
  kLimitSpace,
  kSpaceMag,
  kUpdateTime,
};

class NativeCloudsTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "native_clouds";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "clouduid,userid,totalspace,totalbackupspace,usespace,usebackupspace,limitspace,sapcemag,name,destid,destpath,updatetime,cloudtype,account,errorcode";

  // getCloudNameByID's answers besides the select's own codes.
  static constexpr std::uint32_t kNameFound = 1;
  static constexpr std::uint32_t kNameMissing = 0;

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // ---- row operations (keys and texts bound as parameters) -------------------
  // True when a row of `clouduid` exists; `ok` tells a failed query apart.
  bool exists(const std::string& clouduid, bool* ok = nullptr);
  // Updates every column but clouduid of the row, or inserts all fifteen
  // columns when there is none. The key is `clouduid`, not row.clouduid.
  [[nodiscard]] bool write(const std::string& clouduid, const NativeCloudRow& row);
  // Sets one figure; a missing row is first inserted with zeros and empty
  // texts. False when that insert or the update fails.
  [[nodiscard]] bool setFigure(const std::string& clouduid, CloudFigure figure,
                               std::int64_t value);
  // Sets destid and destpath together, inserting a missing row first.
  [[nodiscard]] bool setDestination(const std::string& clouduid, const std::string& destid,
                                    const std::string& destpath);
  [[nodiscard]] bool remove(const std::string& clouduid);

  // The row of `clouduid` (NULL numbers read 0); `found` tells whether there
  // was one. False when the query fails.
  [[nodiscard]] bool readByUid(const std::string& clouduid, NativeCloudRow* row, bool* found);
  // The first row of `userid`.
  [[nodiscard]] bool readByUserId(const std::string& userid, NativeCloudRow* row, bool* found);
  // Appends every row in the table's order; NULL space figures and update
  // times read as -1.
  [[nodiscard]] bool readAll(std::vector<NativeCloudRow>* rows);
  // kNameFound with `name` set (NULL gives ""), kNameMissing without a row,
  // else the mapped code of the failed select.
  std::uint32_t readName(const std::string& clouduid, std::string* name);
  // updatetime of the row, NULL giving -1; `found` tells whether there was one.
  [[nodiscard]] bool readUpdateTime(const std::string& clouduid, std::int64_t* time, bool* found);

 private:
  bool insertEmptyIfMissing(const std::string& clouduid);
  bool readOne(const char* sql, const std::string& key, NativeCloudRow* row, bool* found);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVECLOUDSTABLE_H_
