// Listing output of the tool: an aligned text table for people, or JSON for
// scripts (--json). Every listing command builds both from the same rows.
#ifndef ZELKDB_CLI_OUTPUT_H_
#define ZELKDB_CLI_OUTPUT_H_

#include <json/value.h>

#include <ostream>
#include <string>
#include <vector>

namespace zelkdb::cli {

// A table of text cells, printed with every column padded to its widest
// cell (widths counted in characters, not bytes). Columns flagged numeric
// are right-aligned.
class Table {
 public:
  explicit Table(std::vector<std::string> headers, std::vector<bool> numeric = {});

  // A row with fewer cells than headers is padded with empty cells.
  void addRow(std::vector<std::string> cells);
  bool empty() const { return rows_.empty(); }
  void print(std::ostream& out) const;

 private:
  std::vector<std::string> headers_;
  std::vector<bool> numeric_;
  std::vector<std::vector<std::string>> rows_;
};

// Writes value as indented JSON followed by a newline.
void printJson(std::ostream& out, const Json::Value& value);

// Json::Value of a 64-bit number (JsonCpp keeps it exact).
Json::Value jsonInt(long long value);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_OUTPUT_H_
