// zelkdb rebuild end to end: the task databases made again from DEST show
// what the backups recorded (status, files, errors, diff), serve restore
// and the next incremental backup; a lost or damaged task database is named
// with the command that rebuilds it, and a backup does not write over the
// versions it does not hold.
#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <random>

#include "CliContext.h"
#include "CliRebuild.h"

namespace zelkdb::cli::testing {
namespace {

// Nothing differs: the rebuilt rows carry the versions' own times, counts,
// states, checksums and objects, and the database folder is the same path.
TEST_F(CliRebuild, ALostDatabaseFolderIsRebuiltFromDestAsTheBackupsWroteIt) {
  const auto trees = threeVersions();
  const Shown before = shown(3);
  removeTree(db_);

  const Json::Value first = rebuild();
  EXPECT_EQ(first["found"].asString(), "missing");
  EXPECT_TRUE(first["rebuilt"].asBool());
  EXPECT_EQ(first["versions"].asInt(), 3);
  EXPECT_EQ(first["unreadable"].asInt(), 0);
  const Shown after = shown(3);
  EXPECT_EQ(after.status, before.status);
  for (int v = 1; v <= 3; ++v) {
    EXPECT_EQ(after.files.at(v), before.files.at(v)) << "files of version " << v;
    EXPECT_EQ(after.errors.at(v), before.errors.at(v)) << "errors of version " << v;
    if (v > 1) {
      EXPECT_EQ(after.diffs.at(v), before.diffs.at(v)) << "diff to version " << v;
    }
  }
  // The rebuilt database restores every version itself.
  for (int v = 1; v <= 3; ++v) EXPECT_EQ(treeState(restoreVersion(v)), trees.at(v)) << v;

  // Whole now: left alone unless forced, and forced it is the same again.
  const Json::Value again = rebuild();
  EXPECT_EQ(again["found"].asString(), "whole");
  EXPECT_FALSE(again["rebuilt"].asBool());
  EXPECT_TRUE(rebuild({"--force"})["rebuilt"].asBool());
  EXPECT_EQ(shown(3).files.at(2), before.files.at(2));

  // The next backup compares with the rebuilt version: nothing is read.
  RunResult fourth = backup();
  ASSERT_EQ(fourth.exitCode, 0) << fourth.out << fourth.err;
  const Json::Value summary = parseJson(fourth.out);
  EXPECT_EQ(summary["version"].asInt(), 4);
  EXPECT_EQ(summary["previousVersion"].asInt(), 3);
  EXPECT_EQ(summary["readFiles"].asInt(), 0) << fourth.out;
  EXPECT_EQ(summary["unchangedFiles"].asInt(), 3) << fourth.out;
  // And a change after the rebuild is seen.
  writeFile(src_ + "/notes/a.txt", "three\n");
  RunResult fifth = backup();
  ASSERT_EQ(fifth.exitCode, 0) << fifth.out << fifth.err;
  EXPECT_EQ(parseJson(fifth.out)["readFiles"].asInt(), 1) << fifth.out;
}

TEST_F(CliRebuild, ADamagedTaskDatabaseIsNamedWithItsRebuildAndRebuilt) {
  std::mt19937 rng(5);
  writeFile(src_ + "/a.bin", randomBytes(rng, 30000));
  writeFile(src_ + "/sub/b.txt", "b\n");
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/c.txt", "c\n");
  ASSERT_EQ(backup().exitCode, 0);
  const Shown before = shown(2);
  const std::string records = readFile(dst_ + "/versions/" + regularFilesBelow(dst_ + "/versions")
                                                                   .front());

  // 4 KB of the task database overwritten past its header.
  const std::string taskDb = db_ + "/src.db";
  std::string bytes = readFile(taskDb);
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t i = 4096; i < 8192; ++i) bytes[i] = static_cast<char>(rng() & 0xFF);
  writeFile(taskDb, bytes);

  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"files", "src", "--version", "1"}},
      {{"errors", "src"}},
      {{"backup", src_, dst_, "-q"}},
  };
  for (const Case& c : cases) {
    RunResult r = zelkdb(c.args);
    EXPECT_NE(r.exitCode, 0) << c.args[0] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("zelkdb rebuild"), std::string::npos) << c.args[0] << ": " << r.err;
  }
  RunResult status = zelkdb({"status", "--json"});
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_NE(status.err.find("zelkdb rebuild"), std::string::npos) << status.err;
  // The refused backup wrote no version into DEST.
  EXPECT_EQ(regularFilesBelow(dst_ + "/versions").size(), 2u);
  EXPECT_EQ(readFile(dst_ + "/versions/" + regularFilesBelow(dst_ + "/versions").front()),
            records);

  const Json::Value rebuilt = rebuild();
  EXPECT_NE(rebuilt["found"].asString(), "whole");
  EXPECT_TRUE(rebuilt["rebuilt"].asBool());
  const Shown after = shown(2);
  for (int v = 1; v <= 2; ++v) EXPECT_EQ(after.files.at(v), before.files.at(v)) << v;
  EXPECT_EQ(parseJson(after.status)["tasks"][0]["versions"],
            parseJson(before.status)["tasks"][0]["versions"]);
  RunResult third = backup();
  ASSERT_EQ(third.exitCode, 0) << third.out << third.err;
  EXPECT_EQ(parseJson(third.out)["version"].asInt(), 3);
  EXPECT_EQ(parseJson(third.out)["readFiles"].asInt(), 0) << third.out;
}

TEST_F(CliRebuild, ARebuildNamesWhatItCannotDo) {
  // No store at all, and a store without the named task.
  RunResult none = zelkdb({"rebuild", dst_});
  EXPECT_EQ(none.exitCode, kExitError) << none.out << none.err;
  writeFile(src_ + "/a.txt", "a\n");
  std::mt19937 rng(9);
  writeFile(src_ + "/b.bin", randomBytes(rng, 2 * 1024 * 1024));
  ASSERT_EQ(backup().exitCode, 0);
  RunResult other = zelkdb({"rebuild", dst_, "--task", "nosuch"});
  EXPECT_EQ(other.exitCode, kExitError);
  EXPECT_NE(other.err.find("nosuch"), std::string::npos) << other.err;

  // A damaged object: its file is rebuilt without a checksum, and counted.
  const std::vector<std::string> loose = regularFilesBelow(dst_ + "/objects");
  ASSERT_EQ(loose.size(), 1u);
  std::string bytes = readFile(dst_ + "/objects/" + loose.front());
  bytes[bytes.size() / 2] ^= 1;
  writeFile(dst_ + "/objects/" + loose.front(), bytes);
  removeTree(db_);
  const Json::Value rebuilt = rebuild();
  EXPECT_TRUE(rebuilt["rebuilt"].asBool());
  EXPECT_EQ(rebuilt["unreadable"].asInt(), 1);
  const Json::Value items = parseJson(run({"files", "src", "--version", "1", "--json"}))["items"];
  std::map<std::string, std::string> md5Of;
  for (const auto& item : items) md5Of[item["path"].asString()] = item["md5"].asString();
  EXPECT_EQ(md5Of["b.bin"], "");
  EXPECT_EQ(md5Of["a.txt"], "60b725f10c9c85c70d97880dfe8191b3");  // MD5 of "a\n"
}

}  // namespace
}  // namespace zelkdb::cli::testing
