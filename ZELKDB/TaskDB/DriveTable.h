// The drive table drive_N of a task database: the drives (cloud locations)
// that version N reads from and writes to. Version 0 shares drive_1. The
// files and folders tables refer to a drive by its id (sDid, tDid).
//
// No lock of its own: statements run on the task database's connection.
#ifndef ZELKDB_TASKDB_DRIVETABLE_H_
#define ZELKDB_TASKDB_DRIVETABLE_H_

#include <cstdint>
#include <map>
#include <string>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One drive row. The cloud type is stored by its name (cloudTypeName) and
// read back through cloudTypeFromName: the empty name gives 0, an unknown
// name -1. Text is UTF-8.
struct DriveRow {
  std::int32_t id = 0;
  int type = 0;
  std::string did;
  std::string node;
};

class DriveTable : public TableBase {
 public:
  // Creates the table (no index) and adds columns that older files lack.
  bool createTable() override;

  // Inserts the row; false on a duplicate id.
  [[nodiscard]] bool addDrive(const DriveRow& row);
  // Sets did, type name and node of the row with row.id (true also when no
  // row has that id).
  [[nodiscard]] bool updateDrive(const DriveRow& row);
  // The row with `id`, or the first row (lowest id) whose did is `did`.
  // False when there is none; `row` then stays as it was.
  [[nodiscard]] bool getDriveById(int id, DriveRow& row);
  [[nodiscard]] bool getDriveByDid(const std::string& did, DriveRow& row);
  // Adds every row under its id (an id already in `rows` keeps its entry).
  // False only when the query fails.
  [[nodiscard]] bool getAllDrives(std::map<int, DriveRow>& rows);

 private:
  bool readFirst(const char* condition, const SqlValues& binds, DriveRow& row);
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_DRIVETABLE_H_
