// Checks for SQL condition fragments that callers hand in to narrow a query
// (for example "and code != 5"). Such a fragment is written into statement
// text by design, so it must stay a condition: it may not end the statement,
// start another one, hide text in a comment, or close a parenthesis it did
// not open (which would let it escape the condition it is placed in).
#ifndef ZELKDB_SQLITE_SQLCONDITION_H_
#define ZELKDB_SQLITE_SQLCONDITION_H_

#include <string_view>

struct sqlite3;

namespace zelkdb {

// Lexical check, without a database: false when the fragment holds a NUL,
// a ";", "--" or "/*" anywhere (inside literals too), an unterminated quoted
// literal or identifier, or parentheses (outside quotes) that are unbalanced
// or close before they open. The empty fragment is safe.
bool isSafeSqlCondition(std::string_view fragment);

// True when `sql` compiles on `db` as exactly one statement with nothing but
// white space after it, taking exactly `parameters` "?" parameters. The
// statement is prepared and finalized; nothing runs.
bool compilesAsOneStatement(sqlite3* db, std::string_view sql, int parameters);

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_SQLCONDITION_H_
