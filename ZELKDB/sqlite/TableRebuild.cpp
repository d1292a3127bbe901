/*
 * Changes the declared types of a table's columns by creating a second table, copying the rows
 * into it, dropping the first and renaming the second. rebuildWithColumnTypes upper-cases the
 * column names and runs rebuildBody inside the connection's runAtomically. The body first reads
 * columns and index statements from the schema and checks those it writes back, because dropping
 * the old table removes its indexes too. affinityOfDeclaredType and declaredColumnTypes only
 * inspect types and change nothing. The one piece of state kept between calls is the hook pointer.
 */
#include "ZELKDB/sqlite/TableRebuild.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>

#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/QueryResult.h"
#include "ZELKDB/sqlite/SqlIdentifier.h"
#include "ZELKDB/sqlite/SqlValue.h"

namespace zelkdb {

namespace {

std::atomic<void (*)(const std::string&)> g_rebuildHook{nullptr};

// readColumns relies on this column order for its positions 0 to 4. "notnull" is quoted because
// NOTNULL is an SQL keyword.
constexpr const char* kColumnsSql =
    "select name, type, \"notnull\", dflt_value, pk from pragma_table_info(?) order by cid";
// Indexes that SQLite makes itself for a constraint have a null sql and are left out: there is no
// text to run again. The one behind the primary key returns with the new table's PRIMARY KEY
// clause.
constexpr const char* kIndexSqlOfTable =
    "select sql from sqlite_master where type = 'index' and tbl_name = ? and sql is not null "
    "order by rowid";

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

struct ColumnDecl {
  std::string name;
  std::string type;
  bool notNull = false;
  bool hasDefault = false;
  std::string defaultValue;
  int keyPosition = 0;  // 1-based position in the primary key; 0 when not in it
};

// An unknown table gives no rows, not an error: the result is true with nothing appended, so
// callers must check for that themselves.
bool readColumns(DbConnection* connection, const std::string& table,
                 std::vector<ColumnDecl>* out) {
  std::unique_ptr<QueryResult> rows = connection->query(kColumnsSql, {sqlText(table)});
  if (rows == nullptr) return false;
  while (rows->next()) {
    ColumnDecl column;
    column.name = rows->text(0);
    column.type = rows->text(1);
    column.notNull = rows->int64(2) != 0;
    // text() reads NULL as "", so this flag is what marks a column without a default.
    column.hasDefault = !rows->isNull(3);
    column.defaultValue = rows->text(3);
    column.keyPosition = static_cast<int>(rows->int64(4));
    out->push_back(std::move(column));
  }
  return true;
}

// Declared types are written back into the new table's statement, so only
// the characters a type name and its size arguments use are accepted.
bool isPlainTypeName(std::string_view type) {
  // An empty type passes, which lets untyped columns through. DECIMAL(10,2) passes; a quote or a
  // semicolon does not.
  return std::all_of(type.begin(), type.end(), [](unsigned char c) {
    return std::isalnum(c) || c == ' ' || c == '_' || c == '(' || c == ')' || c == ',' ||
           c == '+' || c == '-' || c == '.';
  });
}

// Defaults are written back too: only a number, NULL or a quoted text literal
// (its quotes doubled inside) is taken over.
bool isPlainLiteral(std::string_view value) {
  if (value.empty()) return false;
  if (upper(value) == "NULL") return true;
  // The size test keeps a lone quote from counting as both opener and closer. For 'it''s' the loop
  // meets a quote at inner index 2, finds its twin at 3 and goes on at 4; 'a'b' fails because b
  // follows the quote.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '\'') continue;
      if (i + 1 >= inner.size() || inner[i + 1] != '\'') return false;
      ++i;
    }
    return true;
  }
  return std::all_of(value.begin(), value.end(), [](unsigned char c) {
    return std::isdigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
  });
}

// The index statements that the file holds for `table` are made again as
// they stand; each must be a single CREATE [UNIQUE] INDEX statement.
bool isIndexStatement(const std::string& sql) {
  // 20 is the length of the longer prefix, "CREATE UNIQUE INDEX ". rfind with position 0 tests
  // only the start of the text.
  const std::string head = upper(sql.substr(0, 20));
  return head.rfind("CREATE INDEX ", 0) == 0 || head.rfind("CREATE UNIQUE INDEX ", 0) == 0;
}

// The body of the rebuild; runs inside DbConnection::runAtomically.
bool rebuildBody(DbConnection* connection, const std::string& table,
                 const std::map<std::string, std::string>& newTypes) {
  std::vector<ColumnDecl> columns;
  if (!readColumns(connection, table, &columns) || columns.empty()) return false;
  // Another caller may have rebuilt the table while this one waited for the
  // transaction: when every named column has its new type, nothing is left.
  bool retyping = false;
  // Types compare without case, so "text" for a TEXT column is no change. Names the table lacks
  // are ignored.
  for (const ColumnDecl& column : columns) {
    auto retyped = newTypes.find(upper(column.name));
    if (retyped != newTypes.end() && upper(retyped->second) != upper(column.type)) retyping = true;
  }
  if (!retyping) return true;
  std::vector<std::string> indexes;
  {
    std::unique_ptr<QueryResult> rows = connection->query(kIndexSqlOfTable, {sqlText(table)});
    if (rows == nullptr) return false;
    while (rows->next()) {
      indexes.emplace_back(rows->text(0));
      if (!isIndexStatement(indexes.back())) return false;
    }
  }
  std::string definitions;
  std::string names;
  // Points into columns, which must not grow or be reordered from here on.
  std::vector<const ColumnDecl*> key;
  for (const ColumnDecl& column : columns) {
    auto retyped = newTypes.find(upper(column.name));
    const std::string& type = retyped != newTypes.end() ? retyped->second : column.type;
    if (!isPlainTypeName(type)) return false;
    if (column.hasDefault && !isPlainLiteral(column.defaultValue)) return false;
    if (!definitions.empty()) {
      definitions += ",";
      names += ",";
    }
    definitions += sqlIdentifier(column.name);
    if (!type.empty()) definitions += " " + type;
    if (column.notNull) definitions += " not null";
    if (column.hasDefault) definitions += " default " + column.defaultValue;
    // The same list serves the insert and the select, which keeps each value in its own column.
    names += sqlIdentifier(column.name);
    if (column.keyPosition > 0) key.push_back(&column);
  }
  if (!key.empty()) {
    // Key order can differ from column order: PRIMARY KEY(b,a) gives b position 1 and a position
    // 2, even when a is declared first.
    std::sort(key.begin(), key.end(), [](const ColumnDecl* a, const ColumnDecl* b) {
      return a->keyPosition < b->keyPosition;
    });
    definitions += ",PRIMARY KEY(";
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (i > 0) definitions += ",";
      definitions += sqlIdentifier(key[i]->name);
    }
    definitions += ")";
  }
  const std::string oldName = sqlIdentifier(table);
  const std::string newName = sqlIdentifier(table + "_rebuilt");
  // The chain stops at the first failure and undoes nothing itself; that is left to the
  // surrounding runAtomically. Any table already bearing the "_rebuilt" name is lost. The old
  // table must go before the rename, which needs its name.
  if (!connection->execute("drop table if exists " + newName) ||
      !connection->execute("create table " + newName + "(" + definitions + ")") ||
      !connection->execute("insert into " + newName + "(" + names + ") select " + names +
                           " from " + oldName + " order by rowid") ||
      !connection->execute("drop table " + oldName)) {
    return false;
  }
  // Called while the old table is gone and the new one still has its temporary name.
  if (auto hook = g_rebuildHook.load(); hook != nullptr) hook(table);
  if (!connection->execute("alter table " + newName + " rename to " + oldName)) return false;
  // Index names are unique within a file and the texts name the original table, so this has to
  // wait for both the drop and the rename.
  for (const std::string& index : indexes) {
    // query() runs the first statement of its text only.
    std::unique_ptr<QueryResult> made = connection->query(index);
    if (made == nullptr) return false;
  }
  return true;
}

}  // namespace

// The order of the tests decides, as in SQLite: "FLOATING POINT" is kInteger because POINT
// contains INT, while "DECIMAL(10,2)" matches nothing and ends as kNumeric.
ColumnAffinity affinityOfDeclaredType(std::string_view declared) {
  const std::string type = upper(declared);
  if (contains(type, "INT")) return ColumnAffinity::kInteger;
  if (contains(type, "CHAR") || contains(type, "CLOB") || contains(type, "TEXT")) {
    return ColumnAffinity::kText;
  }
  if (type.empty() || contains(type, "BLOB")) return ColumnAffinity::kBlob;
  if (contains(type, "REAL") || contains(type, "FLOA") || contains(type, "DOUB")) {
    return ColumnAffinity::kReal;
  }
  return ColumnAffinity::kNumeric;
}

// Appends to out without clearing it.
bool declaredColumnTypes(DbConnection* connection, const std::string& table,
                         std::vector<std::pair<std::string, std::string>>* out) {
  if (connection == nullptr || out == nullptr) return false;
  std::vector<ColumnDecl> columns;
  if (!readColumns(connection, table, &columns)) return false;
  for (ColumnDecl& column : columns) out->emplace_back(std::move(column.name), std::move(column.type));
  return true;
}

bool rebuildWithColumnTypes(DbConnection* connection, const std::string& table,
                            const std::vector<std::pair<std::string, std::string>>& newTypes) {
  if (connection == nullptr || table.empty()) return false;
  // Column names compare without case, as SQLite compares them.
  std::map<std::string, std::string> types;
  // Names differing only in case share one entry, and the last one wins.
  for (const auto& [name, type] : newTypes) types[upper(name)] = type;
  return connection->runAtomically(
      [connection, &table, &types] { return rebuildBody(connection, table, types); });
}

// Passing null removes the hook.
void setRebuildHookForTesting(void (*hook)(const std::string& table)) { g_rebuildHook = hook; }

}  // namespace zelkdb
