// The table "native_config" of the main database: the client's settings per
// computer (speed and CPU limits, cache folder, proxy with its protected
// password, and the switches that turn each setting group off).
//
// The main-database object owns the one instance and attaches it as
// "native_config" on the main connection.
#ifndef ZELKDB_MAINDB_NATIVECONFIGTABLE_H_
#define ZELKDB_MAINDB_NATIVECONFIGTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class NativeConfigTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "native_config";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "pcid,maxuploadspeed,maxdownloadspeed,cpu,cachefullpath,proxyservice,proxyport,proxyaccount,proxypass,proxytype,proxyoffaccount,offspeed,offcpu,offcachepath,offproxy";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVECONFIGTABLE_H_
