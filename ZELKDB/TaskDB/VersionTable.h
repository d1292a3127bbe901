// The table "version" of a task database (backup and sync): one row per run
// of the task, keyed by the version number. Row 0 is the task-level row;
// recovery versions may have negative ids.
//
// No lock of its own: statements run on the task database's connection. An
// update or delete of an id without a row succeeds without changing anything.
#ifndef ZELKDB_TASKDB_VERSIONTABLE_H_
#define ZELKDB_TASKDB_VERSIONTABLE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One version row in memory. `name` is the task's name, which no column
// stores: filled when a row is built from a task-info record, empty after a
// read. All text is UTF-8.
struct VersionRow {
  std::int32_t id = 0;
  std::string type;
  std::int64_t date = 0;
  std::string oldstatus;
  std::string status;
  std::string name;
  std::string fromjson;
  std::string tojson;
  std::string diffjson;
};

// getVersionIdList: the select gave no result set.
inline constexpr std::uint32_t kCodeNoVersionIds = 13127762;  // 0x00C85052

class VersionTable : public TableBase {
 public:
  // Creates "version" with its columns and adds columns that older files lack.
  bool createTable() override;

  // Inserts all eight columns; false on a duplicate id.
  [[nodiscard]] bool addVersion(const VersionRow& row);
  // Sets every column but id of the row with row.id.
  [[nodiscard]] bool updateVersion(const VersionRow& row);
  [[nodiscard]] bool delVersion(int id);
  // Sets fromjson and tojson of row 0, whatever version the caller works on.
  [[nodiscard]] bool updateFromAndToJson(const std::string& from, const std::string& to);
  [[nodiscard]] bool updateStatus(int id, const std::string& status);
  [[nodiscard]] bool updateOldStatus(int id, const std::string& oldStatus);
  [[nodiscard]] bool updateDate(int id, std::int64_t date);
  [[nodiscard]] bool updateDiffJson(int id, const std::string& diffJson);

  // Inserts every non-zero version id into `ids` (not cleared first).
  // False only when the query fails. The task database reads it at open to
  // name the drive table of the next version.
  [[nodiscard]] bool getVersionIds(std::set<int>& ids);
  // Appends every non-zero id in ascending order. 0 on success, the query's
  // code when it fails, kCodeNoVersionIds when it gives no result set.
  [[nodiscard]] std::uint32_t getVersionIdList(std::vector<int>& ids);
  // True when a row with `id` exists (false also when the query fails).
  [[nodiscard]] bool versionExists(int id);

  // Single-column reads of the row with `id`: false when there is no row
  // (output untouched). NULL reads as the empty text, or 0 for the date; a
  // date that is not decimal text leaves `date` as it was.
  [[nodiscard]] bool getStatus(int id, std::string& status);
  [[nodiscard]] bool getOldStatus(int id, std::string& oldStatus);
  [[nodiscard]] bool getDate(int id, std::int64_t& date);
  [[nodiscard]] bool getDiffJson(int id, std::string& diffJson);

  // Whole-row reads; both first add missing columns (result ignored). A NULL
  // diffjson or oldstatus reads as the empty text (rows of files upgraded by
  // the add-columns step hold NULL there); a NULL in type, date, status,
  // fromjson or tojson makes the row unreadable. `name` is left empty.
  //
  // getVersion: false when the row is missing or unreadable.
  [[nodiscard]] bool getVersion(int id, VersionRow& row);
  // Adds every readable row keyed by id, in ascending id, skipping
  // unreadable rows; an id already in `rows` keeps its entry. False only
  // when the query fails.
  [[nodiscard]] bool getAllVersions(std::map<int, VersionRow>& rows);

 private:
  // One text column of the row with `id`; NULL gives "".
  bool readTextColumn(const char* column, int id, std::string& out);
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_VERSIONTABLE_H_
