/*
 * Reads and writes account rows through SQL that names the table outright and binds the caller's
 * values. On the way in, the four session values pass through protectAll before a row statement
 * runs; on the way out, readRow and readSessionId undo the protection. write and setCurrentSession
 * ask exists whether to update or insert, and stop when that query itself fails. The current-user
 * flag links the rest: clearCurrentUser, setCurrentByUserId and setCurrentSession change it, while
 * logOut with an empty account and readLastCurrent select by it. With no handle, the row
 * operations return false.
 */
#include "ZELKDB/MainDB/NativeUsersTable.h"

#include "ZELKDB/common/Log.h"
#include "ZELKDB/platform/SecretBox.h"

namespace zelkdb {

namespace {

// subinfo is the one column that may be null. The others have no default, so an insert has to name
// all of them, and kInsert can leave out only subinfo.
constexpr const char* kCreateColumns =
    "account varchar(1024) not null,"
    "token varchar(1024) not null,"
    "iscuruser int  not null,"
    "isautolog int  not null,"
    "userid varchar(65) not null,"
    "cookie varchar(1024) not null,"
    "sessionid varchar(1024) not null,"
    "remberme varchar(1024) not null,"
    "subinfo TEXT,"
    "PRIMARY KEY(account)";

// Every read selects the same eight columns in this order, so that one reader
// turns any of them into a row.
#define ZELK_USER_COLUMNS "userid,token,iscuruser,isautolog,account,cookie,sessionid,remberme"

constexpr const char* kExists = "select 1 from native_users where account = ? limit 1";
// The account is the last parameter here but the first in kInsert, so the two value lists in
// write() are not interchangeable.
constexpr const char* kUpdate =
    "update native_users set token = ?, iscuruser = ?, isautolog = ?, userid = ?, cookie = ?, "
    "sessionid = ?, remberme = ? where account = ?";
constexpr const char* kInsert =
    "insert into native_users(account,token,iscuruser,isautolog,userid,cookie,sessionid,remberme) "
    "values(?,?,?,?,?,?,?,?)";
constexpr const char* kClearCurrent = "update native_users set iscuruser=0";
constexpr const char* kLogOutAccount =
    "update native_users set isautolog = 0, sessionid = '', token = '', cookie = '', "
    "remberme = '' where account = ?";
// iscuruser is not touched, so a signed-out row stays the current one and readLastCurrent still
// returns it, with its session values emptied.
constexpr const char* kLogOutCurrent =
    "update native_users set isautolog = 0, sessionid = '', token = '', cookie = '', "
    "remberme = '' where iscuruser = 1";
constexpr const char* kClearToken = "update native_users set token = '' where account = ?";
constexpr const char* kSetAutoLogin = "update native_users set isautolog = ? where account = ?";
constexpr const char* kSetCurrentByUserId =
    "update native_users set iscuruser = ? where userid = ?";
// Sets the flag on one row only; setCurrentSession runs kClearCurrent before it to keep a single
// current user.
constexpr const char* kSetSession =
    "update native_users set sessionid = ?, iscuruser = 1 where account = ?";
constexpr const char* kSelectByUserId =
    "select " ZELK_USER_COLUMNS " from native_users where userid = ? limit 1";
constexpr const char* kSelectAll = "select " ZELK_USER_COLUMNS " from native_users";
constexpr const char* kSelectSession = "select sessionid from native_users where account = ?";
constexpr const char* kSelectCurrent =
    "select " ZELK_USER_COLUMNS " from native_users where iscuruser = 1";

#undef ZELK_USER_COLUMNS

// The indexes follow ZELK_USER_COLUMNS, not the order of the struct or of kCreateColumns: account,
// for example, is column 4 here although it comes first in the table. A change to that macro has
// to be matched here. Works only for statements that select the whole macro, which is why
// readSessionId reads its cell itself.
NativeUserRow readRow(const StatementView& st) {
  NativeUserRow row;
  row.userid = st.string(0);
  row.token = unprotectSecret(st.text(1));
  row.iscuruser = st.int32(2);
  row.isautolog = st.int32(3);
  row.account = st.string(4);
  row.cookie = unprotectSecret(st.text(5));
  row.sessionid = unprotectSecret(st.text(6));
  row.remberme = unprotectSecret(st.text(7));
  return row;
}

// The protected forms of `plains` into `sealed`, in order. A value that
// cannot be protected is never stored in clear: the whole write is refused
// with one log line, which names no value.
template <std::size_t N>
bool protectAll(const std::string* const (&plains)[N], std::string (&sealed)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    // Stops at the first failure. Entries sealed before it stay filled, so a caller must drop the
    // whole array when the answer is false.
    if (!protectSecret(*plains[i], &sealed[i])) {
      ZELK_LOG_ERROR("[native_users]no key to protect the session values; row not written");
      return false;
    }
  }
  return true;
}

}  // namespace

bool NativeUsersTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

bool NativeUsersTable::exists(const std::string& account, bool* ok) {
  if (ok != nullptr) *ok = false;
  if (handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kExists);
  if (!st.bindAll({sqlText(account)})) return false;
  const bool found = st.step();
  // step() answers false both at the end of the rows and on an error; succeeded() separates them.
  // No row gives found = false, ok = true; a failed query gives false for both.
  if (ok != nullptr) *ok = found || st.succeeded();
  return found;
}

bool NativeUsersTable::write(const std::string& account, const NativeUserRow& row) {
  if (handle() == nullptr) return false;
  bool ok = false;
  const bool found = exists(account, &ok);
  // Without this check a failed lookup would pass for a missing row and lead to an insert for an
  // account that may already exist.
  if (!ok) return false;
  std::string sealed[4];
  // The order of this list fixes the meaning of sealed[0] to sealed[3] below; swapping two entries
  // would store one secret in another's column without any error.
  if (!protectAll({&row.token, &row.cookie, &row.sessionid, &row.remberme}, sealed)) {
    return false;
  }
  const std::string& token = sealed[0];
  const std::string& cookie = sealed[1];
  const std::string& sessionid = sealed[2];
  const std::string& remberme = sealed[3];
  if (found) {
    // subinfo is absent from the statement, so the text already stored for the account survives
    // the update.
    return handle()->execute(kUpdate, {sqlText(token), sqlInt(row.iscuruser),
                                       sqlInt(row.isautolog), sqlText(row.userid),
                                       sqlText(cookie), sqlText(sessionid), sqlText(remberme),
                                       sqlText(account)});
  }
  return handle()->execute(kInsert, {sqlText(account), sqlText(token), sqlInt(row.iscuruser),
                                     sqlInt(row.isautolog), sqlText(row.userid), sqlText(cookie),
                                     sqlText(sessionid), sqlText(remberme)});
}

bool NativeUsersTable::clearCurrentUser() {
  return handle() != nullptr && handle()->execute(kClearCurrent);
}

bool NativeUsersTable::logOut(const std::string& account) {
  if (handle() == nullptr) return false;
  // An empty account selects by flag instead of by key, so when several rows are marked current
  // all of them are signed out. Both statements clear the values with SQL literals, so signing out
  // does not depend on protectSecret.
  if (account.empty()) return handle()->execute(kLogOutCurrent);
  return handle()->execute(kLogOutAccount, {sqlText(account)});
}

bool NativeUsersTable::clearToken(const std::string& account) {
  return handle() != nullptr && handle()->execute(kClearToken, {sqlText(account)});
}

bool NativeUsersTable::setAutoLogin(const std::string& account, std::int32_t type) {
  return handle() != nullptr &&
         handle()->execute(kSetAutoLogin, {sqlInt(type), sqlText(account)});
}

// Leaves the rows of other users alone. To move the flag from one user to another, call
// clearCurrentUser first, or both stay marked.
bool NativeUsersTable::setCurrentByUserId(const std::string& userid, bool current) {
  return handle() != nullptr &&
         handle()->execute(kSetCurrentByUserId, {sqlInt(current ? 1 : 0), sqlText(userid)});
}

bool NativeUsersTable::setCurrentSession(const std::string& account,
                                         const std::string& sessionId) {
  // Protected first, so that a refused write leaves the current user as it was.
  std::string sealed[1];
  if (!protectAll({&sessionId}, sealed)) return false;
  const std::string& sessionid = sealed[0];
  // Has to come before the update or insert below, both of which set iscuruser to 1; run
  // afterwards, it would wipe the new mark too.
  if (!clearCurrentUser()) return false;
  bool ok = false;
  const bool found = exists(account, &ok);
  if (!ok) return false;
  // Only the session id and the flag change; the row's token, cookie and automatic sign-in setting
  // are kept.
  if (found) return handle()->execute(kSetSession, {sqlText(sessionid), sqlText(account)});
  const std::string empty;
  // The two numbers are iscuruser = 1 and isautolog = 0: a row created this way is current but
  // does not sign in automatically.
  return handle()->execute(kInsert, {sqlText(account), sqlText(empty), sqlInt(1), sqlInt(0),
                                     sqlText(empty), sqlText(empty), sqlText(sessionid),
                                     sqlText(empty)});
}

bool NativeUsersTable::readByUserId(const std::string& userid, NativeUserRow* row, bool* found) {
  if (row == nullptr || found == nullptr || handle() == nullptr) return false;
  *found = false;
  CachedStatement st = handle()->prepare(kSelectByUserId);
  if (!st.bindAll({sqlText(userid)})) return false;
  if (st.step()) {
    *row = readRow(st);
    *found = true;
    return true;
  }
  // Reached when no row came. True with found = false means the user is unknown; false means the
  // query broke off.
  return st.succeeded();
}

bool NativeUsersTable::readAll(std::vector<NativeUserRow>* rows) {
  if (rows == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kSelectAll);
  while (st.step()) rows->push_back(readRow(st));
  // Rows appended before an error stay in the vector, so its contents are complete only when this
  // is true.
  return st.succeeded();
}

bool NativeUsersTable::readSessionId(const std::string& account, std::string* sessionId) {
  if (sessionId == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kSelectSession);
  if (!st.bindAll({sqlText(account)})) return false;
  while (st.step()) *sessionId = unprotectSecret(st.text(0));
  return st.succeeded();
}

bool NativeUsersTable::readLastCurrent(NativeUserRow* row) {
  if (row == nullptr || handle() == nullptr) return false;
  CachedStatement st = handle()->prepare(kSelectCurrent);
  // Collects into a local, so that a query failing midway leaves the caller's row as it was. Each
  // further match replaces the one before, and with no match the default values are handed over
  // with a true result.
  NativeUserRow last;
  while (st.step()) last = readRow(st);
  if (!st.succeeded()) return false;
  *row = std::move(last);
  return true;
}

}  // namespace zelkdb
