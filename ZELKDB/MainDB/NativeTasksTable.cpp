#include "ZELKDB/MainDB/NativeTasksTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "taskuid varchar(65) not null,"
    "userid varchar(65) not null,"
    "PRIMARY KEY(taskuid)";

}  // namespace

bool NativeTasksTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
