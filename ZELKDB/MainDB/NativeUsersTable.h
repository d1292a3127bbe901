// The table "native_users" of the main database: the accounts that signed in on
// this computer with their (protected) session secrets, the current-user and
// automatic sign-in flags, and the sub-information text of the account.
//
// The main-database object owns the one instance and attaches it as
// "native_users" on the main connection.
#ifndef ZELKDB_MAINDB_NATIVEUSERSTABLE_H_
#define ZELKDB_MAINDB_NATIVEUSERSTABLE_H_

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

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

  // Row operations
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVEUSERSTABLE_H_
