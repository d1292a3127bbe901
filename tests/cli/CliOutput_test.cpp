// What the tool prints: table cells with control characters and stray bytes
// escaped, JSON that stays valid UTF-8 whatever a name holds, and the nearest
// command for a mistyped one.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <sstream>
#include <string>

#include "Output.h"

namespace zelkdb::cli {
namespace {

// Each case sends one text through escapeControls. Valid UTF-8 and a plain backslash pass
// unchanged, while control characters and bytes that form no valid sequence come out as visible
// escapes, byte by byte: C2 9B is well-formed but still a control, so both of its bytes are
// escaped.
TEST(CliOutput, TableTextEscapesControlsAndStrayBytes) {
  static const struct {
    const char* name;
    // A std::string with an explicit length of 4 keeps the NUL case whole; a C string would end
    // after its first letter.
    std::string text;
    std::string shown;
  } kCases[] = {
      {"plain", "report.txt", "report.txt"},
      {"utf8 kept", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"newline", "a\nb", "a\\nb"},
      {"tab and return", "a\tb\rc", "a\\tb\\rc"},
      {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
      {"nul and del", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 control", "a\xC2\x9B" "b", "a\\xc2\\x9bb"},
      {"latin-1 byte", "caf\xE9", "caf\\xe9"},
      {"lone continuation", "x\x80y", "x\\x80y"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"cut sequence", "ab\xE6\x97", "ab\\xe6\\x97"},
      {"backslash kept", "a\\b", "a\\b"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(escapeControls(c.text), c.shown) << c.name;
  }
  // A table never breaks a row on a name.
  Table table({"PATH", "SIZE"}, {false, true});
  table.addRow({"two\nlines", "1"});
  std::ostringstream out;
  table.print(out);
  // The width is taken from the escaped text: two\nlines takes 10 characters once escaped, so PATH
  // is padded to 10, and SIZE, flagged true, is right-aligned in 4.
  EXPECT_EQ(out.str(), "PATH        SIZE\n----------  ----\ntwo\\nlines     1\n");
}

TEST(CliOutput, JsonIsValidUtf8WithTheRawBytesBeside) {
  Json::Value value;
  value["path"] = "caf\xE9";
  value["name"] = "caf\xC3\xA9";
  value["items"].append("x\xFFy");
  value["items"].append(Json::Value(Json::objectValue));
  // An object inside an array checks that nested members get their hex twin too.
  value["items"][1]["path"] = "\x80";
  std::ostringstream out;
  printJson(out, value);
  const std::string text = out.str();
  EXPECT_TRUE(isValidUtf8(text)) << text;

  Json::Value parsed;
  std::string errors;
  std::istringstream in(text);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &parsed, &errors)) << errors;
  EXPECT_EQ(parsed["path"].asString(), "caf\xEF\xBF\xBD");
  // The twin keeps what the replacement character loses: 63 61 66 e9 are the original four bytes.
  EXPECT_EQ(parsed["pathBytes"].asString(), "636166e9");
  EXPECT_EQ(parsed["name"].asString(), "caf\xC3\xA9");
  EXPECT_FALSE(parsed.isMember("nameBytes"));
  // An array element has no member name to carry a twin, so only the replacement is expected.
  EXPECT_EQ(parsed["items"][0].asString(), "x\xEF\xBF\xBDy");
  EXPECT_EQ(parsed["items"][1]["pathBytes"].asString(), "80");
}

TEST(CliOutput, NearestCommandForATypingSlip) {
  const std::vector<std::string> names = {"backup", "restore", "verify", "forget",
                                          "prune",  "status",  "errors", "files", "check"};
  static const struct {
    const char* word;
    const char* nearest;
  } kCases[] = {
      {"bakup", "backup"},   {"backpu", "backup"}, {"restor", "restore"}, {"stauts", "status"},
      {"eror", "errors"},    {"prun", "prune"},    {"fies", "files"},     {"xyzzy", ""},
      {"frobnicate", ""},    {"b", ""},
  };
  for (const auto& c : kCases) {
    // An empty result means no name is near enough: eror still reaches errors with two letters
    // added, but b gets nothing although backup begins with it.
    EXPECT_EQ(nearestName(c.word, names), c.nearest) << c.word;
  }
}

}  // namespace
}  // namespace zelkdb::cli
