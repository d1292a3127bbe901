// Versions, task info, stages and drives of a sync task: the same operations
// as for a backup task, over the sync task database's tables.
#include "ZELKDB/helpers/TaskInfoHelper.h"
#include "ZELKDB/helpers/TaskSyncHelper.h"

namespace zelkdb {

TaskInfoHelper FilesHelper_Sync::versionInfo() const {
  return TaskInfoHelper(driveShare_, version_);
}

}  // namespace zelkdb
