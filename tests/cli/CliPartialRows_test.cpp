// A backup into a store of catalogs writes rows only for what its run
// handled: files read, failed items, items of other kinds. An unchanged
// file has no row; the version's totals and its catalog in DEST still
// count and hold it, and the next run compares with that catalog.
#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <set>
#include <string>

#include "CliContext.h"
#include "CliEndToEnd.h"
#include "CliRebuild.h"
#include "StoreCatalog.h"
#include "TextConv.h"

namespace zelkdb::cli::testing {
namespace {

class CliPartialRows : public CliEndToEnd {
 protected:
  // The rows (files and chunks) of a version, counted by the library.
  int rowsOf(int version) const {
    EXPECT_TRUE(startLibrary(db_));
    const std::wstring uid = toWide(taskUidForName("src"));
    int rows = -1;
    EXPECT_TRUE(NS_ZELK_DB::getBakFilesNum(uid.c_str(), version, rows));
    return rows;
  }
  Json::Value versionStatus(int version) const {
    RunResult r = zelkdb({"status", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Json::Value versions = parseJson(r.out)["tasks"][0]["versions"];
    for (const auto& v : versions) {
      if (v["version"].asInt() == version) return v;
    }
    ADD_FAILURE() << "no version " << version << " in " << r.out;
    return Json::Value();
  }
  static Json::Value totalsOf(const Json::Value& v) {
    Json::Value t(Json::objectValue);
    for (const char* key : {"files", "bytes", "done", "doneBytes", "failed"}) t[key] = v[key];
    return t;
  }
};

TEST_F(CliPartialRows, AnUnchangedRerunWritesNoRowsAndKeepsTheTotals) {
  writeFile(src_ + "/a.txt", "alpha\n");
  writeFile(src_ + "/sub/b.txt", "bravo, longer\n");
  writeFile(src_ + "/sub/deeper/c.bin", std::string(70000, 'c'));
  writeFile(src_ + "/empty", "");
  RunResult first = backup();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  RunResult second = backup();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const Json::Value s = parseJson(second.out);
  EXPECT_EQ(s["readFiles"].asInt(), 0) << second.out;
  EXPECT_EQ(s["unchangedFiles"].asInt(), 4) << second.out;
  EXPECT_EQ(s["files"].asInt(), 4) << second.out;
  EXPECT_EQ(s["done"].asInt(), 4) << second.out;

  EXPECT_EQ(rowsOf(1), 4);
  EXPECT_EQ(rowsOf(2), 0);
  const Json::Value one = versionStatus(1);
  const Json::Value two = versionStatus(2);
  EXPECT_EQ(totalsOf(two), totalsOf(one));
  EXPECT_EQ(two["files"].asInt(), 4);
  EXPECT_EQ(two["bytes"].asInt64(), 6 + 14 + 70000);
  // `files` lists what the run handled: nothing.
  RunResult files = zelkdb({"files", "src", "--version", "2", "--json"});
  ASSERT_EQ(files.exitCode, 0) << files.err;
  EXPECT_EQ(parseJson(files.out)["items"].size(), 0u) << files.out;
  // The catalog of the version is whole: it carries every item.
  EXPECT_EQ(catalogItems(dst_, "src", 2), catalogItems(dst_, "src", 1));
}

// The third version compares with the catalog of the second, which has no
// rows: a change of content (same size), a change of mode, a new file, a
// removed file and a file that cannot be read are each seen; the rest is
// carried with the facts the earlier catalog holds.
TEST_F(CliPartialRows, TheThirdVersionComparesWithTheCatalogOfTheSecond) {
  writeFile(src_ + "/a.txt", "alpha\n");
  writeFile(src_ + "/b.txt", "bravo\n");
  writeFile(src_ + "/c.txt", "charlie\n");
  writeFile(src_ + "/d.txt", "delta\n");
  writeFile(src_ + "/f.txt", "foxtrot\n");
  writeFile(src_ + "/sub/g.txt", "golf\n");
  ASSERT_EQ(backup().exitCode, 0);
  ASSERT_EQ(backup().exitCode, 0);
  ASSERT_EQ(rowsOf(2), 0);

  // A change of mode alone is seen: Windows keeps only the read-only
  // attribute of the bits.
  const std::uint32_t newMode = keepsEveryModeBit() ? 0600u : 0444u;
  ASSERT_TRUE(setMode(src_ + "/a.txt", newMode));
  writeFile(src_ + "/b.txt", "BRAVO\n");
  writeFile(src_ + "/e.txt", "echo\n");
  removeTree(src_ + "/c.txt");
  const bool unreadable = modesStopReading();
  if (unreadable) {
    ASSERT_TRUE(setMode(src_ + "/d.txt", 0));
  }
  RunResult third = backup();
  ASSERT_EQ(third.exitCode, unreadable ? kExitItemsFailed : 0) << third.out << third.err;
  if (unreadable) {
    ASSERT_TRUE(setMode(src_ + "/d.txt", 0644));
  }
  const Json::Value t = parseJson(third.out);
  EXPECT_EQ(t["previousVersion"].asInt(), 2);
  EXPECT_EQ(t["readFiles"].asInt(), 3) << third.out;  // a, b, e
  EXPECT_EQ(t["unchangedFiles"].asInt(), unreadable ? 2 : 3) << third.out;
  EXPECT_EQ(t["failed"].asInt(), unreadable ? 1 : 0) << third.out;
  EXPECT_EQ(rowsOf(3), unreadable ? 4 : 3);
  const Json::Value status = versionStatus(3);
  EXPECT_EQ(status["files"].asInt(), 6);
  EXPECT_EQ(status["done"].asInt(), unreadable ? 5 : 6);
  EXPECT_EQ(status["failed"].asInt(), unreadable ? 1 : 0);

  const auto two = catalogItems(dst_, "src", 2);
  const auto three = catalogItems(dst_, "src", 3);
  std::set<std::string> paths;
  for (const auto& [path, item] : three) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{"a.txt", "b.txt", "d.txt", "e.txt", "f.txt", "sub",
                                          "sub/g.txt"}));
  EXPECT_EQ(three.at("a.txt").mode, newMode);
  ASSERT_EQ(three.at("b.txt").extents.size(), 1u);
  EXPECT_EQ(three.at("b.txt").extents[0].object, storeNameOf(dst_, "BRAVO\n"));
  EXPECT_EQ(three.at("f.txt"), two.at("f.txt"));
  EXPECT_EQ(three.at("sub/g.txt"), two.at("sub/g.txt"));
  if (unreadable) {
    EXPECT_NE(three.at("d.txt").flags & format::kItemContentIncomplete, 0u);
    RunResult errors = zelkdb({"errors", "src", "--version", "3", "--json"});
    ASSERT_EQ(errors.exitCode, 0) << errors.err;
    const Json::Value list = parseJson(errors.out)["errors"];
    ASSERT_EQ(list.size(), 1u) << errors.out;
    EXPECT_EQ(list[0]["path"].asString(), "src/d.txt") << errors.out;
  } else {
    EXPECT_EQ(three.at("d.txt"), two.at("d.txt"));
  }

  // The fourth run reads the file that failed, and nothing else.
  RunResult fourth = backup();
  ASSERT_EQ(fourth.exitCode, 0) << fourth.out << fourth.err;
  EXPECT_EQ(parseJson(fourth.out)["readFiles"].asInt(), unreadable ? 1 : 0) << fourth.out;
  EXPECT_EQ(catalogItems(dst_, "src", 4).size(), three.size());
  EXPECT_TRUE(setMode(src_ + "/a.txt", 0644));  // the folder's removal may take it
}

// A rebuild writes for each version the rows of what its run handled: the
// same `files`, `errors` and `status` as the backups left, with the files
// carried unchanged counted in the totals and given no rows.
TEST_F(CliRebuild, EachVersionIsRebuiltWithTheRowsOfWhatItsRunHandled) {
  (void)threeVersions();
  const Shown before = shown(3);
  // Version 2 read a.txt, added.bin and big.bin (a file and its three chunk
  // rows); version 3 read nothing.
  std::map<int, int> items;
  for (int v = 1; v <= 3; ++v) {
    items[v] = static_cast<int>(parseJson(before.files.at(v))["items"].size());
  }
  EXPECT_EQ(items[2], 6) << before.files.at(2);
  EXPECT_EQ(items[3], 0) << before.files.at(3);
  removeTree(db_);
  const Json::Value rebuilt = rebuild();
  EXPECT_TRUE(rebuilt["rebuilt"].asBool());
  // Version 2 carried notes/deep/b.txt and empty.txt, version 3 all three.
  EXPECT_EQ(rebuilt["carried"].asInt(), 5) << rebuilt.toStyledString();
  const Shown after = shown(3);
  EXPECT_EQ(after.status, before.status);
  for (int v = 1; v <= 3; ++v) {
    EXPECT_EQ(after.files.at(v), before.files.at(v)) << "files of version " << v;
    EXPECT_EQ(after.errors.at(v), before.errors.at(v)) << "errors of version " << v;
  }
  const Json::Value versions = parseJson(after.status)["tasks"][0]["versions"];
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[2]["files"].asInt(), 3) << after.status;
  EXPECT_EQ(versions[2]["done"].asInt(), 3) << after.status;
}

// The order a catalog lists its items in, which the merge of the carried
// items with the rows relies on: a folder's own items, by name, before
// what lies in its subfolders, each subfolder by name.
TEST(ScanOrder, AFoldersItemsComeBeforeItsSubfolders) {
  static const struct {
    const char* before;
    const char* after;
  } kCases[] = {
      {"a", "b"},          {"z", "a/b"},          {"a/z", "a/b/c"},
      {"a/b/c", "b/a"},    {"a b", "a/b"},        {"a/x", "a-1/x"},
      {"x/y", "x/z/a"},    {"b", "b/c"},          {"a/c", "a/b/c/d"},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(beforeInScanOrder(c.before, c.after)) << c.before << " < " << c.after;
    EXPECT_FALSE(beforeInScanOrder(c.after, c.before)) << c.after << " > " << c.before;
  }
  EXPECT_FALSE(beforeInScanOrder("same/path", "same/path"));
}

}  // namespace
}  // namespace zelkdb::cli::testing
