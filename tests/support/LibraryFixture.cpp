#include "support/LibraryFixture.h"

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/ZELKDBConsole.h"

namespace zelkdb::testing {

void shutDownLibrary() {
  NS_ZELK_DB::stop();
  mainDbObject().close();
}

void LibraryTest::SetUp() {
  shutDownLibrary();
  dbFolder_ = dir_.file("db") + kPathSeparator;
  ASSERT_TRUE(NS_ZELK_DB::startup(dbFolder_.c_str()));
}

void LibraryTest::TearDown() { shutDownLibrary(); }

}  // namespace zelkdb::testing
