// The stored form of names and node identifiers in the files and folders
// tables of backup and sync task databases: every "'" is stored as "?", and
// reading turns every "?" back into "'". Keys compared with stored texts go
// through encodeQuotes first.
#ifndef ZELKDB_TASKDB_FILETABLES_STOREDNAMES_H_
#define ZELKDB_TASKDB_FILETABLES_STOREDNAMES_H_

#include <string>
#include <string_view>

namespace zelkdb {

// The stored form of `text`.
inline std::string encodeQuotes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\'') c = '?';
  }
  return out;
}

// The plain form of a stored text.
inline std::string decodeQuotes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '?') c = '\'';
  }
  return out;
}

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_STOREDNAMES_H_
