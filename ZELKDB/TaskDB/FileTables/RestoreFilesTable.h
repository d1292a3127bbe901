// The restore files table "file_0" of a backup task database: the items a
// restore brings back. Same columns, indexes and operations as FilesTable;
// the files table of version 0 is the same table in the file.
#ifndef ZELKDB_TASKDB_FILETABLES_RESTOREFILESTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_RESTOREFILESTABLE_H_

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"

namespace zelkdb {

class RestoreFilesTable : public FilesTable {
 public:
  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_RESTOREFILESTABLE_H_
