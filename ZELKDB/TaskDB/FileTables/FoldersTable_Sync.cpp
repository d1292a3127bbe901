#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"

namespace zelkdb {

namespace {

constexpr const char* kSyncFoldersColumns =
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

constexpr const char* kSyncFoldersEnsureList =
    "id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,msg,fileid";

}  // namespace

bool FoldersTable_Sync::createTable() {
  return createWith(kSyncFoldersColumns,
                    {{"sNode, status", "sNodeStatusIndex"}, {"tNode", "tNodeIndex"}},
                    kSyncFoldersEnsureList);
}

}  // namespace zelkdb
