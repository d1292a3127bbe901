#include "ZELKDB/MainDB/NativeCloudsTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "clouduid varchar(260) not null,"
    "userid varchar(65) not null,"
    "totalspace integer,"
    "totalbackupspace integer,"
    "usespace integer,"
    "usebackupspace integer,"
    "limitspace integer,"
    "sapcemag integer,"
    "name varchar(65) ,"
    "destid text ,"
    "destpath text ,"
    "updatetime integer ,"
    "cloudtype integer ,"
    "account varchar(65) ,"
    "errorcode int blob(0),"
    "PRIMARY KEY(clouduid)";

}  // namespace

bool NativeCloudsTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
