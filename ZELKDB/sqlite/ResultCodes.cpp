#include "ZELKDB/sqlite/ResultCodes.h"

#include <sqlite3.h>

namespace zelkdb {

std::uint32_t mapSqliteCode(int sqliteCode) {
  // Extended result codes carry the primary code in their low byte.
  switch (sqliteCode & 0xff) {
    case SQLITE_OK:
      return kCodeOk;
    case SQLITE_BUSY:
      return kCodeBusy;
    case SQLITE_LOCKED:
      return kCodeLocked;
    case SQLITE_CORRUPT:
      return kCodeCorrupt;
    case SQLITE_CANTOPEN:
      return kCodeCantOpen;
    case SQLITE_EMPTY:
      return kCodeEmpty;
    default:
      return kCodeStatementFailed;
  }
}

}  // namespace zelkdb
