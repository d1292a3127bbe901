// The table "erroritems" of a backup task database: the items of the task
// whose transfer failed, keyed by the item's number, with the full path, the
// transfer task and the error code.
//
// Attached on demand by the error-item operations of the task info helper
// (creating the table when missing) and released after the call; the
// connection belongs to the task database. No lock of its own.
#ifndef ZELKDB_TASKDB_ERRORITEMSTABLE_H_
#define ZELKDB_TASKDB_ERRORITEMSTABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

struct ErrorItemRow {
  std::int32_t id = 0;
  std::string itemfullpath;
  std::string transtaskid;
  std::uint32_t errorcode = 0;
};

class ErrorItemsTable : public TableBase {
 public:
  static constexpr const char* kTableName = "erroritems";

  bool createTable() override;

  // Updates the row of row.id when it exists, else inserts it.
  [[nodiscard]] bool setErrorItem(const ErrorItemRow& row);
  // Appends every row in ascending id. False only when the query fails.
  [[nodiscard]] bool getErrorItems(std::vector<ErrorItemRow>& rows);
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_ERRORITEMSTABLE_H_
