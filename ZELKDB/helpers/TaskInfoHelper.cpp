#include "ZELKDB/helpers/TaskInfoHelper.h"

namespace zelkdb {

TaskInfoHelper::TaskInfoHelper(DriveTable* drive, VersionTable* version)
    : drive_(drive), version_(version) {}

}  // namespace zelkdb
