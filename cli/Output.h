// Listing output of the tool: an aligned text table for people, or JSON for
// scripts (--json). Every listing command builds both from the same rows.
#ifndef ZELKDB_CLI_OUTPUT_H_
#define ZELKDB_CLI_OUTPUT_H_

#include <json/value.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelkdb::cli {

// A table of text cells, printed with every column padded to its widest
// cell (widths counted in characters, not bytes). Columns flagged numeric
// are right-aligned. Every cell is shown through escapeControls, so that no
// name can move the cursor, colour the terminal or break a row.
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

// Writes value as indented JSON followed by a newline. The output is always
// valid UTF-8: a text that is not has every byte that starts no valid
// sequence replaced by U+FFFD, and when it is an object's member, a member of
// the same name with "Bytes" appended holds its raw bytes as lowercase hex
// ("path": "caf\uFFFD", "pathBytes": "636166e9").
void printJson(std::ostream& out, const Json::Value& value);

// Text for a terminal: a control character (U+0000..U+001F, U+007F..U+009F)
// as \n, \t, \r or \xHH (the code point, or its UTF-8 bytes for C1), and a
// byte that is not part of valid UTF-8 as \xHH. Other text stays as it is.
std::string escapeControls(std::string_view text);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

// The name in `names` nearest to `word` by edit distance, when it is near
// enough to be a likely typing slip (at most a third of its length rounded up,
// at most 3 edits away); empty otherwise.
std::string nearestName(const std::string& word, const std::vector<std::string>& names);

// Json::Value of a 64-bit number (JsonCpp keeps it exact).
Json::Value jsonInt(long long value);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_OUTPUT_H_
