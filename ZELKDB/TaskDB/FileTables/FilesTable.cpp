#include "ZELKDB/TaskDB/FileTables/FilesTable.h"

namespace zelkdb {

namespace {

constexpr const char* kFilesColumns =
    "id integer not null,"
    "pid integer not null,"
    "type integer not null,"
    "code integer,"
    "sDid integer,"
    "tDid integer,"
    "status integer,"
    "time integer,"
    "size integer,"
    "sNode integer,"
    "tNode integer,"
    "sName varchar(512) not null,"
    "tName varchar(512) not null,"
    "md5 varchar(512) not null,"
    "msg varchar(512) not null,"
    "bfid integer,"
    "uploadSize varchar(512) not null,"
    "PRIMARY KEY(id)";

constexpr const char* kFilesEnsureList =
    "id,pid,type,code,sDid,tDid,status,time,size,sNode,tNode,sName,tName,md5,msg,bfid,uploadSize";

}  // namespace

bool FilesTable::createTable() {
  return createWith(kFilesColumns,
                    {{"pid,sName,status", "pssIndex"},
                     {"status", "statusIndex"},
                     {"pid,type,status", "ptsIndex"},
                     {"pid,code", "pidCodeIndex"},
                     {"tNode", "tNodeIndex"}},
                    kFilesEnsureList);
}

}  // namespace zelkdb
