// A fixture with a started library in a fresh temporary folder per test.
//
// The main-database object and the manager are process-wide; the fixture stops
// the library and closes the main database between tests so that each test
// starts on its own files.
#ifndef ZELKDB_TESTS_SUPPORT_LIBRARYFIXTURE_H_
#define ZELKDB_TESTS_SUPPORT_LIBRARYFIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ZELKDB/platform/Platform.h"
#include "support/TempDir.h"

namespace zelkdb::testing {

// Stops the library and closes the main database, so that the next start
// opens the files of its own folder.
void shutDownLibrary();

// While it lives, no library start can succeed: the default data folder
// cannot be made (its setting names a file) and the working directory is a
// fresh folder whose relative "db" is a file too. Stops the library on entry
// and on exit.
class UnstartableLibrary {
 public:
  UnstartableLibrary();
  ~UnstartableLibrary();
  UnstartableLibrary(const UnstartableLibrary&) = delete;
  UnstartableLibrary& operator=(const UnstartableLibrary&) = delete;

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::filesystem::path previous_;
};

// The text the library's log file holds now ("" before logging is set up).
std::string logText();

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The database folder given to startup, ending in the system's separator.
  const std::string& dbFolder() const { return dbFolder_; }
  std::string mainDbPath() const { return dbFolder_ + "ZELKDB.db"; }
  // Backup task file of `uid` (database folder + uid + ".db").
  std::string backupTaskPath(const std::string& uid) const { return dbFolder_ + uid + ".db"; }
  std::string syncTaskPath(const std::string& uid) const {
    return dbFolder_ + kPathSeparator + "syncTaskDB" + kPathSeparator + uid + ".db";
  }

  TempDir dir_;
  std::string dbFolder_;
};

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_LIBRARYFIXTURE_H_
