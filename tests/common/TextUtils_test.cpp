/*
 * Pins down the text and path helpers by tables of inputs with their exact results, including what
 * happens to the output argument on failure. The strict converters refuse bad input and leave the
 * output alone, while the lenient ones replace or skip what they cannot read. Expected values
 * depend on the platform in two independent ways: the width of wchar_t decides how many units a
 * character takes, and the path separator decides how paths are joined, split and lengthened. The
 * later tests work on real files and folders inside a TempDir of their own.
 */
#include "ZELKDB/common/TextUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZELKDB/platform/Files.h"
#include "ZELKDB/platform/Platform.h"
#include "support/TempDir.h"
#include "support/TestSystem.h"

namespace zelkdb {
namespace {

using testing::TempDir;

// wchar_t holds UTF-16 units on Windows and whole code points on Linux.
constexpr bool kUtf16 = sizeof(wchar_t) == 2;
// Where paths use backslashes (Windows).
constexpr bool kBackslashes = kPathSeparator == '\\';

// U+1F600 as wide text: a surrogate pair, or one unit.
std::wstring emoji() {
  // The pair comes from 0x1F600 - 0x10000 = 0xF600: its upper ten bits, 0x3D, are added to 0xD800
  // and its lower ten, 0x200, to 0xDC00. The braces list two units, whereas the parentheses in the
  // other branch mean one copy of one unit.
  return kUtf16 ? std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}
                : std::wstring(1, static_cast<wchar_t>(0x1F600));
}

TEST(TextUtilsTest, StrictDecoderCases) {
  struct Case {
    const char* name;
    std::string utf8;
    bool ok;
    std::wstring wide;
  };
  // The limits follow from the decoded bits. C0 AF gives 0x2F, which is "/", and is taken although
  // one byte would do. ED A0 80 gives 0xD800 and is taken too. F4 90 80 80 gives 0x110000, one
  // past the last code point, and is refused. The text with a nul needs an explicit length, since
  // a plain literal would end at the nul.
  const Case cases[] = {
      {"ascii", "abc", true, L"abc"},
      {"empty", "", true, L""},
      {"two bytes", "\xC3\xA9", true, L"\u00E9"},
      {"bad continuation", "\xC3\x28", false, L""},
      {"emoji: one unit, or a surrogate pair", "\xF0\x9F\x98\x80", true, emoji()},
      {"stray continuation", "a\x80", false, L""},
      {"lead FE", "\xFE", false, L""},
      {"lead FF", "\xFF", false, L""},
      {"cut short", "\xE2\x82", false, L""},
      {"overlong accepted", "\xC0\xAF", true, L"/"},
      {"encoded surrogate accepted", "\xED\xA0\x80", true, std::wstring(1, wchar_t(0xD800))},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, L""},
      {"five-byte form above range", "\xF8\x88\x80\x80\x80", false, L""},
      {"embedded nul", std::string("a\0b", 3), true, std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    // The marker shows that a refused text leaves the output as it was, and that the empty text,
    // which is accepted, clears it.
    std::wstring out = L"unchanged";
    EXPECT_EQ(toWide(c.utf8, &out), c.ok) << c.name;
    EXPECT_EQ(out, c.ok ? c.wide : std::wstring(L"unchanged")) << c.name;
  }
}

TEST(TextUtilsTest, ToUtf8ReplacesUnencodableUnits) {
  struct Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
  };
  // Encoding has no failure result: a unit that stands for no character becomes EF BF BD, the
  // UTF-8 form of U+FFFD, and the text goes on after it. The literal before "a" is split because a
  // hex escape takes every hex digit that follows, and "a" is one.
  const Case cases[] = {
      {"plain", L"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
      {"astral", emoji(), "\xF0\x9F\x98\x80"},
      {"lone surrogate", std::wstring(1, wchar_t(0xDC00)), "\xEF\xBF\xBD"},
      {"lone high surrogate", std::wstring{wchar_t(0xD800), L'a'}, "\xEF\xBF\xBD" "a"},
      // A 16-bit unit cannot lie above U+10FFFF: 0x110000 is U+0000 there and
      // -1 is U+FFFF.
      {"above range", std::wstring(1, static_cast<wchar_t>(0x110000)),
       kUtf16 ? std::string(1, '\0') : std::string("\xEF\xBF\xBD")},
      {"negative unit", std::wstring(1, static_cast<wchar_t>(-1)),
       kUtf16 ? "\xEF\xBF\xBF" : "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.name;
}

TEST(TextUtilsTest, LenientDecoderReplacesBadBytes) {
  std::wstring out;
  // C3 announces a second byte, but 28 is "(" and not a continuation. Only C3 is replaced and the
  // "(" survives, so decoding resumes at the very next byte.
  ASSERT_TRUE(toWideWin("a\xC3\x28" "b", &out));
  EXPECT_EQ(out, L"a\uFFFD(b");
  ASSERT_TRUE(toWideWin("\xF0\x9F\x98\x80", &out));
  EXPECT_EQ(out, emoji());
  // Overlong forms are not accepted by this decoder.
  ASSERT_TRUE(toWideWin("\xC0\xAF", &out));
  // One replacement for each byte: C0 can begin no valid sequence, which leaves AF as a stray
  // continuation.
  EXPECT_EQ(out, L"\uFFFD\uFFFD");
  // Empty input is reported as false here and keeps the old output, unlike toWide, which accepts
  // it and clears the output.
  out = L"kept";
  EXPECT_FALSE(toWideWin("", &out));
  EXPECT_EQ(out, L"kept");
}

TEST(TextUtilsTest, BoundedWideToUtf8) {
  // The bound counts wide units and includes the terminator, so 65 lets 64 of these 70 units
  // through, and a bound of 1 or 0 leaves no room for text.
  const std::wstring uid(70, L'u');
  EXPECT_EQ(toUtf8Bounded(uid.c_str(), 65), std::string(64, 'u'));
  EXPECT_EQ(toUtf8Bounded(L"short", 65), "short");
  EXPECT_EQ(toUtf8Bounded(nullptr, 65), "");
  EXPECT_EQ(toUtf8Bounded(L"abc", 0), "");
  EXPECT_EQ(toUtf8Bounded(L"abc", 1), "");
  // The bound falls inside a surrogate pair: the pair is left out whole.
  const std::wstring cut = std::wstring(63, L'u') + emoji() + L"v";
  // With 65, 64 units may be taken and 63 are "u". One unit is left: enough for the emoji where
  // wchar_t holds a code point, but only half of a surrogate pair.
  EXPECT_EQ(toUtf8Bounded(cut.c_str(), 65),
            std::string(63, 'u') + (kUtf16 ? "" : "\xF0\x9F\x98\x80"));
  // One unit more lets the whole pair in. Where the emoji takes a single unit, the extra room goes
  // to the "v".
  EXPECT_EQ(toUtf8Bounded(cut.c_str(), 66),
            std::string(63, 'u') + "\xF0\x9F\x98\x80" + (kUtf16 ? "" : "v"));
  // A lone high surrogate that ends the text inside the bound is not cut off:
  // it converts to U+FFFD.
  const std::wstring lone = std::wstring(63, L'u') + static_cast<wchar_t>(0xD800);
  EXPECT_EQ(toUtf8Bounded(lone.c_str(), 65), std::string(63, 'u') + "\xEF\xBF\xBD");
}

TEST(TextUtilsTest, BoundedUtf8ToWideBuffer) {
  // Room for four units and the terminator, as the size passed below is the full length of the
  // buffer.
  wchar_t buffer[5];
  std::wmemset(buffer, L'x', 5);
  toWideBounded("abcdefgh", buffer, 5);
  EXPECT_EQ(std::wstring(buffer), L"abcd");
  toWideBounded("\xC3\x28", buffer, 5);  // malformed counts as empty
  EXPECT_EQ(std::wstring(buffer), L"");
  toWideBounded("ab", nullptr, 5);  // must not crash
  // Refilled so that the next check can tell an untouched buffer from an emptied one: with size 0
  // not even a terminator may be written.
  std::wmemset(buffer, L'x', 5);
  toWideBounded("ab", buffer, 0);
  EXPECT_EQ(buffer[0], L'x');
  // Four units fit: the emoji takes one of them, or the last two, which a
  // pair starting at the fourth does not have.
  toWideBounded("abc\xF0\x9F\x98\x80", buffer, 5);
  EXPECT_EQ(std::wstring(buffer), kUtf16 ? L"abc" : L"abc" + emoji());
  // Two letters and a pair fill the four units, so "z" is dropped; with a one-unit emoji "z" is
  // the fourth and still fits.
  toWideBounded("ab\xF0\x9F\x98\x80z", buffer, 5);
  EXPECT_EQ(std::wstring(buffer), L"ab" + emoji() + (kUtf16 ? L"" : L"z"));
}

TEST(TextUtilsTest, Utf8BoundsKeepWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t maxBytes;
    std::string prefix;
  };
  // A character is kept only if all its bytes fit: "a" with a two-byte letter takes three bytes,
  // so a limit of 2 leaves "a" alone. A four-byte emoji under a limit of 3 leaves nothing, and the
  // "z" behind it is not pulled forward.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x98\x80z", 3, ""},
      {"\xF0\x9F\x98\x80z", 4, "\xF0\x9F\x98\x80"},
      {"\xE2\x82\xAC", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8Prefix(c.text, c.maxBytes), c.prefix) << c.text << " / " << c.maxBytes;
    // utf8Prefix counts text bytes only, while copyUtf8Bounded takes the buffer size with the
    // terminator. One byte more makes both keep the same prefix; for a limit of 0 the buffer holds
    // just the terminator.
    std::vector<char> buffer(c.maxBytes + 1, 'x');
    copyUtf8Bounded(c.text, buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.data()), c.prefix) << c.text << " / " << c.maxBytes;
  }
  copyUtf8Bounded("abc", nullptr, 4);  // must not crash
}

TEST(TextUtilsTest, Formatting) {
  EXPECT_EQ(formatText("%s_%d", "file", 3), "file_3");
  EXPECT_EQ(formatText("%lld", 1234567890123LL), "1234567890123");
  // Long results must come back whole, so the formatter cannot rest on a fixed buffer shorter than
  // this.
  EXPECT_EQ(formatText("%s", std::string(10000, 'a').c_str()).size(), 10000u);
  // %ls names a wide argument on every platform, whereas the meaning of %s in wide formats differs
  // between Windows and Linux.
  EXPECT_EQ(formatTextW(L"%ls-%d", L"wide", 7), L"wide-7");
  EXPECT_EQ(formatTextW(L"%ls", std::wstring(6000, L'w').c_str()).size(), 6000u);
}

TEST(TextUtilsTest, SplitText) {
  struct Case {
    std::string text;
    std::string delimiter;
    std::vector<std::string> pieces;
  };
  // There is one piece more than there are delimiters, so empty pieces are kept in the middle and
  // at the end, and empty text gives one empty piece. An empty delimiter splits nothing.
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {""}},
      {"a,", ",", {"a", ""}},
      {"one", "|", {"one"}},
      {"a::b::c", "::", {"a", "b", "c"}},
      {"a,b", "", {"a,b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitText(c.text, c.delimiter), c.pieces) << c.text << " by " << c.delimiter;
  }
}

TEST(TextUtilsTest, ReplaceAllContinuesAfterReplacement) {
  EXPECT_EQ(replaceAll(std::string("it's Bob's"), "'", "?"), "it?s Bob?s");
  // Each of the three letters is doubled once, giving six. The search resumes behind the inserted
  // text; starting again inside it would find "a" for ever.
  EXPECT_EQ(replaceAll(std::string("aaa"), "a", "aa"), "aaaaaa");
  // An empty search text matches nothing and returns the input unchanged.
  EXPECT_EQ(replaceAll(std::string("abc"), "", "x"), "abc");
  EXPECT_EQ(replaceAll(std::wstring(L"a?b?"), L"?", L"'"), L"a'b'");
  EXPECT_EQ(toBackslashes(std::string("a/b")), kBackslashes ? "a\\b" : "a/b");
  EXPECT_EQ(toBackslashes(std::wstring(L"/a/b")), kBackslashes ? L"\\a\\b" : L"/a/b");
}

TEST(TextUtilsTest, StrictDecimalConversions) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t value;  // expected when ok
  };
  // After an optional sign the rest of the text must be digits, so a leading blank or a trailing
  // letter fails. Having no digits at all is not a failure: "" and "-" both read as 0.
  const Case cases[] = {
      {"-12", true, -12}, {"+7", true, 7},   {"", true, 0},       {"-", true, 0},
      {"12a", false, 0},  {" 12", false, 0}, {"1.5", false, 0},   {"0042", true, 42},
      {"9223372036854775807", true, INT64_MAX},
  };
  for (const Case& c : cases) {
    // 99 is no expected value, so it shows that a refused text leaves the output alone.
    std::int64_t out = 99;
    EXPECT_EQ(textToInt64(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : 99) << c.text;
  }

  std::uint32_t unsignedOut = 0;
  // A minus sign is accepted for the unsigned type too, and -1 wraps to 2^32 - 1.
  ASSERT_TRUE(textToUInt32("-1", &unsignedOut));
  EXPECT_EQ(unsignedOut, 4294967295u);
  std::int32_t wrapped = 0;
  // The text is 2^32 + 1, of which the low 32 bits are 1.
  ASSERT_TRUE(textToInt32("4294967297", &wrapped));  // no overflow check: wraps
  EXPECT_EQ(wrapped, 1);
  EXPECT_FALSE(textToInt32("x", &wrapped));
  EXPECT_EQ(wrapped, 1);
  // A null output fails even though the text itself is a good number.
  EXPECT_FALSE(textToInt64("1", nullptr));
}

TEST(TextUtilsTest, TextToBool) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  // The text is read as a number and any value but zero is true, so "-1" and "10" are true and
  // "-0" is false. The word "true" is no number and is refused; empty text counts as zero.
  const Case cases[] = {
      {"", true, false},  {"0", true, false}, {"000", true, false}, {"1", true, true},
      {"-1", true, true}, {"10", true, true}, {"true", false, false}, {"-0", true, false},
  };
  for (const Case& c : cases) {
    // Starting from true makes a false result prove that the output was written.
    bool out = true;
    EXPECT_EQ(textToBool(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : true) << c.text;
  }
}

TEST(TextUtilsTest, LenientConversions) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // Leading white space and a sign are accepted, then digits are read up to the first other
  // character: "  -12x" gives -12 and "\t7 8" gives 7. Null and text without digits give 0, so a
  // caller cannot tell them from a real zero.
  const Case cases[] = {
      {"12", 12}, {"  -12x", -12}, {"+5", 5}, {"abc", 0}, {"", 0}, {nullptr, 0},
      {"\t7 8", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lenientToInt32(c.text), c.value) << (c.text ? c.text : "(null)");
    EXPECT_EQ(lenientToInt64(c.text), c.value) << (c.text ? c.text : "(null)");
  }
  // Larger than 32 bits can hold, so it is tried with the 64-bit form alone.
  EXPECT_EQ(lenientToInt64("12345678901"), 12345678901LL);
}

TEST(TextUtilsTest, JoinAndSplitPaths) {
  struct JoinCase {
    std::string left;
    std::string right;
    std::string onLinux;
    std::string onWindows;
  };
  // A separator is added unless the left part is empty or already ends in one. A trailing
  // backslash counts as one on Linux too, so "a\" and "db" need nothing between them, while "/a"
  // gains the platform's own separator.
  const JoinCase joins[] = {
      {"", "db", "db", "db"},
      {"/a/", "db", "/a/db", "/a/db"},
      {"/a", "db", "/a/db", "/a\\db"},
      {"a\\", "db", "a\\db", "a\\db"},
      {"C:\\x", "db", "C:\\x/db", "C:\\x\\db"},
  };
  for (const JoinCase& c : joins) {
    const std::string& joined = kBackslashes ? c.onWindows : c.onLinux;
    EXPECT_EQ(joinPath(c.left, c.right), joined) << c.left;
    // The wide overload has to join exactly as the UTF-8 one does; its result is converted back
    // for the comparison.
    EXPECT_EQ(toUtf8(joinPath(toWideOrEmpty(c.left), toWideOrEmpty(c.right))), joined);
  }

  // Windows turns "/" into "\" first, and never cuts at a backslash in front.
  struct SplitCase {
    std::string path;
    std::string parentOnLinux;
    std::string lastOnLinux;
    std::string parentOnWindows;
    std::string lastOnWindows;
  };
  // A path with no place to cut is returned whole as both parent and last part, as "name" shows.
  // On Linux the root stays as the parent of "/a", but on Windows that path becomes "\a", whose
  // only backslash is in front, so both parts are "\a". "C:\x\y" holds no "/" and stays whole on
  // Linux.
  const SplitCase splits[] = {
      {"/a/b/c", "/a/b", "c", "\\a\\b", "c"},
      {"/a", "/", "a", "\\a", "\\a"},
      {"name", "name", "name", "name", "name"},
      {"/", "/", "/", "\\", "\\"},
      {"a/", "a", "", "a", ""},
      {"C:\\x\\y", "C:\\x\\y", "C:\\x\\y", "C:\\x", "y"},
      {"C:\\x/y.db", "C:\\x", "y.db", "C:\\x", "y.db"},
  };
  for (const SplitCase& c : splits) {
    std::string parent;
    std::string last;
    splitPath(c.path, &parent, &last);
    EXPECT_EQ(parent, kBackslashes ? c.parentOnWindows : c.parentOnLinux) << c.path;
    EXPECT_EQ(last, kBackslashes ? c.lastOnWindows : c.lastOnLinux) << c.path;
  }
  splitPath("/a/b", nullptr, nullptr);  // must not crash
}

// The long-path form: the identity on Linux; on Windows "\\?\" and the
// absolute, normalised path, except for paths that start with "\".
TEST(TextUtilsTest, LongPathForm) {
  TempDir dir;
  const std::string absolute = dir.file("x");
  if (!kBackslashes) {
    for (const std::string& path : {std::string("rel/x"), absolute, std::string("")}) {
      EXPECT_EQ(toLongPath(path), path);
    }
    return;
  }
  const std::string prefix = "\\\\?\\";
  EXPECT_EQ(toLongPath(absolute), prefix + absolute);
  // The folder "sub" is never created: ".." is resolved in the text, without looking at the disk.
  EXPECT_EQ(toLongPath(dir.path() + "/sub/../y"), prefix + dir.file("y"));
  // A path that already has the prefix starts with "\" and so is not prefixed twice; the same rule
  // leaves the network path below as it is.
  EXPECT_EQ(toLongPath(prefix + "C:\\z"), prefix + "C:\\z");
  EXPECT_EQ(toLongPath("\\\\server\\share"), "\\\\server\\share");
  // A bare drive becomes its root folder. Without the added backslash "C:" would mean the current
  // folder of that drive.
  EXPECT_EQ(toLongPath("C:"), prefix + "C:\\");
  const std::string relative = toLongPath("rel/x");
  EXPECT_EQ(relative, prefix + utf8Path(std::filesystem::current_path()) + "\\rel\\x");
  // A path longer than the old 260-unit limit is reached through that form.
  std::string deep = dir.path();
  while (deep.size() < 300) deep = joinPath(deep, std::string(40, 'd'));
  ASSERT_TRUE(ensureFolder(deep));
  const std::string file = joinPath(deep, "f.txt");
  // The test helper gets the prefix written out, while isFile and deleteFile below are given the
  // plain long path.
  ASSERT_TRUE(testing::writeFileBytes(prefix + file, "x"));
  EXPECT_TRUE(isFile(file));
  EXPECT_TRUE(deleteFile(file));
  // The first folder of 40 "d" holds the whole chain, so deleting it must also reach the levels
  // beyond the limit.
  EXPECT_TRUE(deletePath(dir.file(std::string(40, 'd'))));
  EXPECT_FALSE(isFolder(deep));
}

TEST(TextUtilsTest, EnsureFolderCreatesNestedFolders) {
  TempDir dir;
  const std::string x = dir.file("x");
  const std::string z = joinPath(joinPath(x, "y"), "z");
  ASSERT_FALSE(isFolder(x));
  EXPECT_TRUE(ensureFolder(z));
  EXPECT_TRUE(isFolder(x));
  EXPECT_TRUE(isFolder(joinPath(x, "y")));
  EXPECT_TRUE(isFolder(z));
  EXPECT_TRUE(ensureFolder(z + "/"));  // already there, trailing separator
  // An empty path names no folder and is a failure, not a request that is already met.
  EXPECT_FALSE(ensureFolder(""));
}

TEST(TextUtilsTest, EnsureFolderFailsBelowAFile) {
  TempDir dir;
  const std::string file = dir.file("plain");
  ASSERT_TRUE(testing::writeFileBytes(file, "data"));
  // A file at the path, or anywhere above it, makes the call fail, and the file must survive the
  // attempt.
  EXPECT_FALSE(ensureFolder(file));
  EXPECT_FALSE(ensureFolder(joinPath(file, "sub")));
  EXPECT_TRUE(isFile(file));
  EXPECT_FALSE(isFolder(file));
}

TEST(TextUtilsTest, DeletePathRemovesATree) {
  TempDir dir;
  const std::string root = dir.file("tree");
  ASSERT_TRUE(ensureFolder(joinPath(root, "a/b")));
  ASSERT_TRUE(ensureFolder(joinPath(root, "c")));
  ASSERT_TRUE(testing::writeFileBytes(joinPath(root, "f1"), "1"));
  ASSERT_TRUE(testing::writeFileBytes(joinPath(root, "a/b/f2"), "2"));

  // A link inside the tree is removed, not followed.
  const std::string outside = dir.file("outside");
  ASSERT_TRUE(ensureFolder(outside));
  ASSERT_TRUE(testing::writeFileBytes(joinPath(outside, "keep"), "k"));
  // The link points to a folder with a file in it: if the delete went through the link, "keep"
  // would be gone at the end.
  ASSERT_TRUE(testing::makeFolderLink(outside, joinPath(root, "link")));

  EXPECT_FALSE(deleteFile(root));  // a folder is not a file
  EXPECT_TRUE(deletePath(root));
  EXPECT_FALSE(isFolder(root));
  EXPECT_TRUE(isFile(joinPath(outside, "keep")));
  // Success means that something was deleted, so a second call on the same path fails.
  EXPECT_FALSE(deletePath(root));  // nothing left to delete
}

TEST(TextUtilsTest, DeleteFileAndRemoveFolderTreeRefuseTheWrongKind) {
  TempDir dir;
  const std::string file = dir.file("f");
  ASSERT_TRUE(testing::writeFileBytes(file, "x"));
  // removeFolderTree takes folders only and deleteFile files only; deletePath accepts either kind.
  EXPECT_FALSE(removeFolderTree(file));
  EXPECT_TRUE(deletePath(file));
  EXPECT_FALSE(isFile(file));
  EXPECT_FALSE(deleteFile(file));
}

}  // namespace
}  // namespace zelkdb
