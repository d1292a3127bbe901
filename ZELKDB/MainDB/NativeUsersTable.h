// The table "native_users" of the main database: the accounts that signed in on
// this computer with their (protected) session secrets, the current-user and
// automatic sign-in flags, and the sub-information text of the account.
//
// The main-database object owns the one instance and attaches it as
// "native_users" on the main connection.
//
// token, cookie, sessionid and remberme are protected at rest: every write
// stores protectSecret(value) and every read returns unprotectSecret(cell), so
// rows written in clear by older versions still read. A write that cannot
// protect its values (no key) fails and stores nothing. None is logged.
#ifndef ZELKDB_MAINDB_NATIVEUSERSTABLE_H_
#define ZELKDB_MAINDB_NATIVEUSERSTABLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One row of native_users in memory, secrets in clear.
struct NativeUserRow {
  std::int32_t iscuruser = 0;
  std::int32_t isautolog = 0;
  std::string userid;
  std::string token;
  std::string account;
  std::string cookie;
  std::string sessionid;
  std::string remberme;
};

class NativeUsersTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "native_users";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "account,token,iscuruser,isautolog,userid,cookie,sessionid,remberme";
  // subinfo is added (typed "text") by the main database's start-up migration.

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // ---- row operations (all keyed values bound as parameters) ----------------
  // True when a row of `account` exists; false also when the query fails
  // (`ok`, when given, tells the two apart).
  bool exists(const std::string& account, bool* ok = nullptr);
  // Updates every column but account and subinfo of the row of `account`,
  // or inserts the row when there is none. `row.account` is ignored.
  [[nodiscard]] bool write(const std::string& account, const NativeUserRow& row);
  // iscuruser = 0 on every row.
  [[nodiscard]] bool clearCurrentUser();
  // Empties the session values and turns automatic sign-in off on the row of
  // `account`, or on every current user's row when `account` is empty.
  [[nodiscard]] bool logOut(const std::string& account);
  [[nodiscard]] bool clearToken(const std::string& account);
  [[nodiscard]] bool setAutoLogin(const std::string& account, std::int32_t type);
  // iscuruser = 0/1 on the rows of `userid`.
  [[nodiscard]] bool setCurrentByUserId(const std::string& userid, bool current);
  // Makes `account` the only current user with `sessionId`, inserting its row
  // (other values empty) when missing.
  [[nodiscard]] bool setCurrentSession(const std::string& account, const std::string& sessionId);

  // The first row of `userid` into `row` (account included); `found` tells
  // whether there was one. False when the query fails.
  [[nodiscard]] bool readByUserId(const std::string& userid, NativeUserRow* row, bool* found);
  // Appends every row in the table's order.
  [[nodiscard]] bool readAll(std::vector<NativeUserRow>* rows);
  // The session id of the last row of `account`; `sessionId` unchanged when
  // there is none.
  [[nodiscard]] bool readSessionId(const std::string& account, std::string* sessionId);
  // The last row marked current; `row` reset to empty when there is none.
  [[nodiscard]] bool readLastCurrent(NativeUserRow* row);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVEUSERSTABLE_H_
