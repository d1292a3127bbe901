/*
 * Starts and stops the process-wide library around a test, or sets up conditions under which it
 * cannot start. Both classes call shutDownLibrary on entry as well as on exit, so a library left
 * running by an earlier test does not carry over.
 */
#include "support/LibraryFixture.h"

#include <cstdlib>

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"
#include "support/TestSystem.h"

namespace zelkdb::testing {

void shutDownLibrary() {
  NS_ZELK_DB::stop();
  mainDbObject().close();
  exports::forgetStartFolders();
}

UnstartableLibrary::UnstartableLibrary() {
  shutDownLibrary();
  EXPECT_TRUE(writeFileBytes(dir_.file("data"), "not a folder"));
  EXPECT_TRUE(writeFileBytes(dir_.file("db"), "not a folder"));
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  setDataFolderSetting(dir_.file("data"));
}

UnstartableLibrary::~UnstartableLibrary() {
  // The folder must stop being the working directory before dir_ is destroyed, or Windows would
  // refuse to remove it.
  std::filesystem::current_path(previous_);
  shutDownLibrary();
}

std::string logText() {
  const std::string path = currentLogFilePath();
  return path.empty() ? std::string() : readFileBytes(path);
}

void LibraryTest::SetUp() {
  shutDownLibrary();
  dbFolder_ = dir_.file("db") + kPathSeparator;
  ASSERT_TRUE(NS_ZELK_DB::startup(dbFolder_.c_str()));
}

void LibraryTest::TearDown() { shutDownLibrary(); }

}  // namespace zelkdb::testing
