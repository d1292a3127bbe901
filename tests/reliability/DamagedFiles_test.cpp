// Damaged files: a truncated main database, a task database with a garbage
// header, a task database path that is a folder, a read-only database folder.
// Start-up and every other task keep working; a damaged file is kept aside as
// "<name>.corrupt-<UTC stamp>"; each failing call reports its failure value
// and leaves one log line naming the file.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZELKDB/IZelkDB.h"
#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace zelkdb::testing {
namespace {

namespace fs = std::filesystem;

// Counts the log lines written after construction that name a text. The log
// file is shared by every test process, so lines are told apart by the test's
// own temporary path.
class LogWatch {
 public:
  LogWatch() {
    std::error_code ec;
    const std::string path = currentLogFilePath();
    start_ = path.empty() ? 0 : fs::file_size(path, ec);
    if (ec) start_ = 0;
  }
  int linesNaming(const std::string& needle) const {
    std::ifstream in(currentLogFilePath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find(needle) != std::string::npos) ++count;
    }
    return count;
  }

 private:
  std::uintmax_t start_ = 0;
};

// Files in `folder` whose names start with `name` + ".corrupt-".
std::vector<std::string> quarantined(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + ".corrupt-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

// "<name>.corrupt-YYYYMMDDTHHMMSSZ", possibly followed by "-<n>".
bool hasUtcStampSuffix(const std::string& path, const std::string& name) {
  const std::string file = fs::path(path).filename().string();
  const std::string stamp = file.substr(name.size() + std::string(".corrupt-").size());
  if (stamp.size() < 16 || stamp[8] != 'T' || stamp[15] != 'Z') return false;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14}) {
    if (stamp[i] < '0' || stamp[i] > '9') return false;
  }
  return true;
}

void addMergeCloud(const std::string& id) {
  MergeCloudInfoW info{};
  info.group_cloud_id = std::wstring(id.begin(), id.end());
  info.group_cloud_name = L"name";
  ASSERT_EQ(GetZelkdbObj()->setMergeCloudW(info.group_cloud_id, info), 0);
}

bool resize(const std::string& path, std::uintmax_t size) {
  std::error_code ec;
  fs::resize_file(path, size, ec);
  return !ec;
}

// Another task keeps working beside the damaged one.
void expectOtherTaskWorks() {
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"healthy"));
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"healthy", true));
  EXPECT_TRUE(NS_ZELK_DB::beginSyncTaskTransaction(L"healthy-sync"));
  EXPECT_TRUE(NS_ZELK_DB::commitSyncTaskTransaction(L"healthy-sync", true));
}

class DamagedFilesTest : public LibraryTest {};

// A main database cut short: below its 100-byte header, inside its first
// page, and at a page boundary inside the file.
struct Truncation {
  const char* name;
  std::uintmax_t size;  // 0 = half of the file, rounded down to a page
};

const Truncation kTruncations[] = {
    {"inside the header", 50},
    {"inside the first page", 1000},
    {"half of the file", 0},
};

TEST_F(DamagedFilesTest, TruncatedMainDatabaseIsSetAsideAndStartupWorks) {
  for (const Truncation& cut : kTruncations) {
    SCOPED_TRACE(cut.name);
    shutDownLibrary();
    std::error_code ec;
    fs::remove_all(dbFolder(), ec);
    ASSERT_TRUE(NS_ZELK_DB::startup(dbFolder().c_str()));
    for (int i = 0; i < 200; ++i) addMergeCloud("mc" + std::to_string(i));
    shutDownLibrary();

    const std::uintmax_t full = fs::file_size(mainDbPath());
    const std::uintmax_t size = cut.size != 0 ? cut.size : full / 2 / 4096 * 4096;
    ASSERT_GT(full, size);
    ASSERT_TRUE(resize(mainDbPath(), size));

    LogWatch log;
    ASSERT_TRUE(NS_ZELK_DB::startup(dbFolder().c_str()));
    const std::vector<std::string> aside = quarantined(dbFolder(), "ZELKDB.db");
    if (!aside.empty()) {
      // Caught at open: kept aside, logged once, and a fresh file started.
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_TRUE(hasUtcStampSuffix(aside[0], "ZELKDB.db")) << aside[0];
      EXPECT_EQ(fs::file_size(aside[0]), size);
      EXPECT_EQ(log.linesNaming(mainDbPath()), 1);
      MergeCloudInfo info{};
      EXPECT_EQ(GetZelkdbObj()->getMergeCloud("mc0", info), kCodeNoMergeCloud);
      addMergeCloud("fresh");
    } else {
      // The header and schema survived; pages past the cut are missing. Reads
      // that reach them report failure, never a crash.
      std::vector<MergeCloudInfo> clouds;
      const int code = GetZelkdbObj()->getMergeClouds(clouds);
      EXPECT_TRUE(code == 0 || code == 20485) << code;
    }
    expectOtherTaskWorks();
    for (const std::string& file : aside) fs::remove(file, ec);
  }
}

// A task database whose first bytes are not an SQLite header.
TEST_F(DamagedFilesTest, TaskDatabaseWithGarbageHeaderIsSetAside) {
  const std::string path = backupTaskPath("garbled");
  ASSERT_TRUE(writeFileBytes(path, std::string(8192, '\x5a')));

  LogWatch log;
  EXPECT_FALSE(NS_ZELK_DB::beginTaskTransaction(L"garbled"));
  EXPECT_EQ(log.linesNaming(path), 1);
  const std::vector<std::string> aside = quarantined(dbFolder(), "garbled.db");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(hasUtcStampSuffix(aside[0], "garbled.db")) << aside[0];
  EXPECT_EQ(readFileBytes(aside[0]), std::string(8192, '\x5a'));

  // The next call starts a fresh file in its place.
  EXPECT_TRUE(NS_ZELK_DB::beginTaskTransaction(L"garbled"));
  EXPECT_TRUE(NS_ZELK_DB::commitTaskTransaction(L"garbled", true));
  EXPECT_EQ(NS_ZELK_DB::getInstance()->checkDatabaseIntegrity(path.c_str()), 0u);
  expectOtherTaskWorks();
}

// A folder where the task database file should be: never removed, every call
// on that task fails and logs, the others work.
TEST_F(DamagedFilesTest, TaskDatabasePathThatIsAFolderFailsEveryCall) {
  const std::string path = backupTaskPath("folder");
  ASSERT_TRUE(fs::create_directories(path));
  ASSERT_TRUE(writeFileBytes(path + "/keep.txt", "kept"));

  for (int attempt = 0; attempt < 2; ++attempt) {
    LogWatch log;
    EXPECT_FALSE(NS_ZELK_DB::beginTaskTransaction(L"folder")) << attempt;
    EXPECT_FALSE(NS_ZELK_DB::commitTaskTransaction(L"folder", true)) << attempt;
    EXPECT_FALSE(NS_ZELK_DB::closeTaskDB(L"folder")) << attempt;
    EXPECT_EQ(log.linesNaming(path), 3) << attempt;
  }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(readFileBytes(path + "/keep.txt"), "kept");
  EXPECT_TRUE(quarantined(dbFolder(), "folder.db").empty());
  expectOtherTaskWorks();
}

// A database folder the process may not write to.
TEST_F(DamagedFilesTest, ReadOnlyDatabaseFolderFailsWithoutCrash) {
  if (!folderModesStopWrites()) {
    GTEST_SKIP() << "permission bits do not stop this process from writing (root, or "
                    "Windows), so a read-only folder cannot be made with chmod";
  }
  shutDownLibrary();
  const std::string folder = dir_.path() + "/readonly/";
  ASSERT_TRUE(fs::create_directories(folder));
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

  LogWatch log;
  EXPECT_FALSE(NS_ZELK_DB::startup(folder.c_str()));
  EXPECT_EQ(log.linesNaming(folder), 1);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(NS_ZELK_DB::startup(folder.c_str()));
}

}  // namespace
}  // namespace zelkdb::testing
