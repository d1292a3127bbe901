// The files table file_N of a backup task database: the files, chunks and
// other items that version N transfers, with their state, sizes, names and
// node identifiers on both sides.
#ifndef ZELKDB_TASKDB_FILETABLES_FILESTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_FILESTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class FilesTable : public TableBase {
 public:
  // Creates the table with its five indexes (index failures are ignored) and
  // adds columns that older files lack.
  bool createTable() override;

  // Row operations

  // ---- reads used by the path walks and look-ups by path (FilesTable_Paths.cpp)

  // ---- reports and state corrections (FilesTable_Reports.cpp) --------------
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FILESTABLE_H_
