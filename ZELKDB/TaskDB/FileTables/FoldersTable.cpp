#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"

namespace zelkdb {

namespace {

constexpr const char* kFoldersColumns =
    "id integer not null,"
    "pid integer not null,"
    "guid integer,"
    "code integer,"
    "sDid integer,"
    "tDid integer,"
    "sName varchar(512),"
    "tName varchar(512),"
    "sNode varchar(512),"
    "tNode varchar(512),"
    "flag integer,"
    "status integer,"
    "msg varchar(512),"
    "fileid integer,"
    "PRIMARY KEY(id)";

constexpr const char* kFoldersEnsureList =
    "id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,msg,fileid";

}  // namespace

bool FoldersTable::createTable() {
  return createWith(kFoldersColumns,
                    {{"sNode, status", "sNodeStatusIndex"}, {"tNode", "tNodeIndex"}},
                    kFoldersEnsureList);
}

}  // namespace zelkdb
