// Changing the declared type of columns of an existing table. SQLite cannot
// alter a column's type in place, so the table is rebuilt: a new table with
// the same columns in the same order, every row copied as it is stored, the
// old table dropped, the new one renamed to its name and the old table's
// indexes made again, all in one transaction.
#ifndef ZELKDB_SQLITE_TABLEREBUILD_H_
#define ZELKDB_SQLITE_TABLEREBUILD_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkdb {

class DbConnection;

// The affinity SQLite gives a column of declared type `declared` (its rules
// for determining column affinity, applied in their order).
enum class ColumnAffinity { kInteger, kText, kBlob, kReal, kNumeric };
ColumnAffinity affinityOfDeclaredType(std::string_view declared);

// The declared type of each column of `table`, by column name, in column
// order. False when the table cannot be read; empty when it does not exist.
[[nodiscard]] bool declaredColumnTypes(DbConnection* connection, const std::string& table,
                                       std::vector<std::pair<std::string, std::string>>* out);

// Rebuilds `table` with each column named in `newTypes` declared with the
// type given there; every other column keeps its declaration (type, not null,
// default), the primary key its columns, and each row its stored values (a
// value is converted only as the new declared type makes SQLite convert it
// when it is stored). Runs as one unit (DbConnection::runAtomically): when any
// step fails, the table is left exactly as it was. False then. True without
// a change when every named column is declared with its new type already.
[[nodiscard]] bool rebuildWithColumnTypes(
    DbConnection* connection, const std::string& table,
    const std::vector<std::pair<std::string, std::string>>& newTypes);

// Test seam: when set, called inside the rebuild's transaction once the old
// table is dropped and before the new one takes its name.
void setRebuildHookForTesting(void (*hook)(const std::string& table));

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_TABLEREBUILD_H_
