// Start-up, stop, the integrity check, closes and task transactions.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <set>
#include <string>

#include "ZELKDB/TaskDB/QLNDBMgr.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Files.h"
#include "ZELKDB/platform/Platform.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/SyncTestRecords.h"
#include "support/TempDir.h"

namespace zelkdb::testing {
namespace {

namespace fs = std::filesystem;

using LifecycleTest = LibraryTest;

// The system's separator ("\\" on Windows, "/" on Linux) as text.
const std::string kSep(1, kPathSeparator);

TEST_F(LifecycleTest, StartupCreatesTheFolderLayout) {
  EXPECT_TRUE(fs::is_regular_file(mainDbPath()));
  // Database folder + separator + "syncTaskDB" + separator, even behind a
  // folder that ends in a separator; the log beside the executable.
  EXPECT_EQ(taskDbManager().syncFolder(), dbFolder() + kSep + "syncTaskDB" + kSep);
  EXPECT_TRUE(fs::is_directory(nativePath(dbFolder() + kSep + "syncTaskDB" + kSep)));
  std::string executableFolder;
  splitPath(executablePath(), &executableFolder, nullptr);
  EXPECT_EQ(currentLogFilePath(), executableFolder + kSep + "log" + kSep + "ZELK_DB_CONSOLE.log");
  // Already started: true, and nothing moves.
  EXPECT_TRUE(NS_ZELK_DB::startup("/nonexistent/elsewhere/"));
  EXPECT_FALSE(fs::exists("/nonexistent/elsewhere/"));
  EXPECT_TRUE(NS_ZELK_DB::reset("anything"));
  EXPECT_TRUE(NS_ZELK_DB::reset(nullptr));
}

TEST_F(LifecycleTest, TaskFilesLieBesideTheMainDatabase) {
  ASSERT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"abc"));
  ASSERT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"abc", true));
  ASSERT_TRUE(NS_ZELK_DB::beginSyncTaskTransaction(L"abc"));
  ASSERT_TRUE(NS_ZELK_DB::commitSyncTaskTransaction(L"abc", true));
  EXPECT_TRUE(fs::is_regular_file(backupTaskPath("abc")));
  EXPECT_TRUE(fs::is_regular_file(syncTaskPath("abc")));
}

TEST_F(LifecycleTest, DefaultFolderUsesTheDataFolder) {
  shutDownLibrary();
  ASSERT_TRUE(NS_ZELK_DB::startup(nullptr));
  const std::string data = dir_.file("xdg") + kSep + "Stowvia" + kSep + "ZELK";
  EXPECT_TRUE(fs::is_regular_file(data + kSep + "db" + kSep + "ZELKDB.db"));
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"abc"));
  // The backup task file joins folder and uid without a separator.
  EXPECT_TRUE(fs::is_regular_file(data + kSep + "dbabc.db"));
}

TEST_F(LifecycleTest, StopBeforeStartAndExportsRestartTheLibrary) {
  shutDownLibrary();
  EXPECT_TRUE(NS_ZELK_DB::stop());
  // The first export after a stop starts the library again (default folder).
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"t"));
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"t", false));
}

TEST_F(LifecycleTest, UidsAreCutToSixtyFourUnits) {
  const std::wstring base(64, L'u');
  const std::wstring a = base + L"-first";
  const std::wstring b = base + L"-second";
  ASSERT_TRUE(NS_ZELK_DB::beginTaskTransaction(a.c_str()));
  // Same key, same connection: the transaction is already open.
  ASSERT_TRUE(NS_ZELK_DB::commitTaskTransaction(b.c_str(), true));
  EXPECT_TRUE(fs::is_regular_file(backupTaskPath(std::string(64, 'u'))));
  // ZELKDB.db, syncTaskDB and the one task file (write-ahead log companions
  // of open databases aside).
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dbFolder())) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with("-wal") && !name.ends_with("-shm")) ++entries;
  }
  EXPECT_EQ(entries, 3);
}

TEST_F(LifecycleTest, TransactionsOnATaskDatabase) {
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"t", true));  // nothing to commit
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"t"));
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"t"));  // one transaction
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"t", true));
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"t", true));
}

TEST_F(LifecycleTest, ClosingTaskDatabases) {
  // A uid with no database yet: the file is created, its handle closed.
  EXPECT_TRUE(NS_ZELK_DB::closeTaskDB(L"fresh"));
  EXPECT_TRUE(fs::is_regular_file(backupTaskPath("fresh")));
  EXPECT_TRUE(NS_ZELK_DB::closeSyncTaskDB(L"fresh"));
  EXPECT_TRUE(fs::is_regular_file(syncTaskPath("fresh")));
  // The connection reopens on the next statement.
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"fresh"));
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"fresh", true));

  wchar_t uid[] = L"fresh";
  NS_ZELK_DB::getInstance()->closeTaskDB2(uid);
  NS_ZELK_DB::getInstance()->closeSyncTaskDB2(uid);
  NS_ZELK_DB::getInstance()->closeTaskDB2(nullptr);  // nothing registered: no effect
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"fresh"));
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"fresh", true));
}

TEST_F(LifecycleTest, UnsafeUidsReachNoFile) {
  EXPECT_FALSE(NS_ZELK_DB::beginTaskTransaction(L"../escape"));
  EXPECT_FALSE(NS_ZELK_DB::commitTaskTransaction(L"a/b", true));
  EXPECT_FALSE(NS_ZELK_DB::closeTaskDB(L".."));
  EXPECT_FALSE(fs::exists(dir_.path() + "/escape.db"));
}

// Folder and uid outside ASCII: every file the library makes carries exactly
// those names (on Windows this needs the wide calls; a narrow call would read
// the UTF-8 bytes in the ANSI code page and make other names).
TEST(NonAsciiNamesTest, DatabaseFolderAndUidOutsideAscii) {
  shutDownLibrary();
  TempDir dir;
  const std::string folderName = "d\xC3\xA4t\xC3\xA4 \xE6\x95\xB0\xE6\x8D\xAE \xF0\x9F\x98\x80";
  const std::string uidText = "\xE4\xBB\xBB\xE5\x8A\xA1-\xC3\xA9-\xF0\x9F\x98\x80";
  const std::wstring uid = toWideOrEmpty(uidText);
  const std::string folder = dir.file(folderName) + kSep;
  ASSERT_TRUE(NS_ZELK_DB::startup(folder.c_str()));

  _tag_ZELK_TASK_BASE_INFO task{};
  setWide(task.uid, uid);
  setWide(task.name, L"n\u00E4me");
  task.type = 1;
  ASSERT_TRUE(NS_ZELK_DB::addTask(task));
  ASSERT_TRUE(NS_ZELK_DB::beginTaskTransaction(uid.c_str()));
  ASSERT_TRUE(NS_ZELK_DB::commitTaskTransaction(uid.c_str(), true));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(uid.c_str(), syncFile(1, 0, L"\u540D"), 1));
  _tag_ZELK_FILE_INFO_Sync read{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileInfo(uid.c_str(), 1, read, 1));
  EXPECT_STREQ(read.sName, L"\u540D");

  // The names on disk, read back as wide names.
  auto namesIn = [](const std::string& path) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(nativePath(path))) {
      const std::string name = utf8Path(entry.path().filename());
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.insert(name);
    }
    return names;
  };
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"xdg", folderName}));
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"ZELKDB.db", "syncTaskDB", uidText + ".db"}));
  EXPECT_EQ(namesIn(folder + kSep + "syncTaskDB"), std::set<std::string>{uidText + ".db"});
  EXPECT_EQ(peekCell(folder + uidText + ".db", "select count(*) from version"), "0");
  EXPECT_EQ(peekCell(folder + "ZELKDB.db", "select name from tasks where uid = ?", {uidText}),
            "n\xC3\xA4me");

  // Deleting the task deletes its file by that name.
  ASSERT_TRUE(NS_ZELK_DB::delTask(uid.c_str()));
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"ZELKDB.db", "syncTaskDB"}));
  shutDownLibrary();
  EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity((folder + "ZELKDB.db").c_str()), 0u);
}

TEST(IntegrityCheckTest, AnswersForHealthyMissingAndDamagedFiles) {
  TempDir dir;
  NS_ZELK_DB* db = NS_ZELK_DB::getInstance();
  // A missing file is created empty by SQLite, whose check answers "ok".
  EXPECT_EQ(db->checkDatabaseIntegrity(dir.file("new.db").c_str()), 0u);
  EXPECT_TRUE(fs::exists(dir.file("new.db")));
  EXPECT_NE(db->checkDatabaseIntegrity(nullptr), 0u);

  ASSERT_TRUE(writeFileBytes(dir.file("garbage.db"), std::string(4096, 'x')));
  EXPECT_NE(db->checkDatabaseIntegrity(dir.file("garbage.db").c_str()), 0u);
  // The check never moves or deletes a file.
  EXPECT_TRUE(fs::exists(dir.file("garbage.db")));
}

TEST(FactoriesTest, AreNeverNullAndShareTheMainDatabase) {
  TempDir dir;
  shutDownLibrary();
  IZelkDBMgr* mgr = GetZelkdbMgrObj();
  ASSERT_NE(mgr, nullptr);
  ASSERT_NE(GetZelkdbObj(), nullptr);
  ASSERT_TRUE(NS_ZELK_DB::startup((dir.path() + "/").c_str()));
  EXPECT_EQ(mgr->getMainDB(), GetZelkdbObj());
  shutDownLibrary();
}

}  // namespace
}  // namespace zelkdb::testing
