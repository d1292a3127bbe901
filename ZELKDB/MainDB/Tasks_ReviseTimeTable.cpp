#include "ZELKDB/MainDB/Tasks_ReviseTimeTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "taskuid varchar(65) not null,"
    "revisetime integer default '0',"
    "otherInfoRevisetime integer default '0',"
    "PRIMARY KEY(taskuid)";

}  // namespace

bool Tasks_ReviseTimeTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
