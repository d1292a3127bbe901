// The restore files table "file_0" of a sync task database: a sync files
// table on "file_0" (also the files table of version 0 in the same file).
#ifndef ZELKDB_TASKDB_FILETABLES_RESTORESYNCFILESTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_RESTORESYNCFILESTABLE_H_

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"

namespace zelkdb {

// Every operation is inherited: the same statements on "file_0".
class RestoreSyncFilesTable : public FilesTable_Sync {};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_RESTORESYNCFILESTABLE_H_
