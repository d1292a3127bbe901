#include "ZELKDB/MainDB/TasksTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "uid varchar(65) not null,"
    "type int default '0',"
    "name varchar(100) not null,"
    "displayname varchar(100) not null,"
    "createtime integer default '0',"
    "lastexectime integer default '0',"
    "laststarttime integer default '0',"
    "lastrestime integer default '0',"
    "lastresexectime integer default '0',"
    "datasize long long default '0',"
    "cloudtype int default '0',"
    "clouduid varchar(260) default '',"
    "location varchar(512) default '',"
    "strategysize int default '0',"
    "strategy blob,"
    "schedulesize int default '0',"
    "schedule blob,"
    "taskPathFromCloud varchar(512) default '',"
    "isvalid int default '1',"
    "isneedretry int default '0',"
    "pcid varchar(100) not null,"
    "hostname varchar(100) not null,"
    "file integer default '0',"
    "bversion integer default '-1',"
    "status integer default '0',"
    "stoptype integer default '0',"
    "udata integer default '0',"
    "enable int default '0',"
    "progress varchar(1024) default '',"
    "isneeddb int default '0',"
    "rversion int default '0',"
    "lastfilecount long long default '0',"
    "lastfiletotalcount long long default '0',"
    "lastfilesize long long default '0',"
    "lastfiletotalsize long long default '0',"
    "encrypt varchar(2048) default '',"
    "cmdsize integer default '0',"
    "cmd blob,"
    "PRIMARY KEY(uid)";

}  // namespace

bool TasksTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
