#include "ZELKDB/sqlite/TableBase.h"

#include <utility>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Platform.h"
#include "ZELKDB/sqlite/DbConnection.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/SqlIdentifier.h"

namespace zelkdb {

TableBase::~TableBase() = default;

bool TableBase::attach(const std::string& name, DbConnection* connection) {
  if (connection == nullptr || name.empty()) return false;
  name_ = name;
  connection_ = connection;
  handle_ = std::make_unique<TableHandle>(connection, name);
  // Read before createTable, so a roll-back during creation leaves an old count here and the next
  // recreateAfterRollback creates again.
  createdRollbacks_ = connection->rollbackCount();
  return createTable();
}

bool TableBase::recreateAfterRollback() {
  if (connection_ == nullptr) return false;
  const std::uint64_t now = connection_->rollbackCount();
  if (now == createdRollbacks_.load()) return true;
  if (!createTable()) return false;
  // Stores the count read at the top, not a fresh one, for the same reason; after a failure the
  // old count stays and the next call retries.
  createdRollbacks_ = now;
  return true;
}

bool TableBase::dropTable() {
  if (handle_ == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(ensuredMutex_);
    ensuredList_.clear();
  }
  const std::string sql = "drop table if exists " + handle_->sqlName();
  // Statements of other threads end quickly, so a gap comes soon; the wait is
  // bounded like the busy timeout, and any other failure ends it at once.
  constexpr int kSleepMs = 1;
  for (int waited = 0;; waited += kSleepMs) {
    const std::uint32_t code = handle_->executeWithCode(sql);
    if (code == kCodeOk) return true;
    if (code != kCodeLocked || waited >= kDropWaitMs) return false;
    sleepMs(kSleepMs);
  }
}

bool TableBase::ensureColumns(std::string names) {
  if (handle_ == nullptr) return false;
  // Generation 0 means "not open": always probe then.
  // A column added inside a transaction that was rolled back is gone again.
  const std::uint64_t generation = connection_->openGeneration();
  const std::uint64_t rollbacks = connection_->rollbackCount();
  if (generation != 0) {
    std::lock_guard<std::mutex> guard(ensuredMutex_);
    if (generation == ensuredGeneration_ && rollbacks == ensuredRollbacks_ &&
        names == ensuredList_) {
      return true;
    }
  }
  if (!probeColumns(names)) return false;
  // The probe is remembered only if neither counter moved while it ran. A reopen or roll-back in
  // between could have undone an added column.
  const std::uint64_t after = connection_->openGeneration();
  if (after != 0 && after == generation && connection_->rollbackCount() == rollbacks) {
    std::lock_guard<std::mutex> guard(ensuredMutex_);
    ensuredList_ = std::move(names);
    ensuredGeneration_ = after;
    ensuredRollbacks_ = rollbacks;
  }
  return true;
}

bool TableBase::probeColumns(const std::string& names) {
  const std::string table = handle_->sqlName();
  // Every piece takes part, empty ones too: an empty piece cannot be added and
  // fails the step, which shows a malformed list at once.
  for (const std::string& column : splitText(names, ",")) {
    // Any probe error leads to the ALTER, so a missing table fails both steps and returns false.
    // Columns added before a failing piece stay.
    std::unique_ptr<QueryResult> probe;
    if (handle_->queryWithCode("select " + column + " from " + table + " LIMIT 1", &probe) ==
        kCodeOk) {
      continue;
    }
    std::unique_ptr<QueryResult> added;
    if (handle_->queryWithCode("ALTER TABLE " + table + " ADD COLUMN " + column, &added) !=
        kCodeOk) {
      return false;
    }
  }
  return true;
}

bool TableBase::createWith(const std::string& columns, std::initializer_list<IndexDef> indexes,
                           const std::string& ensureList) {
  if (handle_ == nullptr) return false;
  const bool created = handle_->createTable(columns);
  for (const IndexDef& index : indexes) {
    if (index.columns == nullptr || index.name == nullptr) continue;
    // A failed index (it exists already) does not fail the create step.
    (void)handle_->createIndex(index.columns, index.name);
  }
  // Runs even when creation failed, but the result needs both.
  const bool ensured = ensureColumns(ensureList);
  return ensured && created;
}

}  // namespace zelkdb
