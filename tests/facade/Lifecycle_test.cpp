// Start-up, stop, the integrity check, closes and task transactions.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/TaskDB/QLNDBMgr.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/exports/ExportShape.h"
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

// A batch begun and then lost by a close or a stop must not be reported as
// committed; the loss is told once, and a commit without a batch stays true.
TEST_F(LifecycleTest, LostBatchFailsItsCommitOnce) {
  const std::string folder = dbFolder();
  struct Case {
    const char* name;
    bool sync;
    std::function<void()> lose;
  };
  wchar_t uid[] = L"lost";
  const Case kCases[] = {
      {"closeTaskDB2", false, [&] { NS_ZELK_DB::getInstance()->closeTaskDB2(uid); }},
      {"stop and startup", false,
       [&] {
         NS_ZELK_DB::stop();
         ASSERT_TRUE(NS_ZELK_DB::startup(folder.c_str()));
       }},
      {"closeSyncTaskDB2", true, [&] { NS_ZELK_DB::getInstance()->closeSyncTaskDB2(uid); }},
      {"stop and startup (sync)", true,
       [&] {
         NS_ZELK_DB::stop();
         ASSERT_TRUE(NS_ZELK_DB::startup(folder.c_str()));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto begin = [&] {
      return c.sync ? NS_ZELK_DB::beginSyncTaskTransaction(L"lost")
                    : NS_ZELK_DB::beginTaskTransaction(L"lost");
    };
    auto commit = [&] {
      return c.sync ? NS_ZELK_DB::commitSyncTaskTransaction(L"lost", true)
                    : NS_ZELK_DB::commitTaskTransaction(L"lost", true);
    };
    auto saveVersion = [&](int v) {
      return c.sync ? NS_ZELK_DB::saveSyncVersionToRestoreFolder(L"lost", v)
                    : NS_ZELK_DB::saveVersionToRestoreFolder(L"lost", v);
    };
    auto readVersion = [&](int& v) {
      return c.sync ? NS_ZELK_DB::getLastSyncRsetoryVersion(L"lost", v)
                    : NS_ZELK_DB::getLastRsetoryVersion(L"lost", v);
    };
    ASSERT_TRUE(saveVersion(1));
    ASSERT_TRUE(begin());
    ASSERT_TRUE(saveVersion(2));
    const std::size_t logBefore = logText().size();
    c.lose();
    int version = 0;
    ASSERT_EQ(readVersion(version), 0u);
    EXPECT_EQ(version, 1);  // the batch's write is gone
    EXPECT_FALSE(commit());
    EXPECT_NE(logText().substr(logBefore).find("batch begun on a task database was lost"),
              std::string::npos);
    EXPECT_TRUE(commit());  // told once; nothing is open now
    // A batch after the loss works as before.
    ASSERT_TRUE(begin());
    ASSERT_TRUE(saveVersion(3));
    EXPECT_TRUE(commit());
    ASSERT_EQ(readVersion(version), 0u);
    EXPECT_EQ(version, 3);
  }
}

// The commit after a lost batch answers false once; what that false means for
// the batch it ends depends on the roll-back flag: with it, nothing of the
// batch is stored; without it, the batch is kept. The earlier batch is lost
// with its task database (closeTaskDB2, closeSyncTaskDB2) or with all of
// them (stop).
TEST_F(LifecycleTest, CommitAfterALostBatchIsTrueToItsOwnBatch) {
  const std::string folder = dbFolder();
  struct Case {
    const char* name;
    bool sync;
    bool byStop;
    bool rollbackOnFailure;
    int expectedVersion;  // the restore version stored after the commit
  };
  const Case kCases[] = {
      {"backup, roll back", false, false, true, 1},
      {"backup, keep", false, false, false, 3},
      {"sync, roll back", true, false, true, 1},
      {"sync, keep", true, false, false, 3},
      {"backup, stop, roll back", false, true, true, 1},
      {"sync, stop, keep", true, true, false, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    wchar_t uid[] = L"lost-then-new";
    auto begin = [&] {
      return c.sync ? NS_ZELK_DB::beginSyncTaskTransaction(uid)
                    : NS_ZELK_DB::beginTaskTransaction(uid);
    };
    auto commit = [&](bool rollbackOnFailure) {
      return c.sync ? NS_ZELK_DB::commitSyncTaskTransaction(uid, rollbackOnFailure)
                    : NS_ZELK_DB::commitTaskTransaction(uid, rollbackOnFailure);
    };
    auto saveVersion = [&](int v) {
      return c.sync ? NS_ZELK_DB::saveSyncVersionToRestoreFolder(uid, v)
                    : NS_ZELK_DB::saveVersionToRestoreFolder(uid, v);
    };
    auto lose = [&] {
      if (c.sync) {
        NS_ZELK_DB::getInstance()->closeSyncTaskDB2(uid);
      } else {
        NS_ZELK_DB::getInstance()->closeTaskDB2(uid);
      }
    };
    ASSERT_TRUE(saveVersion(1));
    // One run's batch is abandoned with its task database.
    ASSERT_TRUE(begin());
    ASSERT_TRUE(saveVersion(2));
    if (c.byStop) {
      NS_ZELK_DB::stop();
      ASSERT_TRUE(NS_ZELK_DB::startup(folder.c_str()));
    } else {
      lose();
    }
    // The next run begins a batch of its own, writes and commits.
    ASSERT_TRUE(begin());
    ASSERT_TRUE(saveVersion(3));
    EXPECT_FALSE(commit(c.rollbackOnFailure));
    // Told once; nothing is open now.
    EXPECT_TRUE(commit(true));
    int version = 0;
    ASSERT_EQ(c.sync ? NS_ZELK_DB::getLastSyncRsetoryVersion(uid, version)
                     : NS_ZELK_DB::getLastRsetoryVersion(uid, version),
              0u);
    EXPECT_EQ(version, c.expectedVersion);
    // Also after a reopen: the answer holds for the file, not only the handle.
    lose();
    version = 0;
    ASSERT_EQ(c.sync ? NS_ZELK_DB::getLastSyncRsetoryVersion(uid, version)
                     : NS_ZELK_DB::getLastRsetoryVersion(uid, version),
              0u);
    EXPECT_EQ(version, c.expectedVersion);
    ASSERT_TRUE(saveVersion(1));  // the next case starts where this one did
  }
}

// Lines of `text` that contain `needle`.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find(needle) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A commit is told once it has run: a success at the info level, for both
// kinds of task database, and never "success!" as an error. Other test
// processes may write to the same log meanwhile, so lines are matched by kind
// rather than counted.
TEST_F(LifecycleTest, CommitsAreLoggedAfterTheyRunWithTheirOutcome) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "backup");
    const std::string tag =
        sync ? "[commitSyncTaskTransaction] success!" : "[commitTaskTransaction] success!";
    const std::size_t before = logText().size();
    ASSERT_TRUE(sync ? NS_ZELK_DB::beginSyncTaskTransaction(L"told")
                     : NS_ZELK_DB::beginTaskTransaction(L"told"));
    ASSERT_TRUE(sync ? NS_ZELK_DB::saveSyncVersionToRestoreFolder(L"told", 1)
                     : NS_ZELK_DB::saveVersionToRestoreFolder(L"told", 1));
    ASSERT_TRUE(sync ? NS_ZELK_DB::commitSyncTaskTransaction(L"told", true)
                     : NS_ZELK_DB::commitTaskTransaction(L"told", true));
    // A batch lost before its commit fails it, and is no success.
    ASSERT_TRUE(sync ? NS_ZELK_DB::beginSyncTaskTransaction(L"told")
                     : NS_ZELK_DB::beginTaskTransaction(L"told"));
    ASSERT_TRUE(sync ? NS_ZELK_DB::closeSyncTaskDB(L"told") : NS_ZELK_DB::closeTaskDB(L"told"));
    EXPECT_FALSE(sync ? NS_ZELK_DB::commitSyncTaskTransaction(L"told", true)
                      : NS_ZELK_DB::commitTaskTransaction(L"told", true));
    const std::string logged = logText().substr(before);
    const std::vector<std::string> told = linesWith(logged, tag);
    EXPECT_FALSE(told.empty());
    for (const std::string& line : told) EXPECT_NE(line.find("[INFO ]"), std::string::npos) << line;
    for (const std::string& line : linesWith(logged, "success!")) {
      EXPECT_EQ(line.find("[ERROR]"), std::string::npos) << line;
    }
  }
}

// Tables first used inside a batch are created inside it; when the batch is
// undone (here by closing the handle) they are made again on their next use
// instead of failing every call until the task database is released.
TEST_F(LifecycleTest, TablesMadeInsideAnUndoneBatchAreMadeAgain) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "backup");
    const wchar_t* uid = sync ? L"undone-sync" : L"undone";
    ASSERT_TRUE(sync ? NS_ZELK_DB::beginSyncTaskTransaction(uid)
                     : NS_ZELK_DB::beginTaskTransaction(uid));
    ASSERT_TRUE(sync ? NS_ZELK_DB::saveSyncVersionToRestoreFolder(uid, 4)
                     : NS_ZELK_DB::saveVersionToRestoreFolder(uid, 4));
    ASSERT_TRUE(sync ? NS_ZELK_DB::closeSyncTaskDB(uid) : NS_ZELK_DB::closeTaskDB(uid));
    EXPECT_FALSE(sync ? NS_ZELK_DB::commitSyncTaskTransaction(uid, true)
                      : NS_ZELK_DB::commitTaskTransaction(uid, true));
    EXPECT_TRUE(sync ? NS_ZELK_DB::saveSyncVersionToRestoreFolder(uid, 5)
                     : NS_ZELK_DB::saveVersionToRestoreFolder(uid, 5));
    int version = 0;
    EXPECT_EQ(sync ? NS_ZELK_DB::getLastSyncRsetoryVersion(uid, version)
                   : NS_ZELK_DB::getLastRsetoryVersion(uid, version),
              0u);
    EXPECT_EQ(version, 5);
  }
}

TEST_F(LifecycleTest, AutomaticRestartStaysInTheFolderOfTheLastStart) {
  ASSERT_TRUE(NS_ZELK_DB::stop());
  // The next export starts the library again, in the folder startup was given.
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"after-stop"));
  EXPECT_TRUE(fs::is_regular_file(backupTaskPath("after-stop")));
  EXPECT_FALSE(fs::exists(nativePath(dir_.file("xdg") + kSep + "Stowvia")));
}

TEST(StartFolderTest, RelativeFolderOnlyWhenNoStartEverNamedOne) {
  UnstartableLibrary unstartable;  // no data folder; "db" of the working directory is a file
  const std::string named = unstartable.dir().file("named") + kSep;
  ASSERT_TRUE(NS_ZELK_DB::startup(named.c_str()));
  ASSERT_TRUE(NS_ZELK_DB::stop());
  // An explicit default start cannot make the data folder: it stays with the
  // folder named before instead of the working directory's "db".
  ASSERT_TRUE(NS_ZELK_DB::startup(nullptr));
  ASSERT_TRUE(NS_ZELK_DB::closeTaskDB(L"t"));
  EXPECT_TRUE(fs::is_regular_file(nativePath(named + "t.db")));
  ASSERT_TRUE(NS_ZELK_DB::stop());

  // In a process that never named a folder the relative "db" is used, and
  // logged. Here it is a file, so the start fails.
  shutDownLibrary();  // as a new process: main database closed, folders forgotten
  const std::size_t logBefore = logText().size();
  EXPECT_FALSE(NS_ZELK_DB::startup(nullptr));
  EXPECT_NE(logText().substr(logBefore).find("\"db\" of the working directory"),
            std::string::npos);
}

// A uid of 64 characters of four UTF-8 bytes each is too long for a plain
// file name on Linux; its task databases get a fixed shorter name and work.
TEST_F(LifecycleTest, UidTooLongForAFileNameStillHasTaskDatabases) {
  std::string utf8;
  for (int i = 0; i < 64; ++i) utf8 += "\xF0\x9F\x98\x80";  // U+1F600
  // Where wchar_t is UTF-16 these are surrogate pairs and the key keeps 32 of
  // them, whose name fits as it is; the round trip must work either way.
  const std::wstring uid = toWideOrEmpty(utf8);
  ASSERT_FALSE(uid.empty());
  _tag_ZELK_TASK_BASE_INFO task{};
  std::wcsncpy(task.uid, uid.c_str(), 64);
  std::wcsncpy(task.pcid, L"pc", 10);
  std::wcsncpy(task.hostname, L"host", 10);
  task.type = 1;
  ASSERT_TRUE(NS_ZELK_DB::addTask(task));
  ASSERT_TRUE(NS_ZELK_DB::saveVersionToRestoreFolder(uid.c_str(), 6));
  ASSERT_TRUE(NS_ZELK_DB::saveSyncVersionToRestoreFolder(uid.c_str(), 8));
  NS_ZELK_DB::stop();
  ASSERT_TRUE(NS_ZELK_DB::startup(dbFolder().c_str()));
  int version = 0;
  EXPECT_EQ(NS_ZELK_DB::getLastRsetoryVersion(uid.c_str(), version), 0u);
  EXPECT_EQ(version, 6);
  EXPECT_EQ(NS_ZELK_DB::getLastSyncRsetoryVersion(uid.c_str(), version), 0u);
  EXPECT_EQ(version, 8);
  for (const auto& entry : fs::directory_iterator(nativePath(dbFolder()))) {
    EXPECT_LE(entry.path().filename().u8string().size(), 255u);
  }
  EXPECT_TRUE(NS_ZELK_DB::delTask(uid.c_str()));
  for (const auto& entry : fs::directory_iterator(nativePath(dbFolder()))) {
    EXPECT_EQ(entry.path().filename().u8string().find(u8".."), std::u8string::npos)
        << "a task file was left behind";
  }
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
