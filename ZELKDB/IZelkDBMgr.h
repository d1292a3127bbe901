// Interface of the task-database manager as the client sees it through
// GetZelkdbMgrObj(): it gives access to the main-database object.
//
// The manager belongs to the library and lives until process exit; it cannot
// be deleted through this interface.
#ifndef ZELKDB_IZELKDBMGR_H_
#define ZELKDB_IZELKDBMGR_H_

#include "ZELKDB/ZELKDBExport.h"

class IZelkDB;

class IZelkDBMgr {
 public:
  // The main-database object, or null before the first successful start.
  // The object belongs to the library and lives until process exit.
  virtual IZelkDB* getMainDB() = 0;

 protected:
  virtual ~IZelkDBMgr() = default;
};

// The process-wide task-database manager; never null. Created on the first
// call, destroyed at process exit.
extern "C" ZELKDB_EXPORT IZelkDBMgr* GetZelkdbMgrObj();

#endif  // ZELKDB_IZELKDBMGR_H_
