// Files tables as older releases created them, for the tests that open such
// files: sNode and tNode declared integer, so that SQLite stores an
// identifier that reads as a number as that number. Rows are written by raw
// SQL with the identifiers bound as text, as those releases wrote them.
#ifndef ZELKDB_TESTS_SUPPORT_OLDERFILESTABLES_H_
#define ZELKDB_TESTS_SUPPORT_OLDERFILESTABLES_H_

#include <sqlite3.h>

#include <string>
#include <vector>

namespace zelkdb::testing {

// The cloud identifiers that an integer declaration changes, each with the
// text it reads back as from an older table, and one it leaves alone.
struct MangledIdentifier {
  const char* given;
  const char* inOlderTable;
};
inline constexpr MangledIdentifier kMangledIdentifiers[] = {
    {"0012", "12"},
    {"007", "7"},
    {"1e3", "1000"},
    {"12345678901234567890", "1.23456789012346e+19"},
    {"-0", "0"},
    {"+7", "7"},
    {"1.50", "1.5"},
    {"node-7", "node-7"},
};

// The create statement of an older files table named `table` (backup tables
// end with uploadSize, sync tables do not) and its five indexes, named as
// those releases named them, after `indexPrefix` (index names are shared by
// the tables of a file).
inline std::string olderFilesTableSql(const std::string& table, bool sync,
                                      const std::string& indexPrefix = "") {
  std::string sql =
      "create table " + table +
      "(id integer not null,pid integer not null,type integer not null,code integer,"
      "sDid integer,tDid integer,status integer,time integer,size integer,sNode integer,"
      "tNode integer,sName varchar(512) not null,tName varchar(512) not null,"
      "md5 varchar(512) not null,msg varchar(512) not null,bfid integer," +
      std::string(sync ? "" : "uploadSize varchar(512) not null,") + "PRIMARY KEY(id));";
  static const char* const kIndexes[][2] = {{"pid,sName,status", "pssIndex"},
                                            {"status", "statusIndex"},
                                            {"pid,type,status", "ptsIndex"},
                                            {"pid,code", "pidCodeIndex"},
                                            {"tNode", "tNodeIndex"}};
  for (const auto& index : kIndexes) {
    sql += "create index " + indexPrefix + index[1] + " on " + table + "(" + index[0] + ");";
  }
  return sql;
}

// Writes one row of an older table: id, pid = id % 7, type 0, stored status
// `status`, both cloud identifiers `node` bound as text, sName "f<id>".
// False when a statement fails.
inline bool insertOlderRow(sqlite3* db, const std::string& table, bool sync, int id,
                           const std::string& node, int status = 0) {
  const std::string sql =
      "insert into " + table +
      "(id,pid,type,code,sDid,tDid,status,time,size,sNode,tNode,sName,tName,md5,msg,bfid" +
      (sync ? "" : ",uploadSize") + ") values(?,?,0,0,1,1,?,0,?,?,?,?,?,'','',0" +
      (sync ? "" : ",''") + ")";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  const std::string name = "f" + std::to_string(id);
  sqlite3_bind_int(stmt, 1, id);
  sqlite3_bind_int(stmt, 2, id % 7);
  sqlite3_bind_int(stmt, 3, status);
  sqlite3_bind_int64(stmt, 4, 100 + id);
  sqlite3_bind_text(stmt, 5, node.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 6, node.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 7, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 8, name.c_str(), -1, SQLITE_TRANSIENT);
  const bool done = sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return done;
}

// Every row of `table` in rowid order, one text per row: each column as
// typeof:quote(value), except sNode and tNode, given as the text they read
// back as. Empty when the query fails.
inline std::vector<std::string> storedRows(sqlite3* db, const std::string& table) {
  std::vector<std::string> rows;
  const std::string sql = "select * from " + table + " order by rowid";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const std::string column = sqlite3_column_name(stmt, c);
      const int type = sqlite3_column_type(stmt, c);  // before the text conversion
      const unsigned char* text = sqlite3_column_text(stmt, c);
      const std::string value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      if (column == "sNode" || column == "tNode") {
        row += column + "=" + value + ";";
      } else {
        row += column + "=" + std::to_string(type) + ":" + value + ";";
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_OLDERFILESTABLES_H_
