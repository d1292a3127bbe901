// The result and error codes of the library's exports that the tool reads
// or writes, named once.
#ifndef ZELKDB_CLI_LIBRARYCODES_H_
#define ZELKDB_CLI_LIBRARYCODES_H_

namespace zelkdb::cli {

// Exports that answer a number answer this when they succeed.
constexpr unsigned int kLibraryOk = 0;
// The version error code of a run that was cut short (a crash, a kill),
// as the crash-recovery export writes it into the task.
constexpr unsigned int kVersionCodeCrashed = 20563;
// An item code that setBakFileState and setRestoreFileState take as "keep
// the stored code".
constexpr unsigned int kKeepStoredCode = 0xFFFFFFFFu;
// The codes of a database file's check: quick_check failed, else the
// SQLite result of opening it (SQLITE_CORRUPT, SQLITE_NOTADB).
constexpr unsigned int kQuickCheckFailed = 0xFFFFFFFFu;
constexpr unsigned int kSqliteCorrupt = 11;
constexpr unsigned int kSqliteNotADatabase = 26;

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_LIBRARYCODES_H_
