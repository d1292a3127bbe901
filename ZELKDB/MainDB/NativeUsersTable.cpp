#include "ZELKDB/MainDB/NativeUsersTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "account varchar(1024) not null,"
    "token varchar(1024) not null,"
    "iscuruser int  not null,"
    "isautolog int  not null,"
    "userid varchar(65) not null,"
    "cookie varchar(1024) not null,"
    "sessionid varchar(1024) not null,"
    "remberme varchar(1024) not null,"
    "subinfo TEXT,"
    "PRIMARY KEY(account)";

}  // namespace

bool NativeUsersTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
