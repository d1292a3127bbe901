// The drive table drive_N of a task database: the drives (cloud locations)
// that version N reads from and writes to. Version 0 shares drive_1.
#ifndef ZELKDB_TASKDB_DRIVETABLE_H_
#define ZELKDB_TASKDB_DRIVETABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class DriveTable : public TableBase {
 public:
  // Creates the table (no index) and adds columns that older files lack.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_DRIVETABLE_H_
