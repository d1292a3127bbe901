// Row sinks that convert the sync files tables' rows straight into a sync
// helper's caller's list. Internal to the sync helper's source files.
#ifndef ZELKDB_HELPERS_SYNCFILESINKS_H_
#define ZELKDB_HELPERS_SYNCFILESINKS_H_

#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"

namespace zelkdb::sync_sinks {

// A sink that converts each row straight into the caller's list; rows that
// `keep` refuses are skipped.
template <class Keep>
SyncFileSink intoFiles(FilesHelper_Sync::SyncFileList& out, Keep keep) {
  return [&out, keep](SyncFileRow& row) {
    if (keep(row)) out.push_back(FilesHelper_Sync::toFileInfo(row));
  };
}

inline SyncFileSink intoFiles(FilesHelper_Sync::SyncFileList& out) {
  return intoFiles(out, [](const SyncFileRow&) { return true; });
}

// A list read on a files table, every row converted and appended.
template <class Read>
bool readFiles(FilesTable_Sync* table, FilesHelper_Sync::SyncFileList& out, Read read) {
  return table != nullptr && read(*table, intoFiles(out));
}

}  // namespace zelkdb::sync_sinks

#endif  // ZELKDB_HELPERS_SYNCFILESINKS_H_
