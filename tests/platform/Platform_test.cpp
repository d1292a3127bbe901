/*
 * Checks the platform helpers that behave alike on every system: the program's own path, the data
 * folder override, reserved device names, sleeping and UTC conversion. The tests call the helpers
 * directly and are independent of each other, except that the data folder override outlives the
 * call that sets it and so has to be cleared by the test that used it.
 */
#include "ZELKDB/platform/Platform.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Files.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

TEST(PlatformTest, ExecutablePathIsThisProgram) {
  const std::string path = executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(nativePath(path).is_absolute()) << path;
  EXPECT_TRUE(isFile(path));
  std::string last;
  splitPath(path, nullptr, &last);
  EXPECT_EQ(last, ZELKDB_TEST_PROGRAM);
}

TEST(PlatformTest, DataFolderSeamOverridesTheSystemsFolder) {
  testing::TempDir dir;
  EXPECT_EQ(commonAppDataFolder(), dir.file("xdg"));
  // The system's own folder is used again once the seam is cleared.
  setCommonAppDataFolderForTesting(dir.file("seam") + kPathSeparator);
  EXPECT_EQ(commonAppDataFolder(), dir.file("seam"));
  // Must run before the test ends, or later tests in this process would get a folder under a
  // deleted temporary directory.
  setCommonAppDataFolderForTesting("");
}

TEST(PlatformTest, DeviceNamesAreThoseWindowsReserves) {
  struct Case {
    const char* name;
    bool device;
  };
  // Case is ignored and only the part before the first dot counts, less trailing spaces: "aux .db"
  // gives "aux", a device. A leading space makes the name ordinary, and port numbers run from 1 to
  // 9.
  static const Case kCases[] = {
      {"nul", true},      {"NUL", true},      {"con", true},       {"Prn", true},
      {"aux", true},      {"com1", true},     {"COM9", true},      {"lpt1", true},
      {"LpT9", true},     {"nul.db", true},   {"con.tar.gz", true}, {"aux .db", true},
      {"com0", false},    {"lpt10", false},   {"com", false},      {"nula", false},
      {"anul", false},    {"dbnul.db", false}, {".nul", false},    {"", false},
      {"nul_x.db", false}, {" nul", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(isDeviceName(c.name), c.device) << "'" << c.name << "'";
  }
}

TEST(PlatformTest, SleepAcceptsAnyValue) {
  sleepMs(-5);
  sleepMs(0);
  sleepMs(1);
  SUCCEED();
}

TEST(PlatformTest, UtcTimeOfKnownInstants) {
  static const struct {
    std::time_t time;
    int year, month, day, hour, minute, second;
  } kCases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {1700000000, 2023, 11, 14, 22, 13, 20},
  };
  for (const auto& c : kCases) {
    std::tm parts{};
    ASSERT_TRUE(utcTime(c.time, &parts)) << c.time;
    // std::tm counts years from 1900 and months from 0, so 29 February 2000 arrives as year 100,
    // month 1.
    EXPECT_EQ(parts.tm_year + 1900, c.year) << c.time;
    EXPECT_EQ(parts.tm_mon + 1, c.month) << c.time;
    EXPECT_EQ(parts.tm_mday, c.day) << c.time;
    EXPECT_EQ(parts.tm_hour, c.hour) << c.time;
    EXPECT_EQ(parts.tm_min, c.minute) << c.time;
    EXPECT_EQ(parts.tm_sec, c.second) << c.time;
  }
  EXPECT_FALSE(utcTime(0, nullptr));
}

}  // namespace
}  // namespace zelkdb
