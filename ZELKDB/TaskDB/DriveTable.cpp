#include "ZELKDB/TaskDB/DriveTable.h"

namespace zelkdb {

namespace {

constexpr const char* kDriveColumns =
    "id integer not null,"
    "did varchar(260) not null,"
    "type varchar(260) not null,"
    "node varchar(512) not null,"
    "PRIMARY KEY(id)";

constexpr const char* kDriveEnsureList = "id,did,type,node";

}  // namespace

bool DriveTable::createTable() { return createWith(kDriveColumns, {}, kDriveEnsureList); }

}  // namespace zelkdb
