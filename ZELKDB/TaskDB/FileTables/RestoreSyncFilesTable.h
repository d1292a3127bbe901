// The restore files table "file_0" of a sync task database: a sync files
// table on "file_0" (also the files table of version 0 in the same file).
#ifndef ZELKDB_TASKDB_FILETABLES_RESTORESYNCFILESTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_RESTORESYNCFILESTABLE_H_

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"

namespace zelkdb {

class RestoreSyncFilesTable : public FilesTable_Sync {
 public:
  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_RESTORESYNCFILESTABLE_H_
