// Direct looks into a database file for tests that check what is stored:
// a second SQLite connection, independent of the library's own.
#ifndef ZELKDB_TESTS_SUPPORT_MAINDBPEEK_H_
#define ZELKDB_TESTS_SUPPORT_MAINDBPEEK_H_

#include <optional>
#include <string>
#include <vector>

namespace zelkdb::testing {

using PeekCell = std::optional<std::string>;  // nullopt for NULL
using PeekRows = std::vector<std::vector<PeekCell>>;

// The rows of `sql` run on `path` with `texts` bound in order to its "?"
// parameters. Empty when the file cannot be opened or the statement fails
// (`ok`, when given, tells the two cases apart).
PeekRows peekRows(const std::string& path, const std::string& sql,
                  const std::vector<std::string>& texts = {}, bool* ok = nullptr);

// The first cell of the first row, or nullopt (also for NULL).
PeekCell peekCell(const std::string& path, const std::string& sql,
                  const std::vector<std::string>& texts = {});

// Runs a statement that changes the file; true on success.
bool peekExecute(const std::string& path, const std::string& sql,
                 const std::vector<std::string>& texts = {});

// Names of the tables of the file, sorted.
std::vector<std::string> peekTableNames(const std::string& path);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_MAINDBPEEK_H_
