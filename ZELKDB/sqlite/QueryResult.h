// The rows of a select as nullable UTF-8 text cells: row 0 holds the column
// names, rows 1..rowCount() the data. A cursor hands out the data rows in order.
#ifndef ZELKDB_SQLITE_QUERYRESULT_H_
#define ZELKDB_SQLITE_QUERYRESULT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelkdb {

class QueryResult {
 public:
  QueryResult() = default;
  QueryResult(const QueryResult&) = delete;
  QueryResult& operator=(const QueryResult&) = delete;

  // Building (used by the connection while stepping a statement).
  void setColumns(std::vector<std::string> names);
  void beginRow();
  void appendCell(const char* text, std::size_t size);  // null text = NULL cell
  void appendNull();

  int rowCount() const { return rowCount_; }
  int columnCount() const { return columnCount_; }

  // Cell of row `row` (0 = the column names) and column `column`; null for a
  // NULL value or out of range.
  const char* cell(int row, int column) const;

  // Advances to the next data row; false when every row was handed out.
  // The first call yields data row 1.
  bool next();
  // Rewinds the cursor to before the first data row.
  void rewind() { cursor_ = 2; }
  // Index (1-based) of the current data row; 0 before the first next().
  int currentRow() const { return cursor_ - 2; }

  // Cells of the current row, by position or by column name (case-insensitive).
  // A NULL cell reads as "" / 0.
  const char* text(int column) const;       // never null: "" for NULL
  bool isNull(int column) const;
  std::int64_t int64(int column) const;     // lenient decimal conversion
  int columnIndex(std::string_view name) const;  // -1 when absent
  const char* text(std::string_view name) const;
  std::int64_t int64(std::string_view name) const;

 private:
  int rowCount_ = 0;
  int columnCount_ = 0;
  int cursor_ = 2;  // index + 1 of the next data row to hand out
  // Every cell's text, each followed by a NUL, one after the other.
  std::string storage_;
  // Per cell: offset into storage_, or -1 for NULL.
  std::vector<std::int64_t> offsets_;
};

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_QUERYRESULT_H_
