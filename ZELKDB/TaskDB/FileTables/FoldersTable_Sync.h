// The folders table folder_N of a sync task database: the same table and
// statements as the backup folders table.
#ifndef ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_SYNC_H_
#define ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_SYNC_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class FoldersTable_Sync : public TableBase {
 public:
  // Creates the table with its two indexes (index failures are ignored) and
  // adds columns that older files lack.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_SYNC_H_
