// The error-list reader, the error flag, the message look-up and the state
// corrections after a crash or a cancel, on the files table of one version.
#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb {

namespace {

enum ReportSql : std::size_t {
  kUnfinished,
  kHasUnfinished,
  kMsgByCode,
  kToRetry,
  kToWaiting,
  kMarkUnstarted,
  kReportSqlCount
};

// Stored numbers the statements compare with.
constexpr int kStoredWaiting = 0;
constexpr int kStoredCurrent = 1;
constexpr int kStoredDone = 2;
constexpr int kStoredFinal = 3;
constexpr int kStoredRetry = 4;

}  // namespace

const std::string& FilesTable::reportSql(std::size_t which) const {
  std::call_once(reportSqlOnce_, [this] {
    const std::string t = handle()->sqlName();
    reportSql_.resize(kReportSqlCount);
    reportSql_[kUnfinished] = "select tNode, id, code, status ,msg, sName from " + t +
                              " where type=0 and status != 2 and status != 3 ORDER BY id limit 2000";
    reportSql_[kHasUnfinished] =
        "select status from " + t + " where status!=? and status !=3 ORDER BY id LIMIT ?";
    reportSql_[kMsgByCode] = "select msg from " + t + " where code=? ORDER BY id";
    // Whole files and other items not done, final or retrying go to retry.
    // Chunks (type 2) count as finished in 2, 4 and 9 (listFinishedChunks),
    // so a chunk left in flight or failed goes to waiting instead: after the
    // correction only chunks that were sent (2, 9) count as finished, and
    // finished chunks stay as they are.
    reportSql_[kToRetry] = "update " + t +
                           " set status=case when type=2 then ? else ? end"
                           " where (type!=2 and status!=? and status!=? and status!=?)"
                           " or (type=2 and (status=? or status=?))";
    reportSql_[kToWaiting] = "update " + t + " set status=? where status=?";
    reportSql_[kMarkUnstarted] =
        "update " + t + " set status=?,code=? where status=0 or status=1";
  });
  return reportSql_[which];
}

bool FilesTable::listUnfinishedFiles(std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>* out) {
  if (out == nullptr || handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(reportSql(kUnfinished));
  if (!stmt.valid()) return false;
  while (stmt.step()) {
    _tag_ZELK_FILE_AND_FLODER_ERROR_INFO& info = out->emplace_back();
    info.tNode = decodeQuotes(stmt.text(0));
    info.id = stmt.int32(1);
    // The column holds the 32-bit code as a signed number.
    info.errorcode = static_cast<std::uint32_t>(stmt.int64(2));
    info.status = stmt.int32(3);
    info.msg = stmt.string(4);
    info.itemfullpath = decodeQuotes(stmt.text(5));
  }
  return stmt.succeeded();
}

std::uint32_t FilesTable::hasUnfinishedFile(bool* has) {
  if (has == nullptr || handle() == nullptr) return kCodeNoUnfinishedResult;
  CachedStatement stmt = handle()->prepare(reportSql(kHasUnfinished));
  if (!stmt.valid()) {
    return stmt.lastCode() != 0 ? mapSqliteCode(stmt.lastCode()) : kCodeNoUnfinishedResult;
  }
  if (!bindValues(stmt, kStoredDone, 1)) return mapSqliteCode(stmt.lastCode());
  const bool found = stmt.step();
  if (!found && !stmt.succeeded()) return mapSqliteCode(stmt.lastCode());
  *has = found;
  return kCodeOk;
}

bool FilesTable::getMsgByCode(int code, std::string* msg) {
  if (msg == nullptr || handle() == nullptr) return false;
  CachedStatement stmt = handle()->prepare(reportSql(kMsgByCode));
  if (!stmt.valid() || !bindValues(stmt, code)) return false;
  while (stmt.step()) *msg = stmt.string(0);
  return stmt.succeeded();
}

bool FilesTable::correctAfterCrash() {
  if (handle() == nullptr) return false;
  return runStatement(reportSql(kToRetry), kStoredWaiting, kStoredRetry, kStoredDone, kStoredFinal,
                      kStoredRetry, kStoredCurrent, kStoredRetry);
}

bool FilesTable::moveInFlightToWaiting() {
  if (handle() == nullptr) return false;
  return runStatement(reportSql(kToWaiting), kStoredWaiting, kStoredCurrent);
}

bool FilesTable::markUnstarted(int storedStatus, std::uint32_t code) {
  if (handle() == nullptr) return false;
  // The code column holds the 32-bit value as a signed number, as every
  // other writer of the column stores it.
  return runStatement(reportSql(kMarkUnstarted), storedStatus, static_cast<std::int32_t>(code));
}

}  // namespace zelkdb
