// The error-list reader, the error flag and the state corrections after a
// crash or a cancel, on the files table of one sync version.
#include "ZELKDB/TaskDB/FileTables/FilesTable_Sync.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

namespace {

// hasUnfinishedFile returns this when SQLite gave no code to map: a null output, no handle, or a
// failed prepare whose last code is 0.
constexpr std::uint32_t kCodeNoUnfinishedResult = 52580434;  // 0x03225052

// Stored numbers the statements compare with.
constexpr std::int64_t kStoredWaiting = 0;
constexpr std::int64_t kStoredCurrent = 1;
constexpr std::int64_t kStoredDone = 2;

bool runWithValues(TableHandle* h, const std::string& sql, const SqlValues& values) {
  if (h == nullptr) return false;
  CachedStatement stmt = h->prepare(sql);
  return stmt.valid() && stmt.bindAll(values) && stmt.run();
}

}  // namespace

// At most 2000 rows are appended, lowest ids first, and nothing tells the caller that more exist.
// Rows read before a failing step stay in the vector although the result is false.
bool FilesTable_Sync::listUnfinishedFiles(std::vector<UnfinishedRow>* out) {
  if (out == nullptr || handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(
      "select tNode, id, code, status ,msg, sName from " + handle()->sqlName() +
      " where type=0 and status != 2 and status != 3 ORDER BY id limit 2000");
  if (!stmt.valid()) return false;
  while (stmt.step()) {
    UnfinishedRow& row = out->emplace_back();
    row.tNode = decodeQuotes(stmt.string(0));
    row.id = stmt.int32(1);
    // Undoes the signed storage of markUnstarted: 0x80000001 is stored as -2147483647, and the
    // cast turns that back into 0x80000001.
    row.code = static_cast<std::uint32_t>(stmt.int64(2));
    row.status = stmt.int32(3);
    row.msg = stmt.string(4);
    row.sName = decodeQuotes(stmt.string(5));
  }
  return stmt.succeeded();
}

// Looks at rows of every type, while listUnfinishedFiles takes type 0 alone, so this can report
// true when that list is empty. The output is written only together with kCodeOk.
std::uint32_t FilesTable_Sync::hasUnfinishedFile(bool* has) {
  if (has == nullptr || handle() == nullptr) return kCodeNoUnfinishedResult;
  CachedStatement stmt = handle()->prepare("select status from " + handle()->sqlName() +
                                           " where status!=? and status !=3 ORDER BY id LIMIT ?");
  if (!stmt.valid()) {
    return stmt.lastCode() != 0 ? mapSqliteCode(stmt.lastCode()) : kCodeNoUnfinishedResult;
  }
  if (!stmt.bindAll({sqlInt(kStoredDone), sqlInt(1)})) return mapSqliteCode(stmt.lastCode());
  const bool found = stmt.step();
  // step() returns false at the end of the rows as well as on an error; succeeded() tells the two
  // apart.
  if (!found && !stmt.succeeded()) return mapSqliteCode(stmt.lastCode());
  *has = found;
  return kCodeOk;
}

bool FilesTable_Sync::moveInFlightToWaiting() {
  if (handle() == nullptr) return false;
  return runWithValues(handle(),
                       "update " + handle()->sqlName() + " set status=? where status=?",
                       {sqlInt(kStoredWaiting), sqlInt(kStoredCurrent)});
}

// Rows in status 2 or 3 keep both their status and their code.
bool FilesTable_Sync::markUnstarted(int stored, std::uint32_t code) {
  if (handle() == nullptr) return false;
  // The code column holds the 32-bit value as a signed number.
  return runWithValues(handle(),
                       "update " + handle()->sqlName() +
                           " set status=?,code=? where status=0 or status=1",
                       {sqlInt(stored), sqlInt(static_cast<std::int32_t>(code))});
}

}  // namespace zelkdb
