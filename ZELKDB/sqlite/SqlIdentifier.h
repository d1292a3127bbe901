// Writing identifiers (table and index names) into statement text.
//
// Table names are chosen by the library, but some of them are not bare SQL
// identifiers: the per-version tables of a negative version are named like
// "file_-2", which SQLite would read as "file_ - 2". Such names are written
// in double quotes with embedded quotes doubled; plain names are written as
// they are, so the statement texts of ordinary tables stay unchanged.
#ifndef ZELKDB_SQLITE_SQLIDENTIFIER_H_
#define ZELKDB_SQLITE_SQLIDENTIFIER_H_

#include <string>
#include <string_view>

namespace zelkdb {

// True for a name made of [A-Za-z0-9_] that starts with a letter or "_" and
// is not an SQL keyword.
bool isBareIdentifier(std::string_view name);

// `name` as it must appear in statement text: unchanged when it is a bare
// identifier, else "..." with every '"' doubled.
std::string sqlIdentifier(std::string_view name);

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_SQLIDENTIFIER_H_
