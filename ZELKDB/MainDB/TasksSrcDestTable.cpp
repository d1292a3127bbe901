/*
 * Stores the source and destination of a task, one row for each uid and type. Whole rows go
 * through insert and updateAll, which let idColumns pick the ids to store; insertSide,
 * updateSource and updateDestination write the ids just as the row gives them. Reads fetch one
 * side, or one side's time, and the result codes or the found flag keep a missing row apart from a
 * failed query. The original flag has its own pair of methods and applies to "recovery" rows only.
 */
#include "ZELKDB/MainDB/TasksSrcDestTable.h"

#include <utility>

#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb {

namespace {

// Only id is a key, so the schema accepts two rows with the same uid and type. The updates change
// every match, while the reads order by id and take the lowest.
constexpr const char* kCreateColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "uid varchar(65) not null,"
    "type varchar(10) ,"
    "src varchar(4096) ,"
    "srcids varchar(2048) ,"
    "dest varchar(4096) ,"
    "destids varchar(2048) ,"
    "idflags varchar(2048) ,"
    "backupfromtime integer ,"
    "backuptotime integer ,"
    "version integer ,"
    "original blob(0),"
    "isdestgroup blob(0)";

constexpr const char* kExists =
    "select 1 from tasks_src_dest where uid = ? and type = ? limit 1";
// original is left out, so a new row holds null there; updateAll does not name it either and
// leaves it unchanged.
constexpr const char* kInsert =
    "insert into tasks_src_dest(uid,type,src,srcids,dest,destids,idflags,backupfromtime,"
    "backuptotime,version,isdestgroup) values(?,?,?,?,?,?,?,?,?,?,?)";
constexpr const char* kUpdateAll =
    "update tasks_src_dest set src = ?, srcids = ?, dest = ?, destids = ?, idflags = ?, "
    "backupfromtime = ?, backuptotime = ?, version = ?, isdestgroup = ? "
    "where uid = ? and type = ?";
// The plain and the Cloud statement differ only in isdestgroup. That column describes the cloud
// side, so it is written together with whichever side that is.
constexpr const char* kUpdateSource =
    "update tasks_src_dest set src = ?, srcids = ?, backupfromtime = ?, version = ? "
    "where uid = ? and type = ?";
constexpr const char* kUpdateSourceCloud =
    "update tasks_src_dest set src = ?, srcids = ?, backupfromtime = ?, version = ?, "
    "isdestgroup = ? where uid = ? and type = ?";
constexpr const char* kUpdateDestination =
    "update tasks_src_dest set dest = ?, destids = ?, idflags = ?, backuptotime = ?, "
    "version = ? where uid = ? and type = ?";
constexpr const char* kUpdateDestinationCloud =
    "update tasks_src_dest set dest = ?, destids = ?, idflags = ?, backuptotime = ?, "
    "version = ?, isdestgroup = ? where uid = ? and type = ?";
constexpr const char* kDeleteTask = "delete from tasks_src_dest where uid = ?";
// The first row of the pair, should an older file hold two.
constexpr const char* kReadFrom =
    "select src,srcids,isdestgroup,version from tasks_src_dest where uid = ? and type = ? "
    "order by id limit 1";
constexpr const char* kReadTo =
    "select dest,destids,idflags,isdestgroup,version from tasks_src_dest "
    "where uid = ? and type = ? order by id limit 1";
constexpr const char* kReadFromTime =
    "select backupfromtime from tasks_src_dest where uid = ? and type = ? order by id limit 1";
constexpr const char* kReadToTime =
    "select backuptotime from tasks_src_dest where uid = ? and type = ? order by id limit 1";
constexpr const char* kSetOriginal =
    "update tasks_src_dest set original = ? where uid = ? and type = 'recovery'";
constexpr const char* kReadOriginal =
    "select original from tasks_src_dest where uid = ? and type = 'recovery' order by id limit 1";

std::int64_t flag(bool value) { return value ? 1 : 0; }

// Guarantees that a failure is never reported as success: should the mapped code come out as
// kCodeOk although the statement failed, kCodeStatementFailed takes its place.
std::uint32_t failureCode(int sqliteCode) {
  const std::uint32_t code = mapSqliteCode(sqliteCode);
  return code == kCodeOk ? kCodeStatementFailed : code;
}

}  // namespace

bool TasksSrcDestTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

// Returns the values for the columns srcids and destids, in that order. The group flag chooses
// between groupids and destids, and the type decides which column receives the choice. A backup
// with srcids "3", destids "7", groupids "9" and isdestgroup set yields {"3", "9"}; without the
// flag it yields {"3", "7"}. For other types the choice goes into the first column.
std::pair<std::string, std::string> TasksSrcDestTable::idColumns(const SrcDestRow& row) {
  const std::string& cloud = row.isdestgroup ? row.groupids : row.destids;
  if (row.type == kTypeBackup) return {row.srcids, cloud};
  return {cloud, row.destids};
}

bool TasksSrcDestTable::exists(const std::string& uid, const std::string& type, bool* ok) {
  if (ok != nullptr) *ok = false;
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kExists);
  if (!st.bindAll({sqlText(uid), sqlText(type)})) return false;
  const bool found = st.step();
  // A finished query without a row sets ok to true and returns false; an error leaves ok false, so
  // a caller can avoid inserting on a lookup that failed.
  if (ok != nullptr) *ok = found || st.succeeded();
  return found;
}

namespace {

// The ids are separate arguments because the two callers differ only there: insert passes the
// result of idColumns, insertSide the row's own fields.
bool insertWith(TableHandle& handle, const SrcDestRow& row, const std::string& srcids,
                const std::string& destids) {
  return handle.execute(
      kInsert, {sqlText(row.uid), sqlText(row.type), sqlText(row.src), sqlText(srcids),
                sqlText(row.dest), sqlText(destids), sqlText(row.idflags),
                sqlInt(row.backupfromtime), sqlInt(row.backuptotime), sqlInt(row.version),
                sqlInt(flag(row.isdestgroup))});
}

}  // namespace

bool TasksSrcDestTable::insert(const SrcDestRow& row) {
  if (handle() == nullptr) return false;
  const auto [srcids, destids] = idColumns(row);
  return insertWith(*handle(), row, srcids, destids);
}

// groupids is not looked at here. A caller storing a group has to put its ids into srcids or
// destids itself.
bool TasksSrcDestTable::insertSide(const SrcDestRow& row) {
  return handle() != nullptr && insertWith(*handle(), row, row.srcids, row.destids);
}

bool TasksSrcDestTable::updateAll(const SrcDestRow& row) {
  // Adds the listed columns that an older file lacks before the update names them; SQLite refuses
  // to prepare a statement with an unknown column.
  if (handle() == nullptr || !ensureColumns(kColumnList)) return false;
  const auto [srcids, destids] = idColumns(row);
  return handle()->execute(
      kUpdateAll, {sqlText(row.src), sqlText(srcids), sqlText(row.dest), sqlText(destids),
                   sqlText(row.idflags), sqlInt(row.backupfromtime), sqlInt(row.backuptotime),
                   sqlInt(row.version), sqlInt(flag(row.isdestgroup)), sqlText(row.uid),
                   sqlText(row.type)});
}

bool TasksSrcDestTable::updateSource(const SrcDestRow& row) {
  if (handle() == nullptr) return false;
  // When the source is not the cloud side, the group flag belongs to the destination. Writing it
  // here would overwrite what updateDestination stored.
  if (!sourceIsCloudSide(row.type)) {
    return handle()->execute(kUpdateSource,
                             {sqlText(row.src), sqlText(row.srcids), sqlInt(row.backupfromtime),
                              sqlInt(row.version), sqlText(row.uid), sqlText(row.type)});
  }
  return handle()->execute(
      kUpdateSourceCloud,
      {sqlText(row.src), sqlText(row.srcids), sqlInt(row.backupfromtime), sqlInt(row.version),
       sqlInt(flag(row.isdestgroup)), sqlText(row.uid), sqlText(row.type)});
}

bool TasksSrcDestTable::updateDestination(const SrcDestRow& row) {
  if (handle() == nullptr) return false;
  // The reverse of the test in updateSource, so for a given type exactly one of the two methods
  // writes isdestgroup. Both write version, and the later call wins.
  if (sourceIsCloudSide(row.type)) {
    return handle()->execute(kUpdateDestination,
                             {sqlText(row.dest), sqlText(row.destids), sqlText(row.idflags),
                              sqlInt(row.backuptotime), sqlInt(row.version), sqlText(row.uid),
                              sqlText(row.type)});
  }
  return handle()->execute(kUpdateDestinationCloud,
                           {sqlText(row.dest), sqlText(row.destids), sqlText(row.idflags),
                            sqlInt(row.backuptotime), sqlInt(row.version),
                            sqlInt(flag(row.isdestgroup)), sqlText(row.uid), sqlText(row.type)});
}

bool TasksSrcDestTable::removeTask(const std::string& uid) {
  return handle() != nullptr && handle()->execute(kDeleteTask, {sqlText(uid)});
}

// Fills only the fields of the requested side plus isdestgroup and version; uid, type and the
// other side keep their values. One SrcDestRow can therefore be completed by two calls, one per
// side.
std::uint32_t TasksSrcDestTable::readSide(const std::string& uid, const std::string& type,
                                          SrcDestSide side, SrcDestRow* row) {
  if (row == nullptr) return kCodeStatementFailed;
  if (handle() == nullptr) return kCodeTableQueryUnbound;
  CachedStatement st = handle()->prepare(side == SrcDestSide::kFrom ? kReadFrom : kReadTo);
  if (!st.valid()) return failureCode(st.lastCode());
  if (!st.bindAll({sqlText(uid), sqlText(type)})) return kCodeStatementFailed;
  // A query that ended without a row gives kCodeNoSideRow; an error gives its mapped code.
  if (!st.step()) return st.succeeded() ? kCodeNoSideRow : failureCode(st.lastCode());
  if (side == SrcDestSide::kFrom) {
    row->src = st.string(0);
    row->srcids = st.string(1);
    row->isdestgroup = st.int32(2) != 0;
    row->version = st.int32(3);
  } else {
    row->dest = st.string(0);
    // Receives the column as stored. For a backup that insert wrote with isdestgroup set, these
    // are the group's ids; groupids is not filled, so the flag tells how to take them.
    row->destids = st.string(1);
    row->idflags = st.string(2);
    row->isdestgroup = st.int32(3) != 0;
    row->version = st.int32(4);
  }
  return kCodeOk;
}

bool TasksSrcDestTable::readTime(const std::string& uid, const std::string& type,
                                 SrcDestSide side, std::int64_t* time, bool* found) {
  // Checked before found is touched: on this early false the flag keeps its old value, so look at
  // the return value first.
  if (time == nullptr || found == nullptr || handle() == nullptr) return false;
  *found = false;
  CachedStatement st =
      handle()->prepare(side == SrcDestSide::kFrom ? kReadFromTime : kReadToTime);
  if (!st.bindAll({sqlText(uid), sqlText(type)})) return false;
  if (st.step()) {
    *time = st.int64(0);
    *found = true;
    return true;
  }
  // True with found = false means the pair has no row; time is then unchanged.
  return st.succeeded();
}

// The statement fixes the type to "recovery", so a backup row under the same uid is not affected,
// and no row is created when there is none.
bool TasksSrcDestTable::setOriginal(const std::string& uid, bool original) {
  return handle() != nullptr &&
         handle()->execute(kSetOriginal, {sqlInt(flag(original)), sqlText(uid)});
}

std::uint32_t TasksSrcDestTable::readOriginal(const std::string& uid, bool* original) {
  if (original == nullptr) return kCodeStatementFailed;
  if (handle() == nullptr) return kCodeTableQueryUnbound;
  CachedStatement st = handle()->prepare(kReadOriginal);
  if (!st.valid()) return failureCode(st.lastCode());
  if (!st.bindAll({sqlText(uid)})) return kCodeStatementFailed;
  // A task without a "recovery" row gets its own code, so the caller can tell it from a stored
  // false.
  if (!st.step()) return st.succeeded() ? kCodeNoOriginalRow : failureCode(st.lastCode());
  *original = st.int64(0) != 0;
  return kCodeOk;
}

}  // namespace zelkdb
