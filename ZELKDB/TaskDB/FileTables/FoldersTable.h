// The folders table folder_N of a backup task database: the folders that
// version N walks; the files table refers to them through its pid column.
#ifndef ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class FoldersTable : public TableBase {
 public:
  // Creates the table with its two indexes (index failures are ignored) and
  // adds columns that older files lack.
  bool createTable() override;

  // Row operations

  // ---- reports and state corrections (FoldersTable_Reports.cpp) ------------
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_H_
