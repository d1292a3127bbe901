#include "ZELKDB/helpers/TaskSyncHelper.h"

namespace zelkdb {

FilesHelper_Sync::FilesHelper_Sync(FilesTable_Sync* files, FoldersTable_Sync* folders,
                                   RestoreSyncFilesTable* restore, DriveTable* drive,
                                   VersionTable* version)
    : files_(files), folders_(folders), restore_(restore), drive_(drive), version_(version) {}

}  // namespace zelkdb
