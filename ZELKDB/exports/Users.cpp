// Users and sessions exports (table "native_users").
#include <cstring>

#include "ZELKDB/MainDB/NativeUsersTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

namespace zelkdb::exports {
namespace {

// Units of the record's user id buffer (64 characters and the terminator).
constexpr std::size_t kUserIdUnits = 65;

// The users table of the main database, or null (the export then fails).
template <class Op>
bool withUsers(Op&& op) {
  return withNativeTables(false, [&](NativeTablesHelper& h) {
    NativeUsersTable* users = h.nativeUsers();
    // The null test comes first and && stops there, so op always gets a real table. A false result
    // may thus mean a missing table or a failed operation.
    return users != nullptr && op(*users);
  });
}

// Caller's record to row. isautolog is read as its raw byte: only a byte of
// exactly 1 switches automatic sign-in on.
NativeUserRow toRow(const _tag_ZELK_NATIVE_USER_INFO& info) {
  NativeUserRow row;
  unsigned char autoLog = 0;
  // One byte is copied instead of evaluating the member, so any content can be inspected: 1 gives
  // 1 in the row, while 0, 2 or 255 give 0.
  std::memcpy(&autoLog, &info.isautolog, 1);
  row.iscuruser = info.iscuruser;
  row.isautolog = autoLog == 1 ? 1 : 0;
  // Each text is bounded by the size of its own array, so std::size needs these members to stay
  // arrays; it would not compile on a pointer.
  row.userid = wideArg(info.userid, std::size(info.userid));
  row.token = wideArg(info.token, std::size(info.token));
  row.cookie = wideArg(info.cookie, std::size(info.cookie));
  row.sessionid = wideArg(info.sessionid, std::size(info.sessionid));
  row.remberme = wideArg(info.remberme, std::size(info.remberme));
  // The account is not taken from the record: row.account is left as constructed, because
  // setNativeUserInfo passes the account to the table separately.
  return row;
}

// Row to the caller's record; every field is overwritten, text cut to fit.
void fromRow(const NativeUserRow& row, _tag_ZELK_NATIVE_USER_INFO& info) {
  info.iscuruser = row.iscuruser;
  // Reading is looser than writing: any nonzero number in the row switches automatic sign-in on.
  info.isautolog = row.isautolog != 0;
  toWideBounded(row.userid, info.userid, std::size(info.userid));
  toWideBounded(row.token, info.token, std::size(info.token));
  toWideBounded(row.account, info.account, std::size(info.account));
  toWideBounded(row.cookie, info.cookie, std::size(info.cookie));
  toWideBounded(row.remberme, info.remberme, std::size(info.remberme));
  toWideBounded(row.sessionid, info.sessionid, std::size(info.sessionid));
}

}  // namespace
}  // namespace zelkdb::exports

using zelkdb::NativeUserRow;
using zelkdb::NativeUsersTable;
using namespace zelkdb::exports;

bool NS_ZELK_DB::setNativeUserInfo(std::string account, const _tag_ZELK_NATIVE_USER_INFO& info) {
  // The account argument names the user to write. An account that the caller put into info is
  // ignored.
  return withUsers([&](NativeUsersTable& t) { return t.write(account, toRow(info)); });
}

bool NS_ZELK_DB::setAllUserFalse() {
  return withUsers([](NativeUsersTable& t) { return t.clearCurrentUser(); });
}

bool NS_ZELK_DB::logOut(std::string account) {
  return withUsers([&](NativeUsersTable& t) { return t.logOut(account); });
}

bool NS_ZELK_DB::cleanToken(std::string account) {
  return withUsers([&](NativeUsersTable& t) { return t.clearToken(account); });
}

bool NS_ZELK_DB::setAutoLogin(std::string account, AUTOLOGIN_TYPE type) {
  return withUsers([&](NativeUsersTable& t) { return t.setAutoLogin(account, type); });
}

bool NS_ZELK_DB::getNativeUserInfo(const wchar_t* userId, _tag_ZELK_NATIVE_USER_INFO& info) {
  const std::string key = wideArg(userId, kUserIdUnits);
  return withUsers([&](NativeUsersTable& t) {
    NativeUserRow row;
    bool found = false;
    // A failed read and a user id that is not there both end in false, with info untouched. The
    // found flag is needed because the read can succeed without a row.
    if (!t.readByUserId(key, &row, &found) || !found) return false;
    // Puts the id that was searched for into the row, so fromRow returns it whether or not the
    // read filled that field.
    row.userid = key;
    fromRow(row, info);
    return true;
  });
}

bool NS_ZELK_DB::getNativeUsers(std::vector<_tag_ZELK_NATIVE_USER_INFO>& users) {
  return withUsers([&](NativeUsersTable& t) {
    // Rows are read in full before the first one is appended, so a failed read adds nothing to
    // users. The vector is not cleared: what the caller had in it stays in front.
    std::vector<NativeUserRow> rows;
    if (!t.readAll(&rows)) return false;
    for (const NativeUserRow& row : rows) {
      // Zeroed for each row, so a member that fromRow does not set is zero and nothing carries
      // over from the previous user.
      _tag_ZELK_NATIVE_USER_INFO info{};
      fromRow(row, info);
      users.push_back(info);
    }
    return true;
  });
}

bool NS_ZELK_DB::setNativeCurLogUser(const wchar_t* userId, bool current) {
  const std::string key = wideArg(userId, kUserIdUnits);
  // Finds the user by user id, while the session, token and sign-in exports go by account; the two
  // keys are not interchangeable.
  return withUsers([&](NativeUsersTable& t) { return t.setCurrentByUserId(key, current); });
}

bool NS_ZELK_DB::setCurUserSessionid(std::string account, std::string sessionId) {
  return withUsers([&](NativeUsersTable& t) { return t.setCurrentSession(account, sessionId); });
}

bool NS_ZELK_DB::getCurUserSessionid(std::string account, std::string& sessionId) {
  return withUsers([&](NativeUsersTable& t) { return t.readSessionId(account, &sessionId); });
}

bool NS_ZELK_DB::getNativeLastLogUser(_tag_ZELK_NATIVE_USER_INFO& info) {
  return withUsers([&](NativeUsersTable& t) {
    NativeUserRow row;
    // The row is a local, so a failed read leaves the caller's record as it was.
    if (!t.readLastCurrent(&row)) return false;
    fromRow(row, info);
    return true;
  });
}
