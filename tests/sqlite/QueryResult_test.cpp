/*
 * Checks the in-memory row store with hand-made rows and no database, and then the mapping from
 * SQLite's result codes to the library's. A result is filled by naming the columns and then
 * beginning each row before its cells are appended. It is read either by position through cell(),
 * where row 0 is the header, or through a cursor that next() moves forward.
 */
#include "ZELKDB/sqlite/QueryResult.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb {
namespace {

// Two columns, three rows; the second row holds a NULL.
void fill(QueryResult* result) {
  result->setColumns({"id", "Name"});
  // The last id has a leading space and a trailing letter: reading it as a number skips the space,
  // stops at the x and gives -37.
  const char* rows[][2] = {{"1", "alpha"}, {"2", nullptr}, {" -37x", ""}};
  for (const auto& row : rows) {
    result->beginRow();
    for (const char* value : row) {
      if (value == nullptr) {
        result->appendNull();
      } else {
        result->appendCell(value, std::strlen(value));
      }
    }
  }
}

TEST(QueryResultTest, CursorHandsOutEveryRowOnceThenStops) {
  QueryResult result;
  fill(&result);
  ASSERT_EQ(result.rowCount(), 3);
  ASSERT_EQ(result.columnCount(), 2);
  // The cursor starts at 0, ahead of the first data row, and next() has to be called before any
  // value can be read. The lookups below use "ID" and "name" for columns "id" and "Name", so case
  // does not matter.
  EXPECT_EQ(result.currentRow(), 0);
  EXPECT_STREQ(result.text(0), "");  // before the first row: nothing to read

  std::vector<std::int64_t> ids;
  while (result.next()) ids.push_back(result.int64("ID"));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, -37}));
  EXPECT_FALSE(result.next());

  result.rewind();
  ASSERT_TRUE(result.next());
  EXPECT_EQ(result.currentRow(), 1);
  EXPECT_STREQ(result.text("name"), "alpha");
}

TEST(QueryResultTest, CellsKeepNullApartFromEmptyText) {
  QueryResult result;
  fill(&result);
  EXPECT_STREQ(result.cell(0, 1), "Name");
  EXPECT_EQ(result.cell(2, 1), nullptr);
  ASSERT_NE(result.cell(3, 1), nullptr);
  EXPECT_STREQ(result.cell(3, 1), "");
  // Out of range reads as NULL rather than crashing.
  EXPECT_EQ(result.cell(4, 0), nullptr);
  // Column 2 is one past the end, as the two columns are 0 and 1.
  EXPECT_EQ(result.cell(1, 2), nullptr);
  EXPECT_EQ(result.cell(-1, 0), nullptr);

  ASSERT_TRUE(result.next());
  ASSERT_TRUE(result.next());
  EXPECT_TRUE(result.isNull(1));
  EXPECT_STREQ(result.text(1), "");
  EXPECT_EQ(result.int64(1), 0);
  EXPECT_EQ(result.columnIndex("missing"), -1);
  EXPECT_STREQ(result.text("missing"), "");
}

TEST(ResultCodesTest, SqliteCodesMapToLibraryCodes) {
  static const struct {
    int sqlite;
    std::uint32_t expected;
  } kCases[] = {
      {0, kCodeOk},         {1, kCodeStatementFailed}, {5, kCodeBusy},
      {6, kCodeLocked},     {11, kCodeCorrupt},        {14, kCodeCantOpen},
      {16, kCodeEmpty},     {19, kCodeStatementFailed}, {26, kCodeStatementFailed},
      {101, kCodeStatementFailed},
      {5 | (1 << 8), kCodeBusy},      // SQLITE_BUSY_RECOVERY
      {11 | (1 << 8), kCodeCorrupt},  // SQLITE_CORRUPT_VTAB
  };
  // Extended codes carry extra detail above the low byte: 5 | (1 << 8) is 261, whose low byte is 5
  // again, so it maps like plain busy.
  for (const auto& c : kCases) {
    EXPECT_EQ(mapSqliteCode(c.sqlite), c.expected) << "SQLite code " << c.sqlite;
  }
}

}  // namespace
}  // namespace zelkdb
