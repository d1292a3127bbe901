/*
 * Reads the declared column types of an attached table and passes it to the rebuild only if a
 * cloud-id column has an affinity that would convert text, so a table already rebuilt is left
 * alone.
 */
#include "ZELKDB/TaskDB/FileTables/NodeColumns.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "ZELKDB/common/Log.h"
#include "ZELKDB/sqlite/TableBase.h"
#include "ZELKDB/sqlite/TableRebuild.h"

namespace zelkdb {

namespace {

// SQLite matches column names without regard to ASCII case, so "SNODE" counts as sNode here, while
// "sNode2" fails on length.
bool isNodeColumn(const std::string& name) {
  auto same = [&name](const char* other) {
    if (name.size() != std::char_traits<char>::length(other)) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      // tolower is undefined for negative values, which a plain char holding a non-ASCII byte can
      // have.
      if (std::tolower(static_cast<unsigned char>(name[i])) !=
          std::tolower(static_cast<unsigned char>(other[i]))) {
        return false;
      }
    }
    return true;
  };
  return same("sNode") || same("tNode");
}

}  // namespace

bool ensureTextNodeColumns(const TableBase& table) {
  DbConnection* connection = table.connection();
  if (connection == nullptr) return false;
  std::vector<std::pair<std::string, std::string>> columns;
  if (!declaredColumnTypes(connection, table.name(), &columns)) return false;
  bool converting = false;
  for (const auto& [name, type] : columns) {
    if (!isNodeColumn(name)) continue;
    const ColumnAffinity affinity = affinityOfDeclaredType(type);
    // Blob affinity, which a column declared without a type gets, also stores text unchanged, so
    // it needs no rebuild.
    if (affinity != ColumnAffinity::kText && affinity != ColumnAffinity::kBlob) converting = true;
  }
  if (!converting) return true;
  if (rebuildWithColumnTypes(connection, table.name(), {{"sNode", "text"}, {"tNode", "text"}})) {
    return true;
  }
  ZELK_LOG_ERROR("[DBERR] files table %s keeps its numeric cloud-id columns: the rebuild failed",
                 table.name().c_str());
  return false;
}

}  // namespace zelkdb
