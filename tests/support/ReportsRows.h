// Raw row writes and reads for the report and recovery tests, through the
// library's own connection of a task database (the version's tables are
// created by the helper factories when missing). Values are bound.
#ifndef ZELKDB_TESTS_SUPPORT_REPORTSROWS_H_
#define ZELKDB_TESTS_SUPPORT_REPORTSROWS_H_

#include <optional>
#include <string>

#include "ZELKDB/sqlite/SqlValue.h"

namespace zelkdb::testing {

enum class TaskTables { kBackup, kBackupRestore, kSync };
enum class Table { kFiles, kFolders };

// Runs `sql` with `{table}` replaced by the quoted name of the table of
// (uid, version). True when the statement ran.
bool runOnTable(TaskTables kind, const std::string& uid, int version, Table table,
                const std::string& sql, const SqlValues& values = {});
// The first cell of the first row of `sql` as text (nullopt: no row, NULL or
// failure).
std::optional<std::string> cellOfTable(TaskTables kind, const std::string& uid, int version,
                                       Table table, const std::string& sql,
                                       const SqlValues& values = {});

// A files-table row with only the columns the statements of these tests use
// (the others keep their defaults or empty text).
bool addItem(TaskTables kind, const std::string& uid, int version, int id, int pid, int type,
             int storedStatus, int code = 0, const std::string& name = "item",
             const std::string& msg = "");
// A folder row.
bool addFolderRow(TaskTables kind, const std::string& uid, int version, int id, int pid,
                  const std::string& name, int storedStatus = 2, int code = 0,
                  const std::string& msg = "", const std::string& sNode = "", int sDid = 5);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_REPORTSROWS_H_
