/*
 * Checks how session values and proxy passwords are kept in the main database, and that text full
 * of SQL syntax is stored as plain data. Values are written through the library, then looked at
 * from outside it, by raw queries and by searching the bytes of the database and log files. Two
 * test hooks steer the key: one sets a given key, the other makes the key unavailable. Their
 * effect outlasts a single call, so the fixture resets both after each test. The byte searches
 * come after the library is shut down.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/SecretBox.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/TempDir.h"

namespace zelkdb::testing {
namespace {

class SecretsTest : public LibraryTest {
 protected:
  // The key settings are not tied to the test object, so a test that leaves one behind would
  // change how later tests read and write secrets. Both are reset before the base class takes its
  // own state down.
  void TearDown() override {
    setSecretKeyForTesting(nullptr);
    setSecretKeyUnavailableForTesting(false);
    LibraryTest::TearDown();
  }

  // From now on no key can be had, as on a machine whose protection fails.
  static void loseTheKey() { setSecretKeyUnavailableForTesting(true); }

  // Builds a record marked as the current user. The zeroed struct and the size - 1 copies keep
  // each field terminated, and empty arguments give empty fields, which the tests use to set one
  // secret at a time.
  static _tag_ZELK_NATIVE_USER_INFO user(const std::wstring& userid, const std::wstring& token,
                                         const std::wstring& cookie, const std::wstring& session,
                                         const std::wstring& remember) {
    _tag_ZELK_NATIVE_USER_INFO info{};
    info.iscuruser = 1;
    std::wcsncpy(info.userid, userid.c_str(), std::size(info.userid) - 1);
    std::wcsncpy(info.token, token.c_str(), std::size(info.token) - 1);
    std::wcsncpy(info.cookie, cookie.c_str(), std::size(info.cookie) - 1);
    std::wcsncpy(info.sessionid, session.c_str(), std::size(info.sessionid) - 1);
    std::wcsncpy(info.remberme, remember.c_str(), std::size(info.remberme) - 1);
    return info;
  }

  static _tag_ZELK_PARAM_DETAIL config(const std::string& pass) {
    _tag_ZELK_PARAM_DETAIL info{};
    info.proxypass = pass;
    return info;
  }
};

TEST_F(SecretsTest, NoPlaintextSecretReachesTheFilesOrTheLog) {
  struct Secret {
    const char* plain;
    const char* column;
  };
  // The texts are all different, so a match in a file shows which write let it through. The writes
  // and reads below pick them by index, so the order here has to stay in step with them.
  static const Secret kSecrets[] = {
      {"TOKEN-plain-5b1e9c", "token"},          {"COOKIE-plain-77d0aa", "cookie"},
      {"SESSION-plain-c4f2e1", "sessionid"},    {"REMEMBER-plain-903b6d", "remberme"},
      {"SESSION2-plain-1a2b3c", "sessionid"},   {"PROXYPASS-plain-e8e8f0", "proxypass"},
      {"PROXYPASS2-plain-42aa17", "proxypass"},
  };
  auto wide = [](const char* text) { return toWideOrEmpty(text); };
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo(
      "alice", user(L"u1", wide(kSecrets[0].plain), wide(kSecrets[1].plain),
                    wide(kSecrets[2].plain), wide(kSecrets[3].plain))));
  ASSERT_TRUE(NS_ZELK_DB::setCurUserSessionid("bob", kSecrets[4].plain));
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc1", config(kSecrets[5].plain)));
  // pc2 is stored with an empty password first and gets its secret through setProxyPass, so both
  // ways of writing a proxy password are covered.
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc2", config("")));
  ASSERT_TRUE(NS_ZELK_DB::setProxyPass(L"pc2", wide(kSecrets[6].plain).c_str()));

  // Each stored cell is in the protected form and reads back in clear.
  _tag_ZELK_NATIVE_USER_INFO alice{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"u1", alice));
  EXPECT_EQ(toUtf8(alice.token), kSecrets[0].plain);
  EXPECT_EQ(toUtf8(alice.cookie), kSecrets[1].plain);
  EXPECT_EQ(toUtf8(alice.sessionid), kSecrets[2].plain);
  EXPECT_EQ(toUtf8(alice.remberme), kSecrets[3].plain);
  std::string bobSession;
  ASSERT_TRUE(NS_ZELK_DB::getCurUserSessionid("bob", bobSession));
  EXPECT_EQ(bobSession, kSecrets[4].plain);
  for (const char* column : {"token", "cookie", "sessionid", "remberme"}) {
    // Column names cannot be bound as SQL parameters, so the name is joined into the query; it
    // comes from the fixed list in the loop.
    const PeekCell cell = peekCell(
        mainDbPath(), std::string("select ") + column + " from native_users where account = 'alice'");
    ASSERT_TRUE(cell.has_value()) << column;
    EXPECT_TRUE(isProtectedSecret(*cell)) << column;
  }
  for (const char* pcid : {"pc1", "pc2"}) {
    const PeekCell cell =
        peekCell(mainDbPath(), "select proxypass from native_config where pcid = ?", {pcid});
    ASSERT_TRUE(cell.has_value()) << pcid;
    EXPECT_TRUE(isProtectedSecret(*cell)) << pcid;
  }

  // Make sure the log has lines of this run: a version mismatch is logged.
  ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest("t", "backup", {}, {}, 1, 1));
  _tag_ZELK_TASK_ITEAM_INFO item{};
  // The entry was stored with version 1 and is asked for with 99. The call still returns 0, but it
  // writes the log line that the last check of this test looks for.
  ASSERT_EQ(NS_ZELK_DB::getTaskSrcOrDestFromDB("t", "backup", "from", item, 99), 0u);

  // Closing the library first means that the search sees the files as they are left on disk, not
  // while writes may still be pending.
  shutDownLibrary();
  // SQLite may keep copies of pages in a journal or a write-ahead log beside the database, so a
  // secret could be there even if the main file does not show it. Either file may be absent, and
  // the loop skips those that are.
  std::vector<std::string> files = {mainDbPath(), mainDbPath() + "-journal",
                                    mainDbPath() + "-wal"};
  const std::string logFile = currentLogFilePath();
  ASSERT_FALSE(logFile.empty());
  files.push_back(logFile);
  ASSERT_TRUE(std::filesystem::exists(mainDbPath()));
  for (const std::string& file : files) {
    if (!std::filesystem::exists(file)) continue;
    const std::string bytes = readFileBytes(file);
    for (const Secret& secret : kSecrets) {
      EXPECT_EQ(bytes.find(secret.plain), std::string::npos) << secret.plain << " in " << file;
    }
  }
  // Without this line an empty log would pass the search above and prove nothing.
  EXPECT_NE(readFileBytes(logFile).find("check restore params error!"), std::string::npos);
}

TEST_F(SecretsTest, ValueProtectedUnderAnotherKeyIsReturnedAsStored) {
  unsigned char keyA[32];
  unsigned char keyB[32];
  // keyA runs from 0 to 31 and keyB from 255 down to 224, so the keys differ in every byte.
  for (int i = 0; i < 32; ++i) {
    keyA[i] = static_cast<unsigned char>(i);
    keyB[i] = static_cast<unsigned char>(255 - i);
  }
  setSecretKeyForTesting(keyA);
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("a", user(L"u", L"tok", L"cook", L"sess", L"rem")));
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc", config("pw")));
  // The protected texts are taken by raw query while keyA is in use, to compare with what the
  // library returns under keyB.
  const PeekCell storedToken =
      peekCell(mainDbPath(), "select token from native_users where account = 'a'");
  const PeekCell storedPass = peekCell(mainDbPath(), "select proxypass from native_config");
  ASSERT_TRUE(storedToken.has_value());
  ASSERT_TRUE(storedPass.has_value());

  // Under the wrong key the read still succeeds and hands back the protected text. A caller
  // therefore cannot tell from the return value that a secret was not opened; isProtectedSecret on
  // the result shows it.
  setSecretKeyForTesting(keyB);
  _tag_ZELK_NATIVE_USER_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"u", read));
  EXPECT_EQ(toUtf8(read.token), *storedToken);
  EXPECT_TRUE(isProtectedSecret(toUtf8(read.cookie)));
  std::string session;
  ASSERT_TRUE(NS_ZELK_DB::getCurUserSessionid("a", session));
  EXPECT_TRUE(isProtectedSecret(session));
  EXPECT_EQ(unprotectSecret(*storedPass), *storedPass);

  // Back under the key that wrote them, they read in clear again.
  setSecretKeyForTesting(keyA);
  // Reading under keyB has changed nothing in the database, so the old values open again as soon
  // as keyA is back.
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"u", read));
  EXPECT_STREQ(read.token, L"tok");
  EXPECT_EQ(unprotectSecret(*storedPass), "pw");
}

TEST_F(SecretsTest, WithoutAKeyNoSecretIsWrittenAtAll) {
  // These rows are written while a key can still be had. They give the refused writes below
  // something they could damage.
  ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo("old", user(L"u-old", L"t", L"c", L"s", L"r")));
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc-old", config("old-pass")));
  // Whole rows are kept, not just the secret columns, so a change to any column, such as the
  // current user mark, would show in the comparison.
  const PeekRows usersBefore = peekRows(mainDbPath(), "select * from native_users");
  const PeekRows configBefore = peekRows(mainDbPath(), "select * from native_config");
  ASSERT_EQ(usersBefore.size(), 1u);
  loseTheKey();

  // The first four entries match the order of the secret arguments of user(); the fifth is the
  // proxy password.
  static const char* const kPlain[] = {"NOKEY-TOKEN-71c2", "NOKEY-COOKIE-0f3e",
                                       "NOKEY-SESSION-9a4d", "NOKEY-REMEMBER-5b8e",
                                       "NOKEY-PROXY-d61f"};
  auto wide = [](const char* text) { return toWideOrEmpty(text); };
  // Each secret alone is enough to refuse the write of the row.
  for (int i = 0; i < 4; ++i) {
    // All four values are empty except the one at i, so a refusal can only be due to that secret.
    // It is tried on a new account and on the existing one, to cover adding a row and changing
    // one.
    std::wstring values[4];
    values[i] = wide(kPlain[i]);
    EXPECT_FALSE(NS_ZELK_DB::setNativeUserInfo(
        "new", user(L"u-new", values[0], values[1], values[2], values[3])))
        << kPlain[i];
    EXPECT_FALSE(NS_ZELK_DB::setNativeUserInfo(
        "old", user(L"u-old", values[0], values[1], values[2], values[3])))
        << kPlain[i];
  }
  // Refused before anything changes: "old" stays the current user.
  EXPECT_FALSE(NS_ZELK_DB::setCurUserSessionid("old", kPlain[2]));
  EXPECT_FALSE(NS_ZELK_DB::setCurUserSessionid("other", kPlain[2]));
  EXPECT_FALSE(NS_ZELK_DB::setConfigInfo(L"pc-new", config(kPlain[4])));
  EXPECT_FALSE(NS_ZELK_DB::setProxyPass(L"pc-old", wide(kPlain[4]).c_str()));
  // A write that first cleared the current user mark and only then found no key would fail here,
  // even though it returned false.
  EXPECT_EQ(peekRows(mainDbPath(), "select * from native_users"), usersBefore);
  EXPECT_EQ(peekRows(mainDbPath(), "select * from native_config"), configBefore);

  // Empty secrets need no key, and the other settings are no secrets.
  EXPECT_TRUE(NS_ZELK_DB::setNativeUserInfo("empty", user(L"u-e", L"", L"", L"", L"")));
  EXPECT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc-empty", config("")));
  // Changing the account must work although the same row already holds a protected password, since
  // that password need not be written again.
  EXPECT_TRUE(NS_ZELK_DB::setProxyAccount(L"pc-old", L"someone"));

  shutDownLibrary();
  const std::string log = readFileBytes(currentLogFilePath());
  // The refusals have to be explained in the log, but only by their kind: the loop below checks
  // that the refused values themselves appear in neither the log nor the database.
  EXPECT_NE(log.find("no key to protect the session values"), std::string::npos);
  EXPECT_NE(log.find("no key to protect the proxy password"), std::string::npos);
  for (const std::string& file : {mainDbPath(), currentLogFilePath()}) {
    const std::string bytes = readFileBytes(file);
    for (const char* plain : kPlain) {
      EXPECT_EQ(bytes.find(plain), std::string::npos) << plain << " in " << file;
    }
  }
}

TEST_F(SecretsTest, RowsWrittenInClearStillRead) {
  // The row is inserted with raw SQL, past the protection that the library's own writes apply.
  // Values that are not in the protected form must be returned as they stand.
  ASSERT_TRUE(peekExecute(mainDbPath(),
                          "insert into native_users(account,token,iscuruser,isautolog,userid,"
                          "cookie,sessionid,remberme) values('old','t-clear',1,0,'u-old',"
                          "'c-clear','s-clear','r-clear')"));
  _tag_ZELK_NATIVE_USER_INFO read{};
  ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(L"u-old", read));
  EXPECT_STREQ(read.token, L"t-clear");
  EXPECT_STREQ(read.cookie, L"c-clear");
  EXPECT_STREQ(read.sessionid, L"s-clear");
  EXPECT_STREQ(read.remberme, L"r-clear");
}

TEST_F(SecretsTest, HostileKeysAndPathsRoundTripAndEveryTableSurvives) {
  const std::vector<std::string> tablesBefore = peekTableNames(mainDbPath());
  ASSERT_FALSE(tablesBefore.empty());
  // Each text has quotes that would end a string literal or a quoted name if it were joined into a
  // statement. Two of them carry a complete DROP or DELETE, whose effect the table list and row
  // counts at the end would show.
  static const char* const kHostile[] = {
      "x'); DROP TABLE native_users;--",
      "a\"b'c;d",
      "'; DELETE FROM native_clouds; SELECT '",
      "name\" OR \"1\"=\"1",
  };
  for (const char* text : kHostile) {
    const std::wstring wide = toWideOrEmpty(text);
    // The same text is used as account, as user id and for all four secrets, so it passes through
    // both the look-up keys and the stored values.
    ASSERT_TRUE(NS_ZELK_DB::setNativeUserInfo(text, user(wide, wide, wide, wide, wide))) << text;
    _tag_ZELK_NATIVE_USER_INFO read{};
    ASSERT_TRUE(NS_ZELK_DB::getNativeUserInfo(wide.c_str(), read)) << text;
    EXPECT_EQ(toUtf8(read.account), text);
    EXPECT_EQ(toUtf8(read.token), text);
    // Comes after the token has been compared, since it acts on the token of the same account.
    ASSERT_TRUE(NS_ZELK_DB::cleanToken(text)) << text;
    ASSERT_TRUE(NS_ZELK_DB::setCurUserSessionid(text, text)) << text;

    _tag_ZELK_NATIVE_CLOUD_INFO cloud{};
    cloud.account = text;
    cloud.destpath = text;
    std::wcsncpy(cloud.name, wide.c_str(), std::size(cloud.name) - 1);
    // The text is the key of the row as well as its account, path and name. The space update below
    // finds the row by that key, and the 5 read back shows that it reached this row.
    ASSERT_TRUE(NS_ZELK_DB::setNativeCloudInfo(wide.c_str(), cloud)) << text;
    ASSERT_TRUE(NS_ZELK_DB::updateNativeUseSpaceByCloudUid(text, 5)) << text;
    _tag_ZELK_NATIVE_CLOUD_INFO cloudRead{};
    ASSERT_TRUE(NS_ZELK_DB::getNativeCloudInfo(wide.c_str(), cloudRead)) << text;
    EXPECT_EQ(toUtf8(cloudRead.clouduid), text);
    EXPECT_EQ(cloudRead.destpath, text);
    EXPECT_EQ(cloudRead.usespace, 5);
    std::string name;
    // A name that is found is answered with 1 here, while the calls compared with 0u in this test
    // use 0 for success.
    EXPECT_EQ(NS_ZELK_DB::getCloudNameByID(wide.c_str(), name), 1u) << text;

    _tag_ZELK_PARAM_DETAIL settings{};
    settings.proxyservice = text;
    settings.proxypass = text;
    ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(wide.c_str(), settings)) << text;
    // The text is both the path to store and the id that selects the row. The raw query below
    // binds it as well, so the check does not depend on any quoting.
    ASSERT_TRUE(NS_ZELK_DB::setCacheFullPath(wide.c_str(), wide.c_str())) << text;
    EXPECT_EQ(peekCell(mainDbPath(), "select cachefullpath from native_config where pcid = ?",
                       {text}),
              text);

    _tag_ZELK_TASK_ITEAM_INFO source{};
    source.paths = {text};
    _tag_ZELK_TASK_ITEAM_INFO destination{};
    destination.paths = {text};
    destination.ids = {{text, 0}};
    ASSERT_TRUE(NS_ZELK_DB::addTaskSrcAndDest(text, "backup", source, destination, 1, 1)) << text;
    _tag_ZELK_TASK_ITEAM_INFO from{};
    _tag_ZELK_TASK_ITEAM_INFO to{};
    // The entry was stored with version 1 but is read with -1, and the paths must still come back.
    // The source and the destination are fetched one at a time, by "from" and "to".
    ASSERT_EQ(NS_ZELK_DB::getTaskSrcOrDestFromDB(text, "backup", "from", from, -1), 0u) << text;
    ASSERT_EQ(NS_ZELK_DB::getTaskSrcOrDestFromDB(text, "backup", "to", to, -1), 0u) << text;
    EXPECT_EQ(from.paths, std::vector<std::string>{text});
    EXPECT_EQ(to.paths, std::vector<std::string>{text});
    ASSERT_EQ(to.ids.size(), 1u);
    EXPECT_EQ(to.ids[0].id, text);
    ASSERT_TRUE(NS_ZELK_DB::updateTaskOriginal(wide.c_str(), true)) << text;
  }
  EXPECT_EQ(peekTableNames(mainDbPath()), tablesBefore);
  for (const char* table : {"native_users", "native_clouds", "native_config", "tasks_src_dest"}) {
    // Each text adds one row to each of these tables, so the count must equal the number of texts.
    // Fewer would mean that a statement inside a text had run or that two texts fell on the same
    // row.
    EXPECT_EQ(peekCell(mainDbPath(), std::string("select count(*) from ") + table),
              std::to_string(std::size(kHostile)))
        << table;
  }
  // The library lets go of the database before the file as a whole is checked; a result of 0 means
  // that it is intact.
  shutDownLibrary();
  EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(mainDbPath().c_str()), 0u);
}

}  // namespace
}  // namespace zelkdb::testing
