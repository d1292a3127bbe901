// The table "native_clouds" of the main database: one row per connected cloud
// account with its owner, type, space figures, data folder (destid, destpath),
// change time and last error.
//
// The main-database object owns the one instance and attaches it as
// "native_clouds" on the main connection.
#ifndef ZELKDB_MAINDB_NATIVECLOUDSTABLE_H_
#define ZELKDB_MAINDB_NATIVECLOUDSTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class NativeCloudsTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "native_clouds";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "clouduid,userid,totalspace,totalbackupspace,usespace,usebackupspace,limitspace,sapcemag,name,destid,destpath,updatetime,cloudtype,account,errorcode";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVECLOUDSTABLE_H_
