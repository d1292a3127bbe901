/*
 * Reads and writes the cloud account rows through statements prepared on the table's handle, with
 * keys and values bound as parameters. write() looks the row up and then picks update or insert,
 * while setFigure() and setDestination() first make sure a row exists and then update it.
 * Whole-row reads share one column list and readRow(), so the SQL order and the reader's column
 * indexes must change together. A step() that yields no row can mean an empty result or an error,
 * and the readers ask succeeded() to tell which.
 */
#include "ZELKDB/MainDB/NativeCloudsTable.h"

#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb {

namespace {

// The primary key limits the table to one row per clouduid. Apart from clouduid and userid no
// column is declared not null, so the reads have to cope with NULL figures.
constexpr const char* kCreateColumns =
    "clouduid varchar(260) not null,"
    "userid varchar(65) not null,"
    "totalspace integer,"
    "totalbackupspace integer,"
    "usespace integer,"
    "usebackupspace integer,"
    "limitspace integer,"
    "sapcemag integer,"
    "name varchar(65) ,"
    "destid text ,"
    "destpath text ,"
    "updatetime integer ,"
    "cloudtype integer ,"
    "account varchar(65) ,"
    "errorcode int blob(0),"
    "PRIMARY KEY(clouduid)";

// Reads select the fifteen columns in list order, so one reader serves all.
#define ZELK_CLOUD_COLUMNS                                                                    \
  "clouduid,userid,totalspace,totalbackupspace,usespace,usebackupspace,limitspace,sapcemag," \
  "name,destid,destpath,updatetime,cloudtype,account,errorcode"

constexpr const char* kExists = "select 1 from native_clouds where clouduid = ? limit 1";
// The fifteen placeholders follow ZELK_CLOUD_COLUMNS, so clouduid is bound first here.
constexpr const char* kInsert = "insert into native_clouds(" ZELK_CLOUD_COLUMNS
                                ") values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// In this statement clouduid is the last parameter, behind the where, which is why write() needs
// two differently ordered bind lists.
constexpr const char* kUpdate =
    "update native_clouds set userid = ?, totalspace = ?, totalbackupspace = ?, usespace = ?, "
    "usebackupspace = ?, limitspace = ?, sapcemag = ?, name = ?, destid = ?, destpath = ?, "
    "updatetime = ?, cloudtype = ?, account = ?, errorcode = ? where clouduid = ?";
constexpr const char* kSelectByUid =
    "select " ZELK_CLOUD_COLUMNS " from native_clouds where clouduid = ? limit 1";
// userid has no unique constraint, so one user may own several rows; without an "order by", which
// of them comes back is not fixed.
constexpr const char* kSelectByUserId =
    "select " ZELK_CLOUD_COLUMNS " from native_clouds where userid = ? limit 1";
constexpr const char* kSelectAll = "select " ZELK_CLOUD_COLUMNS " from native_clouds";
constexpr const char* kSelectName = "select name from native_clouds where clouduid = ?";
constexpr const char* kSelectUpdateTime =
    "select updatetime from native_clouds where clouduid = ?";
constexpr const char* kDelete = "delete from native_clouds where clouduid = ?";
constexpr const char* kSetDestination =
    "update native_clouds set destid = ?, destpath = ? where clouduid = ?";

#undef ZELK_CLOUD_COLUMNS

// Indexed by CloudFigure.
constexpr const char* kSetFigure[] = {
    "update native_clouds set totalspace = ? where clouduid = ?",
    "update native_clouds set totalbackupspace = ? where clouduid = ?",
    "update native_clouds set usespace = ? where clouduid = ?",
    "update native_clouds set usebackupspace = ? where clouduid = ?",
    "update native_clouds set limitspace = ? where clouduid = ?",
    "update native_clouds set sapcemag = ? where clouduid = ?",
    "update native_clouds set updatetime = ? where clouduid = ?",
};

// `nullFigure` is what a NULL space figure or update time reads as.
NativeCloudRow readRow(const StatementView& st, std::int64_t nullFigure) {
  // Covers the five space figures and updatetime only; sapcemag, cloudtype and errorcode are read
  // directly. A NULL totalspace therefore becomes 0 through readOne() but -1 through readAll().
  auto figure = [&](int column) { return st.isNull(column) ? nullFigure : st.int64(column); };
  NativeCloudRow row;
  row.clouduid = st.string(0);
  row.userid = st.string(1);
  row.totalspace = figure(2);
  row.totalbackupspace = figure(3);
  row.usespace = figure(4);
  row.usebackupspace = figure(5);
  row.limitspace = figure(6);
  row.sapcemag = st.int32(7);
  row.name = st.string(8);
  row.destid = st.string(9);
  row.destpath = st.string(10);
  row.updatetime = figure(11);
  row.cloudtype = st.int32(12);
  row.account = st.string(13);
  row.errorcode = st.int32(14);
  return row;
}

// The code of a failed select; never 0, which would read as "no row".
std::uint32_t failureCode(int sqliteCode) {
  const std::uint32_t code = mapSqliteCode(sqliteCode);
  return code == kCodeOk ? kCodeStatementFailed : code;
}

}  // namespace

bool NativeCloudsTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

// Has three outcomes: true when a row is there, false with `ok` true when there is none, and false
// with `ok` false when the query could not run. `ok` is cleared first so that each early return
// reports a failure.
bool NativeCloudsTable::exists(const std::string& clouduid, bool* ok) {
  if (ok != nullptr) *ok = false;
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kExists);
  if (!st.bindAll({sqlText(clouduid)})) return false;
  const bool found = st.step();
  if (ok != nullptr) *ok = found || st.succeeded();
  return found;
}

bool NativeCloudsTable::write(const std::string& clouduid, const NativeCloudRow& row) {
  bool ok = false;
  const bool found = exists(clouduid, &ok);
  // Without this test a failed lookup would pass for a missing row and lead to an insert. It also
  // covers a null handle, so the calls below can use handle() directly.
  if (!ok) return false;
  if (found) {
    return handle()->execute(
        kUpdate, {sqlText(row.userid), sqlInt(row.totalspace), sqlInt(row.totalbackupspace),
                  sqlInt(row.usespace), sqlInt(row.usebackupspace), sqlInt(row.limitspace),
                  sqlInt(row.sapcemag), sqlText(row.name), sqlText(row.destid),
                  sqlText(row.destpath), sqlInt(row.updatetime), sqlInt(row.cloudtype),
                  sqlText(row.account), sqlInt(row.errorcode), sqlText(clouduid)});
  }
  return handle()->execute(
      kInsert, {sqlText(clouduid), sqlText(row.userid), sqlInt(row.totalspace),
                sqlInt(row.totalbackupspace), sqlInt(row.usespace), sqlInt(row.usebackupspace),
                sqlInt(row.limitspace), sqlInt(row.sapcemag), sqlText(row.name),
                sqlText(row.destid), sqlText(row.destpath), sqlInt(row.updatetime),
                sqlInt(row.cloudtype), sqlText(row.account), sqlInt(row.errorcode)});
}

// An existing row is left untouched. For a missing one write() repeats the lookup before it
// inserts the default row.
bool NativeCloudsTable::insertEmptyIfMissing(const std::string& clouduid) {
  bool ok = false;
  if (exists(clouduid, &ok)) return true;
  if (!ok) return false;
  return write(clouduid, NativeCloudRow{});
}

bool NativeCloudsTable::setFigure(const std::string& clouduid, CloudFigure figure,
                                  std::int64_t value) {
  const auto index = static_cast<std::size_t>(figure);
  // Rejects a number outside the enum before anything is written, so a bad figure does not leave
  // an empty row behind. As an example, kSpaceMag is 5 and selects the sapcemag statement.
  if (index >= std::size(kSetFigure)) return false;
  if (!insertEmptyIfMissing(clouduid)) return false;
  return handle()->execute(kSetFigure[index], {sqlInt(value), sqlText(clouduid)});
}

bool NativeCloudsTable::setDestination(const std::string& clouduid, const std::string& destid,
                                       const std::string& destpath) {
  // Needed because an update on a missing row would change nothing. If the update then fails, the
  // row inserted here is not removed by this method.
  if (!insertEmptyIfMissing(clouduid)) return false;
  return handle()->execute(kSetDestination,
                           {sqlText(destid), sqlText(destpath), sqlText(clouduid)});
}

bool NativeCloudsTable::remove(const std::string& clouduid) {
  return handle() != nullptr && handle()->execute(kDelete, {sqlText(clouduid)});
}

// The result tells whether the query worked, not whether a row was found: no match returns true
// with `found` false and leaves `row` as it was.
bool NativeCloudsTable::readOne(const char* sql, const std::string& key, NativeCloudRow* row,
                                bool* found) {
  if (row == nullptr || found == nullptr || handle() == nullptr) return false;
  *found = false;
  CachedStatement st = handle()->prepare(sql);
  if (!st.bindAll({sqlText(key)})) return false;
  if (st.step()) {
    *row = readRow(st, 0);
    *found = true;
    return true;
  }
  return st.succeeded();
}

bool NativeCloudsTable::readByUid(const std::string& clouduid, NativeCloudRow* row, bool* found) {
  return readOne(kSelectByUid, clouduid, row, found);
}

bool NativeCloudsTable::readByUserId(const std::string& userid, NativeCloudRow* row,
                                     bool* found) {
  return readOne(kSelectByUserId, userid, row, found);
}

// Rows are added behind what the vector already holds, and those read before an error stay in it
// when the result is false.
bool NativeCloudsTable::readAll(std::vector<NativeCloudRow>* rows) {
  if (rows == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kSelectAll);
  while (st.step()) rows->push_back(readRow(st, -1));
  return st.succeeded();
}

// Returns a code, not a success flag: 1 for a found name, 0 for no row, anything else for a
// failure. `name` is written only when a row was found.
std::uint32_t NativeCloudsTable::readName(const std::string& clouduid, std::string* name) {
  if (name == nullptr) return kCodeStatementFailed;
  if (handle() == nullptr) return kCodeTableQueryUnbound;
  CachedStatement st = handle()->prepare(kSelectName);
  if (!st.valid()) return failureCode(st.lastCode());
  if (!st.bindAll({sqlText(clouduid)})) return kCodeStatementFailed;
  if (st.step()) {
    *name = st.string(0);
    return kNameFound;
  }
  return st.succeeded() ? kNameMissing : failureCode(st.lastCode());
}

bool NativeCloudsTable::readUpdateTime(const std::string& clouduid, std::int64_t* time,
                                       bool* found) {
  if (time == nullptr || found == nullptr || handle() == nullptr) return false;
  *found = false;
  CachedStatement st = handle()->prepare(kSelectUpdateTime);
  if (!st.bindAll({sqlText(clouduid)})) return false;
  // A row with a NULL time still counts as found and gives -1, whereas readByUid() reports the
  // same row's updatetime as 0.
  if (st.step()) {
    *time = st.isNull(0) ? -1 : st.int64(0);
    *found = true;
    return true;
  }
  return st.succeeded();
}

}  // namespace zelkdb
