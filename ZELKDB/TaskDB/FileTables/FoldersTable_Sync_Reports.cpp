// The folder state move of the crash and cancel corrections, on the folders
// table of one sync version.
#include "ZELKDB/TaskDB/FileTables/FoldersTable_Sync.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

bool FoldersTable_Sync::moveFoldersStatus(int fromStored, int toStored) {
  if (handle() == nullptr) return false;
  CachedStatement stmt =
      handle()->prepare("update " + handle()->sqlName() + " set status=? where status=?");
  return stmt.valid() && stmt.bindAll({sqlInt(toStored), sqlInt(fromStored)}) && stmt.run();
}

}  // namespace zelkdb
