// The files table file_N of a sync task database: the backup files table
// without the uploadSize column; msg keeps a message per item.
#ifndef ZELKDB_TASKDB_FILETABLES_FILESTABLE_SYNC_H_
#define ZELKDB_TASKDB_FILETABLES_FILESTABLE_SYNC_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class FilesTable_Sync : public TableBase {
 public:
  // Creates the table with its five indexes (index failures are ignored) and
  // adds columns that older files lack.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FILESTABLE_SYNC_H_
