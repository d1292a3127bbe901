#include "ZELKDB/TaskDB/TaskUid.h"

#include <gtest/gtest.h>

#include <string>

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {
namespace {

TEST(TaskUidTest, AcceptsOnlyPlainFileNamePieces) {
  static const struct {
    std::string uid;
    bool safe;
  } kCases[] = {
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"x\x01", false},
      {"..", false},
      {"", true},
      {"x\x7f", false},
      {"a..b", false},
      {std::string("a\0b", 3), false},
      {"\t", false},
      {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", true},
      {"task1", true},
      {"a.b", true},
      {".hidden", true},
      {"\xe4\xbb\xbb\xe5\x8a\xa1", true},  // UTF-8 text
      {"with space", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(isSafeTaskUid(c.uid), c.safe) << "uid of " << c.uid.size() << " bytes: " << c.uid;
  }
}

// Characters that Windows reserves in file names: "a:b" would name a stream
// of the file "a", "*" and "?" wildcards. Linux takes them as plain bytes.
TEST(TaskUidTest, NamesTheSystemReservesAreRefusedThere) {
  const bool windowsNames = kPathSeparator == '\\';
  static const struct {
    const char* uid;
    bool safeOnLinux;
    bool safeOnWindows;
  } kCases[] = {
      {"a:b", true, false},  {"C:", true, false},    {"a*b", true, false},
      {"a?b", true, false},  {"a\"b", true, false},  {"a<b", true, false},
      {"a>b", true, false},  {"a|b", true, false},   {"a;b,c", true, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(isSafeTaskUid(c.uid), windowsNames ? c.safeOnWindows : c.safeOnLinux) << c.uid;
  }
}

}  // namespace
}  // namespace zelkdb
