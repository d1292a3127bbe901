#include "ZELKDB/MainDB/TasksCreatedNativeTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "taskuid varchar(65) not null,"
    "PRIMARY KEY(taskuid)";

}  // namespace

bool TasksCreatedNativeTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
