/*
 * Checks the user-account exports of NS_ZELK_DB against the native_users table of the main
 * database. Rows go in through setNativeUserInfo or setCurUserSessionid, and the tests then read
 * them back either through the exports or with SQL on the database file. The SQL route shows the
 * stored text where a getter would hide it behind a converted field. Account names key the writes,
 * while getNativeUserInfo looks a row up by user id, so the tests give each account a user id of
 * its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {
namespace {

class UsersTest : public LibraryTest {
 protected:
  // Derives the text fields from userid, so user u2 gets cookie-u2, session-u2 and remember-u2,
  // and a value in the wrong column or row shows up as a mismatch. The account is left empty,
  // because setNativeUserInfo takes it as a separate argument.
  static _tag_ZELK_NATIVE_USER_INFO record(const std::wstring& userid, const std::wstring& token,
                                           int current) {
    _tag_ZELK_NATIVE_USER_INFO info{};
    info.iscuruser = current;
    info.isautolog = true;
    // Each copy stops one short of the buffer, and the record starts zeroed, so the text stays
    // terminated even when it is cut.
    std::wcsncpy(info.userid, userid.c_str(), std::size(info.userid) - 1);
    std::wcsncpy(info.token, token.c_str(), std::size(info.token) - 1);
    std::wcsncpy(info.cookie, (L"cookie-" + userid).c_str(), std::size(info.cookie) - 1);
    std::wcsncpy(info.sessionid, (L"session-" + userid).c_str(), std::size(info.sessionid) - 1);
    std::wcsncpy(info.remberme, (L"remember-" + userid).c_str(), std::size(info.remberme) - 1);
    return info;
  }

  // Counts in the file itself. The fallback of -1 can never equal a real count, so a failed read
  // fails the comparison.
  int rowCount() const {
    return std::stoi(peekCell(mainDbPath(), "select count(*) from native_users").value_or("-1"));
  }
};

TEST_F(UsersTest, WriteTwiceKeepsOneRowAndUpdatesEveryColumn) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("alice", record(L"u1", L"t1", 1)));
  // Same account but a new user id, token and flag: the second write must replace the row of the
  // first.
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("alice", record(L"u2", L"t2", 0)));
  EXPECT_EQ(rowCount(), 1);

  _tag_ZELK_NATIVE_USER_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"u2", read));
  EXPECT_STREQ(read.account, L"alice");
  EXPECT_STREQ(read.userid, L"u2");
  EXPECT_STREQ(read.token, L"t2");
  EXPECT_STREQ(read.cookie, L"cookie-u2");
  EXPECT_STREQ(read.sessionid, L"session-u2");
  EXPECT_STREQ(read.remberme, L"remember-u2");
  EXPECT_EQ(read.iscuruser, 0);
  EXPECT_TRUE(read.isautolog);
  // The row now carries u2, so the earlier user id finds nothing.
  EXPECT_FALSE(NS_ZELK_DB::getNativeUserInfo(L"u1", read));
}

TEST_F(UsersTest, MissingUserLeavesRecordUnchanged) {
  _tag_ZELK_NATIVE_USER_INFO read{};
  // Marker values that differ from an empty record, to show that a failed lookup does not clear
  // the output.
  read.iscuruser = 7;
  std::wcscpy(read.token, L"keep");
  EXPECT_FALSE(NS_ZELK_DB::getNativeUserInfo(L"nobody", read));
  EXPECT_EQ(read.iscuruser, 7);
  EXPECT_STREQ(read.token, L"keep");
}

TEST_F(UsersTest, AutoLoginByteIsStoredAsOneOnlyWhenExactlyOne) {
  struct Case {
    unsigned char byte;
    const char* stored;
  };
  static const Case kCases[] = {{0, "0"}, {1, "1"}, {2, "0"}, {255, "0"}};
  for (const Case& c : kCases) {
    _tag_ZELK_NATIVE_USER_INFO info = record(L"u", L"t", 0);
    // Copies the raw byte, so that values such as 2 reach the library without the conversion an
    // assignment could make.
    std::memcpy(&info.isautolog, &c.byte, 1);
    ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("acc", info)) << int(c.byte);
    // All cases write the same account, so the query sees the one row that the latest case left.
    EXPECT_EQ(peekCell(mainDbPath(), "select isautolog from native_users where account = 'acc'"),
              c.stored)
        << "byte " << int(c.byte);
  }
}

TEST_F(UsersTest, LogOutWithoutAccountClearsEveryCurrentUserOnly) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("a", record(L"ua", L"ta", 1)));
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("b", record(L"ub", L"tb", 1)));
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("c", record(L"uc", L"tc", 0)));
  // An empty account selects the rows marked current, here a and b; c has the mark 0 and must keep
  // its values.
  ASSERT_TRUE(NS_ZELK_DB::logOut(""));

  struct Case {
    const wchar_t* userid;
    const wchar_t* token;
    bool autoLog;
  };
  static const Case kCases[] = {{L"ua", L"", false}, {L"ub", L"", false}, {L"uc", L"tc", true}};
  for (const Case& c : kCases) {
    _tag_ZELK_NATIVE_USER_INFO read{};
    ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(c.userid, read));
    EXPECT_STREQ(read.token, c.token) << toUtf8(c.userid);
    EXPECT_EQ(read.isautolog, c.autoLog) << toUtf8(c.userid);
    // Cookie, session and remember text must be empty exactly when the token is expected to be:
    // both sides are true for ua and both false for uc.
    EXPECT_EQ(read.cookie[0] == L'\0', c.token[0] == L'\0') << toUtf8(c.userid);
    EXPECT_EQ(read.sessionid[0] == L'\0', c.token[0] == L'\0') << toUtf8(c.userid);
    EXPECT_EQ(read.remberme[0] == L'\0', c.token[0] == L'\0') << toUtf8(c.userid);
  }
  // Sign-out keeps the current-user mark.
  EXPECT_EQ(peekCell(mainDbPath(), "select iscuruser from native_users where account = 'a'"), "1");
}

TEST_F(UsersTest, AccountWritesTouchOnlyTheirRow) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("a", record(L"ua", L"ta", 0)));
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("b", record(L"ub", L"tb", 0)));
  ASSERT_TRUE(NS_ZELK_DB::cleanToken("a"));
  // The flag of b is set before its sign-out, so the false read at the end comes from logOut. The
  // flag of a is set after it, which must not bring b's back.
  ASSERT_TRUE(NS_ZELK_DB::setAutoLogin("b", static_cast<AUTOLOGIN_TYPE>(3)));
  ASSERT_TRUE(NS_ZELK_DB::logOut("b"));
  ASSERT_TRUE(NS_ZELK_DB::setAutoLogin("a", static_cast<AUTOLOGIN_TYPE>(3)));

  _tag_ZELK_NATIVE_USER_INFO a{};
  _tag_ZELK_NATIVE_USER_INFO b{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"ua", a));
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"ub", b));
  EXPECT_STREQ(a.token, L"");
  // cleanToken empties the token alone; the cookie stays.
  EXPECT_STREQ(a.cookie, L"cookie-ua");
  // Read as stored text: setAutoLogin keeps the number 3, whereas setNativeUserInfo stores only 0
  // or 1.
  EXPECT_EQ(peekCell(mainDbPath(), "select isautolog from native_users where account = 'a'"), "3");
  EXPECT_STREQ(b.token, L"");
  EXPECT_STREQ(b.sessionid, L"");
  EXPECT_FALSE(b.isautolog);
}

TEST_F(UsersTest, SessionForNewAccountMakesItTheOnlyCurrentUser) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("old", record(L"uo", L"to", 1)));
  // The account has no row yet, so this call inserts one, marks it current and takes the mark from
  // old.
  ASSERT_TRUE(NS_ZELK_DB::setCurUserSessionid("new", "s-new"));

  PeekRows rows = peekRows(mainDbPath(),
                           "select account, iscuruser, userid from native_users order by account");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "new");
  EXPECT_EQ(rows[0][1], "1");
  EXPECT_EQ(rows[0][2], "");
  EXPECT_EQ(rows[1][1], "0");

  std::string session = "unchanged";
  ASSERT_TRUE(NS_ZELK_DB::getCurUserSessionid("new", session));
  EXPECT_EQ(session, "s-new");
  // An unknown account still returns true and leaves the output alone, so the result does not tell
  // whether a row was found.
  ASSERT_TRUE(NS_ZELK_DB::getCurUserSessionid("missing", session));
  EXPECT_EQ(session, "s-new");

  _tag_ZELK_NATIVE_USER_INFO last{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeLastLogUser(last));
  EXPECT_STREQ(last.account, L"new");
  EXPECT_STREQ(last.sessionid, L"s-new");
  EXPECT_STREQ(last.token, L"");

  // An existing account keeps its other values.
  ASSERT_TRUE(NS_ZELK_DB::setCurUserSessionid("old", "s-old"));
  _tag_ZELK_NATIVE_USER_INFO old{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"uo", old));
  EXPECT_STREQ(old.sessionid, L"s-old");
  EXPECT_STREQ(old.token, L"to");
  EXPECT_EQ(old.iscuruser, 1);
  // The mark has moved from new back to old, so still one row carries it.
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_users where iscuruser = 1"), "1");
}

TEST_F(UsersTest, LastUserWithoutCurrentRowIsEmptyRecord) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("a", record(L"ua", L"ta", 0)));
  // Filled with stale values because, unlike getNativeUserInfo, this getter succeeds without a
  // matching row and must overwrite the whole record.
  _tag_ZELK_NATIVE_USER_INFO last = record(L"stale", L"stale", 5);
  std::wcscpy(last.account, L"stale");
  ASSERT_TRUE(NS_ZELK_DB::getNativeLastLogUser(last));
  EXPECT_EQ(last.iscuruser, 0);
  EXPECT_FALSE(last.isautolog);
  EXPECT_STREQ(last.account, L"");
  EXPECT_STREQ(last.userid, L"");
  EXPECT_STREQ(last.token, L"");
}

TEST_F(UsersTest, CurrentFlagByUserIdAndListAppends) {
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("a", record(L"ua", L"ta", 0)));
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("b", record(L"ub", L"tb", 0)));
  ASSERT_TRUE(NS_ZELK_DB::setNativeCurLogUser(L"ub", true));
  ASSERT_TRUE(NS_ZELK_DB::setAllUserFalse());
  ASSERT_TRUE(NS_ZELK_DB::setNativeCurLogUser(L"ua", true));

  // Starts with one element to show that the getter appends: 1 + 2 rows gives 3, with the stored
  // users from index 1.
  std::vector<_tag_ZELK_NATIVE_USER_INFO> users(1);
  ASSERT_TRUE(NS_ZELK_DB::getNativeUsers(users));
  ASSERT_EQ(users.size(), 3u);
  EXPECT_STREQ(users[1].account, L"a");
  EXPECT_EQ(users[1].iscuruser, 1);
  EXPECT_STREQ(users[1].token, L"ta");
  EXPECT_STREQ(users[2].account, L"b");
  EXPECT_EQ(users[2].iscuruser, 0);
}

TEST_F(UsersTest, LongTokenIsCutToTheBuffer) {
  _tag_ZELK_NATIVE_USER_INFO info = record(L"u", L"", 0);
  for (std::size_t i = 0; i + 1 < std::size(info.token); ++i) info.token[i] = L'x';
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("a", info));
  // A longer stored token (written by another version) is cut on the way out.
  ASSERT_TRUE(peekExecute(mainDbPath(), "update native_users set token = ?",
                          {std::string(3000, 'y')}));
  _tag_ZELK_NATIVE_USER_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"u", read));
  // One slot remains for the terminator. The y checked next proves that the text comes from the
  // raw update and not from the x values written before.
  EXPECT_EQ(std::wcslen(read.token), std::size(read.token) - 1);
  EXPECT_EQ(read.token[0], L'y');
}

}  // namespace
}  // namespace zelkdb::testing
