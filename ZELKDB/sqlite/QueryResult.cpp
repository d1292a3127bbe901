/*
 * Stores a select's result as one flat run of text cells and reads it back through a cursor.
 * setColumns() starts a result by writing the names as row 0; each data row is then announced with
 * beginRow() and filled with one append per column, left to right. Readers locate a cell as row
 * times column count plus column, so a skipped or extra append would shift every later cell.
 */
#include "ZELKDB/sqlite/QueryResult.h"

#include <cstdlib>
#include <strings.h>

namespace zelkdb {

namespace {

// Decimal conversion in the manner of atoll: leading blanks, an optional sign,
// then digits up to the first other character; no digits give 0.
std::int64_t lenientInt64(const char* text) {
  if (text == nullptr) return 0;
  return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}

}  // namespace

void QueryResult::setColumns(std::vector<std::string> names) {
  storage_.clear();
  offsets_.clear();
  rowCount_ = 0;
  cursor_ = 2;
  columnCount_ = static_cast<int>(names.size());
  for (const std::string& name : names) appendCell(name.data(), name.size());
}

void QueryResult::beginRow() { ++rowCount_; }

void QueryResult::appendCell(const char* text, std::size_t size) {
  if (text == nullptr) {
    appendNull();
    return;
  }
  // The offset is taken before the text goes in: after "id" and "name" (offsets 0 and 3) the next
  // cell starts at 8.
  offsets_.push_back(static_cast<std::int64_t>(storage_.size()));
  storage_.append(text, size);
  storage_.push_back('\0');
}

void QueryResult::appendNull() { offsets_.push_back(-1); }

const char* QueryResult::cell(int row, int column) const {
  if (row < 0 || row > rowCount_ || column < 0 || column >= columnCount_) return nullptr;
  const std::size_t index =
      static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount_) +
      static_cast<std::size_t>(column);
  // The size test covers a row that was begun but not yet filled.
  if (index >= offsets_.size() || offsets_[index] < 0) return nullptr;
  return storage_.data() + offsets_[index];
}

bool QueryResult::next() {
  // With one row, cursor_ goes from 2 to 3; the next call stops at 2 > 1 and leaves the cursor on
  // that last row.
  if (cursor_ - 1 > rowCount_) return false;
  ++cursor_;
  return true;
}

const char* QueryResult::text(int column) const {
  const int row = currentRow();
  if (row < 1) return "";
  const char* value = cell(row, column);
  return value != nullptr ? value : "";
}

bool QueryResult::isNull(int column) const {
  const int row = currentRow();
  return row < 1 || cell(row, column) == nullptr;
}

std::int64_t QueryResult::int64(int column) const { return lenientInt64(text(column)); }

int QueryResult::columnIndex(std::string_view name) const {
  for (int column = 0; column < columnCount_; ++column) {
    const char* header = cell(0, column);
    if (header == nullptr) continue;
    std::string_view candidate(header);
    if (candidate.size() == name.size() &&
        ::strncasecmp(candidate.data(), name.data(), name.size()) == 0) {
      return column;
    }
  }
  return -1;
}

// An unknown name gives -1, which cell() refuses, so it reads as "".
const char* QueryResult::text(std::string_view name) const { return text(columnIndex(name)); }

std::int64_t QueryResult::int64(std::string_view name) const { return int64(columnIndex(name)); }

}  // namespace zelkdb
