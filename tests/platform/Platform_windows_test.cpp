// The shell's common application-data folder (under wine: inside the wine
// prefix, which lives in the build folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Platform.h"

namespace zelkdb {
namespace {

TEST(PlatformTest, DataFolderIsTheShellsCommonApplicationDataFolder) {
  const std::string folder = commonAppDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(isFolder(folder)) << folder;
  EXPECT_NE(folder.back(), '\\');
  // The shell's folder is the one the system names ProgramData.
  const wchar_t* programData = ::_wgetenv(L"ProgramData");
  ASSERT_NE(programData, nullptr);
  EXPECT_EQ(folder, toUtf8(programData));
}

}  // namespace
}  // namespace zelkdb
