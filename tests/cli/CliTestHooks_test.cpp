// The hooks through which the tests play a writer or make a store of format
// 1 live only in the tool's test build: the installed tool, given the same
// environment, neither appends to a file it reads nor writes a store of
// format 1; its test build does both.
#include <gtest/gtest.h>

#include <string>

#include "CliContext.h"
#include "CliEndToEnd.h"
#include "testing/FormatOneWriter.h"
#include "ObjectStore.h"

namespace zelkdb::cli::testing {
namespace {

TEST_F(CliEndToEnd, TheInstalledToolHasNoTestHooks) {
  const std::string text = "read while nobody writes\n";
  writeFile(src_ + "/app.log", text);
  {
    ScopedEnvironment writer("ZELKDB_TEST_APPEND_DURING_READ", std::string("app.log"));
    RunResult r = backup();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(src_ + "/app.log"), text);
  }
  {
    ScopedTestHook writer("ZELKDB_TEST_APPEND_DURING_READ", "app.log");
    writeFile(src_ + "/app.log", text + text);
    EXPECT_EQ(backup().exitCode, kExitItemsFailed);
    EXPECT_NE(readFile(src_ + "/app.log"), text + text);
  }

  const std::string old = box_.at("old");
  {
    FormatOneWriter store(old);
    std::string error;
    ASSERT_EQ(store.open(true, databaseFolder(db_), error), ObjectStore::OpenResult::kOk) << error;
  }
  const std::vector<std::string> args = {"backup", src_, old, "--task", "old", "-q"};
  {
    ScopedEnvironment formatOne("ZELKDB_TEST_FORMAT_ONE_BACKUP", std::string("1"));
    RunResult r = zelkdb(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("format 1"), std::string::npos) << r.err;
  }
  {
    ScopedTestHook formatOne("ZELKDB_TEST_FORMAT_ONE_BACKUP", "1");
    RunResult r = zelkdb(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
