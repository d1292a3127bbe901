/*
 * Checks how a task uid becomes part of a database file name. isSafeTaskUid decides whether a uid
 * may be used at all, and taskDbFileStem then keeps it or shortens it to fit the file name limit.
 * Most cases are tables of inputs and expected results, so a new rule usually needs only a new
 * row.
 */
#include "ZELKDB/TaskDB/TaskUid.h"

#include <gtest/gtest.h>

#include <string>

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {
namespace {

TEST(TaskUidTest, AcceptsOnlyPlainFileNamePieces) {
  // uid is a std::string so that the case with an embedded zero byte keeps all three bytes; a
  // plain C string would end after "a". Two dots in a row are refused anywhere, even in "a..b",
  // while single dots, spaces, bytes above 0x7f and the empty uid are accepted.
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

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(TaskDbFileStemTest, KeepsTheUidWhileItFitsAndShortensOtherwise) {
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes in UTF-8
  // The limit counts bytes, including the tail and the 11 bytes of ".db-journal", the longest name
  // checked: 255 - 11 leaves 244, or 242 after the tail "db". 61 four-byte characters are exactly
  // 244 bytes and stay; 64 are 256 and do not.
  static const struct {
    const char* name;
    std::string tail;
    std::string uid;
    bool kept;
  } kCases[] = {
      {"short", "", "task1", true},
      {"244 bytes: 244 + .db-journal = 255", "", std::string(244, 'a'), true},
      {"245 bytes", "", std::string(245, 'a'), false},
      {"243 bytes after the tail \"db\"", "db", std::string(243, 'a'), false},
      {"242 bytes after the tail \"db\"", "db", std::string(242, 'a'), true},
      {"64 four-byte characters", "", repeat(smile, 64), false},
      {"61 four-byte characters", "", repeat(smile, 61), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string stem = taskDbFileStem(c.tail, c.uid);
    EXPECT_LE(c.tail.size() + stem.size() + std::string(".db-journal").size(), kMaxFileNameBytes);
    if (c.kept) {
      EXPECT_EQ(stem, c.uid);
      continue;
    }
    // prefix + ".." + 32 hex digits, the prefix a whole-character start of the uid.
    ASSERT_GT(stem.size(), 34u);
    const std::string prefix = stem.substr(0, stem.size() - 34);
    EXPECT_EQ(stem.substr(prefix.size(), 2), "..");
    EXPECT_EQ(stem.find_first_not_of("0123456789abcdef", prefix.size() + 2), std::string::npos);
    EXPECT_EQ(c.uid.compare(0, prefix.size(), prefix), 0);
    // With an empty tail at most 210 bytes remain for the prefix. That is no multiple of four, so
    // four-byte characters may fill only 208.
    EXPECT_EQ(prefix.size() % (c.uid[0] == 'a' ? 1 : 4), 0u) << "a character was cut";
    EXPECT_EQ(stem, taskDbFileStem(c.tail, c.uid)) << "the name must not change";
  }
}

// Both uids share their first 300 bytes, so the kept prefix is the same and only the digits can
// tell them apart. They must therefore depend on the whole uid, not just on the part that is kept.
TEST(TaskDbFileStemTest, ShortenedNamesAreStableAndTellUidsApart) {
  const std::string a = std::string(300, 'x') + "a";
  const std::string b = std::string(300, 'x') + "b";
  EXPECT_NE(taskDbFileStem("", a), taskDbFileStem("", b));
  // Files on disk carry this name: it must never change between releases.
  EXPECT_EQ(taskDbFileStem("", std::string(256, 'u')),
            std::string(210, 'u') + "..eab29068948d410d5200c2c29549b169");
}

// Characters that Windows reserves in file names: "a:b" would name a stream
// of the file "a", "*" and "?" wildcards. Linux takes them as plain bytes.
TEST(TaskUidTest, NamesTheSystemReservesAreRefusedThere) {
  // The path separator tells which platform's rules apply, so one table serves both. "a;b,c" is
  // accepted on either and guards against refusing too much.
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
