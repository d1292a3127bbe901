// The lexical check of callers' condition fragments and the one-statement
// compile check.
#include "ZELKDB/sqlite/SqlCondition.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>

namespace zelkdb {
namespace {

// Parentheses inside quotes, backticks or brackets do not count, but a semicolon is refused even
// inside a string. The balance must also never drop below zero: ") or (1" has one of each, yet it
// closes a group it did not open.
TEST(SqlConditionTest, LexicalRules) {
  struct Case {
    std::string_view fragment;
    bool safe;
  };
  static const Case kCases[] = {
      {"", true},
      {"and code != 5", true},
      {"or (a = 1 and (b = 2))", true},
      {"and name = 'it''s (here'", true},
      {"and \"odd)name\" = 1", true},
      {"and [odd)name] = 1", true},
      {"and `odd)name` = 1", true},
      {"; drop table x", false},
      {"and name = 'a;b'", false},
      {"and 1 -- rest", false},
      {"and 1 /* rest */", false},
      {"and (a = 1", false},
      {"and a = 1)", false},
      {") or (1", false},
      {"and name = 'open", false},
      {"and \"open", false},
      {"and [open", false},
      {std::string_view("and 1\0; x", 9), false},
  };
  // The entry with an embedded NUL gives its length of 9 explicitly, because a plain literal would
  // end at the NUL and be judged as "and 1".
  for (const Case& c : kCases) {
    EXPECT_EQ(isSafeSqlCondition(c.fragment), c.safe) << std::string(c.fragment);
  }
}

TEST(SqlConditionTest, CompilesAsOneStatement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table t(a integer, b text)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  struct Case {
    const char* sql;
    int parameters;
    bool ok;
  };
  // The number of placeholders has to match exactly, and nothing but white space may follow the
  // statement. An unknown column fails because the check really compiles against the table created
  // above.
  static const Case kCases[] = {
      {"select * from t where (a=? and b=?)", 2, true},
      {"select * from t where (a=?)  \n", 1, true},
      {"select * from t where (a=?); select 1", 1, false},  // a tail
      {"select * from t where (a=? and c=1)", 1, false},    // no such column
      {"select * from t where (a=? and b=?)", 1, false},    // a parameter too many
      {"", 0, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(compilesAsOneStatement(db, c.sql, c.parameters), c.ok) << c.sql;
  }
  EXPECT_FALSE(compilesAsOneStatement(nullptr, "select 1", 0));
  sqlite3_close(db);
}

}  // namespace
}  // namespace zelkdb
