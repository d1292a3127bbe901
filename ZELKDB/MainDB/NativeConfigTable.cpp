#include "ZELKDB/MainDB/NativeConfigTable.h"

namespace zelkdb {

namespace {

constexpr const char* kCreateColumns =
    "pcid varchar(65) not null,"
    "maxuploadspeed long long not null,"
    "maxdownloadspeed long long not null,"
    "cpu int not null,"
    "cachefullpath varchar(1024) not null,"
    "proxyservice varchar(1024) not null,"
    "proxyport varchar(65) not null,"
    "proxyaccount varchar(1024) not null,"
    "proxypass varchar(1024) not null,"
    "proxytype int not null,"
    "proxyoffaccount int not null,"
    "offspeed int not null,"
    "offcpu int not null,"
    "offcachepath int not null,"
    "offproxy int not null,"
    "PRIMARY KEY(pcid)";

}  // namespace

bool NativeConfigTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

}  // namespace zelkdb
