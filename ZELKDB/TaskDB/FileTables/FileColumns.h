// The columns the backup and the sync files tables share, in the order they
// are defined and selected. The sync table has exactly these; the backup
// table adds uploadSize after bfid.
#ifndef ZELKDB_TASKDB_FILETABLES_FILECOLUMNS_H_
#define ZELKDB_TASKDB_FILETABLES_FILECOLUMNS_H_

namespace zelkdb {

// Column definitions, each followed by ","; the key clause comes last.
// sNode and tNode are cloud identifiers, which are text: declared text, they
// are stored exactly as given ("007", "1e3", twenty digits). Tables that
// older versions created with an integer declaration are rebuilt with this
// one when attached (ensureTextNodeColumns).
inline constexpr const char* kSharedFileColumnDefs =
    "id integer not null,"
    "pid integer not null,"
    "type integer not null,"
    "code integer,"
    "sDid integer,"
    "tDid integer,"
    "status integer,"
    "time integer,"
    "size integer,"
    "sNode text,"
    "tNode text,"
    "sName varchar(512) not null,"
    "tName varchar(512) not null,"
    "md5 varchar(512) not null,"
    "msg varchar(512) not null,"
    "bfid integer,";
inline constexpr const char* kFileKeyClause = "PRIMARY KEY(id)";

// The same columns by name.
inline constexpr const char* kSharedFileColumnNames =
    "id,pid,type,code,sDid,tDid,status,time,size,sNode,tNode,sName,tName,md5,msg,bfid";

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FILECOLUMNS_H_
