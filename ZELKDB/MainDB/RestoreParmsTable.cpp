#include "ZELKDB/MainDB/RestoreParmsTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "tid varchar(65) not null PRIMARY KEY ,"
    "isroot  int not null,"
    "iversion  int not null,"
    "type int,"
    "strategy int,"
    "itemcount int not null,"
    "srcid varchar(65) ,"
    "destid varchar(65) ,"
    "path varchar(2048) ,"
    "files varchar(4096),"
    "filetypes varchar(2048)";

}  // namespace

bool RestoreParmsTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
