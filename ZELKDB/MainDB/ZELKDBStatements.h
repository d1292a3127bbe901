// The result codes and the write runner that the main-database object's
// source files share. Internal to ZELKDB/MainDB.
#ifndef ZELKDB_MAINDB_ZELKDBSTATEMENTS_H_
#define ZELKDB_MAINDB_ZELKDBSTATEMENTS_H_

#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/Statement.h"

namespace zelkdb::main_db {

inline constexpr int kFailed = static_cast<int>(kCodeStatementFailed);
inline constexpr int kOk = 0;

// Runs a statement that returns no rows: kOk when it ran to completion.
inline int runWrite(Statement& st, const SqlValues& values) {
  if (!st.bindAll(values)) return kFailed;
  return st.run() ? kOk : kFailed;
}

}  // namespace zelkdb::main_db

#endif  // ZELKDB_MAINDB_ZELKDBSTATEMENTS_H_
