#include "ZELKDB/common/Log.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Platform.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// The lines of the log, cut at the system's text line end ("\n", or "\r\n" on
// Windows): a line that ends otherwise keeps the odd end and fails the
// patterns below.
std::vector<std::string> logLines() {
  std::vector<std::string> lines;
  const std::string bytes = testing::readFileBytes(currentLogFilePath());
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find(kTextLineEnd, start)) != std::string::npos;
       start = end + kTextLineEnd.size()) {
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

std::size_t countLinesContaining(const std::string& needle) {
  std::size_t count = 0;
  for (const std::string& line : logLines()) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

// Writes a message while the process's statics are being destroyed, as the
// databases do when they are released at exit; the process must end cleanly.
struct LogsAtExit {
  ~LogsAtExit() { ZELK_LOG_ERROR("[ZELK_DB] written during static destruction"); }
} logsAtExit;

class LogTest : public ::testing::Test {
 protected:
  // The appender is attached once per process, so the suite shares one folder.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    // A folder name outside ASCII: Windows must open the file by its wide name.
    folder_ = dir_->file("log-\xC3\xA4\xE6\x97\xA5");
    ASSERT_TRUE(ensureFolder(folder_));
    LogSettings settings;
    settings.logFolder = folder_;
    configureLogging(settings);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<testing::TempDir> dir_;
  static std::string folder_;
};

std::unique_ptr<testing::TempDir> LogTest::dir_;
std::string LogTest::folder_;

TEST_F(LogTest, AppenderIsAttachedOnce) {
  const std::string expectedFile = joinPath(folder_, "ZELK_DB_CONSOLE.log");
  ASSERT_EQ(currentLogFilePath(), expectedFile);

  LogSettings again;
  again.logFolder = dir_->file("elsewhere");
  ASSERT_TRUE(ensureFolder(again.logFolder));
  configureLogging(again);
  configureLogging(again);
  EXPECT_EQ(currentLogFilePath(), expectedFile);
  EXPECT_FALSE(again.appenderName.empty());

  ZELK_LOG_ERROR("[ZELK_DB] attached once %d", 4711);
  EXPECT_EQ(countLinesContaining("attached once 4711"), 1u);
  EXPECT_FALSE(isFile(joinPath(again.logFolder, "ZELK_DB_CONSOLE.log")));
}

TEST_F(LogTest, LinesFollowThePattern) {
  ZELK_LOG_INFO("[FILES_HELPER] pattern info %s", "x");
  ZELK_LOG_ERROR("[DBERR] pattern error %lld", 12345678901LL);

  struct Case {
    const char* needle;
    const char* pattern;
  };
  const Case cases[] = {
      {"pattern info x",
       R"(^\[ZELK_DB_CONSOLE\]\|\[INFO \]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[[^\]]+\]\| \[FILES_HELPER\] pattern info x$)"},
      {"pattern error 12345678901",
       R"(^\[ZELK_DB_CONSOLE\]\|\[ERROR\]\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]\[[^\]]+\]\| \[DBERR\] pattern error 12345678901$)"},
  };
  const std::vector<std::string> lines = logLines();
  for (const Case& c : cases) {
    std::string found;
    for (const std::string& line : lines) {
      if (line.find(c.needle) != std::string::npos) found = line;
    }
    EXPECT_TRUE(std::regex_match(found, std::regex(c.pattern))) << found;
  }
}

// The file is UTF-8 whichever text log4cplus takes, and text outside ASCII
// does not stop later messages.
TEST_F(LogTest, TextOutsideAsciiIsWrittenAsUtf8) {
  const std::string text = "d\xC3\xA4t\xC3\xA4 \xE6\x97\xA5 \xF0\x9F\x98\x80";
  ZELK_LOG_ERROR("[DBERR] outside ascii %s", text.c_str());
  ZELK_LOG_ERROR("[DBERR] after outside ascii");
  EXPECT_EQ(countLinesContaining("outside ascii " + text), 1u);
  EXPECT_EQ(countLinesContaining("after outside ascii"), 1u);
}

TEST_F(LogTest, NullFormatIsIgnored) {
  const std::size_t before = logLines().size();
  logWrite(LogLevel::kError, __FILE__, __LINE__, __func__, nullptr);
  logWrite(LogLevel::kError, nullptr, 0, nullptr, "%s", "no call site");
  EXPECT_EQ(logLines().size(), before + 1);
}

// The log goes beside the executable when the file can be opened there, else
// into the user's folder. A path that names a file stands for a folder that
// cannot hold the log: permission bits do not stop the superuser.
TEST(LogFolderTest, FallsBackWhenThePreferredFolderCannotHoldTheLog) {
  testing::TempDir dir;
  const std::string file = dir.file("plain-file");
  ASSERT_TRUE(testing::writeFileBytes(file, "x"));
  const std::string beside = dir.file("bin-log");
  const std::string own =
      dir.file("state") + kPathSeparator + "zelkdb" + kPathSeparator + "log";
  struct Case {
    const char* name;
    std::string preferred;
    std::string fallback;
    std::string expected;
  };
  const Case kCases[] = {
      {"preferred writable", beside, own, beside},
      {"preferred is a file", file, own, own},
      {"preferred under a file", joinPath(file, "log"), own, own},
      {"neither can hold it", file, joinPath(file, "log"), file},
      {"no fallback", file, "", file},
      {"no preferred", "", own, own},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseLogFolder(c.preferred, c.fallback), c.expected);
  }
  // The chosen folder is made and holds the (empty) log file.
  EXPECT_TRUE(isFile(joinPath(own, "ZELK_DB_CONSOLE.log")));
}

}  // namespace
}  // namespace zelkdb
