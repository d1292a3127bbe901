#include "ZELKDB/MainDB/TasksSrcDestTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uid varchar(65) not null,"
    "type varchar(10) ,"
    "src varchar(4096) ,"
    "srcids varchar(2048) ,"
    "dest varchar(4096) ,"
    "destids varchar(2048) ,"
    "idflags varchar(2048) ,"
    "backupfromtime integer ,"
    "backuptotime integer ,"
    "version integer ,"
    "original blob(0),"
    "isdestgroup blob(0)";

}  // namespace

bool TasksSrcDestTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
