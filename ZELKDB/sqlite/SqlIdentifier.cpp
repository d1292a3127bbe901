/*
 * Decides whether a name can stand bare in SQL text and puts it in double quotes when it cannot.
 */
#include "ZELKDB/sqlite/SqlIdentifier.h"

#include <sqlite3.h>

namespace zelkdb {

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool isBareIdentifier(std::string_view name) {
  if (name.empty()) return false;
  if (!isAsciiLetter(name.front()) && name.front() != '_') return false;
  for (char c : name) {
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
  }
  // A keyword such as "order" has only allowed characters but would be parsed as syntax, so it
  // counts as not bare.
  return sqlite3_keyword_check(name.data(), static_cast<int>(name.size())) == 0;
}

std::string sqlIdentifier(std::string_view name) {
  if (isBareIdentifier(name)) return std::string(name);
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  for (char c : name) {
    // The extra quote keeps an embedded one from ending the identifier: a"b becomes "a""b".
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace zelkdb
