#include "ZELKDB/MainDB/SettingTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "taskid varchar(65) not null,"
    "tasktype int not null,"
    "notice int not null,"
    "type varchar(65)  not null ,"
    "way varchar(65)  not null,"
    "clean varchar(65)  not null,"
    "zone varchar(65)  not null,"
    "srcinfo varchar(512)  not null,"
    "destinfo varchar(512)  not null,"
    "email varchar(512)  not null,"
    "items varchar(512)  not null,"
    "date long long  not null,"
    "vid int  not null,"
    "path varchar(1024)  not null,"
    "delitem  blob(0)  not null";

}  // namespace

bool SettingTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
