// The table "version" of a task database (backup and sync): one row per run
// of the task, keyed by the version number. Row 0 is the task-level row.
#ifndef ZELKDB_TASKDB_VERSIONTABLE_H_
#define ZELKDB_TASKDB_VERSIONTABLE_H_

#include <set>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class VersionTable : public TableBase {
 public:
  // Creates "version" with its columns and adds columns that older files lack.
  bool createTable() override;

  // Inserts every non-zero version id into `ids` (not cleared first).
  // False only when the query fails. The task database reads it at open to
  // name the drive table of the next version.
  [[nodiscard]] bool getVersionIds(std::set<int>& ids);

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_VERSIONTABLE_H_
