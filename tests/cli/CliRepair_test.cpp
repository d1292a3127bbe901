// repair: a damaged packed object, a damaged loose object and a damaged
// chunk of a file cut by content are written again from the source, so
// that verify passes after; a source file that changed since its version
// is reported by version and path, and its object stays as it was.
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

class CliRepair : public CliEndToEnd {
 protected:
  // Flips one byte of an object where the store keeps it.
  static void damage(const StoredObject& object) {
    std::string bytes = readFile(object.path);
    const std::int64_t at = (object.packed() ? object.offset : 0) + object.size / 2;
    bytes[static_cast<std::size_t>(at)] ^= 1;
    writeFile(object.path, bytes);
  }
  // The paths that verify finds a problem in.
  std::set<std::string> verifyProblems() const {
    RunResult verify = zelkdb({"verify", "src", "--json", "-q"});
    std::set<std::string> paths;
    const Json::Value report = parseJson(verify.out);
    for (const auto& p : report["problems"]) {
      for (const auto& path : p["paths"]) paths.insert(path.asString());
    }
    EXPECT_EQ(verify.exitCode, paths.empty() ? 0 : 4) << verify.out << verify.err;
    return paths;
  }
};

TEST_F(CliRepair, DamagedPackedLooseAndChunkedObjectsAreWrittenAgainFromTheSource) {
  std::mt19937 rng(23);
  writeFile(src_ + "/packed.txt", "a small file that lives in a pack\n");
  writeFile(src_ + "/loose.bin", randomBytes(rng, 2 * 1024 * 1024));
  writeFile(src_ + "/chunked.bin", randomBytes(rng, 6 * 1024 * 1024 + 5));
  writeFile(src_ + "/changed.txt", "as it was at the backup\n");
  writeFile(src_ + "/fine.txt", "untouched\n");
  ASSERT_EQ(backup().exitCode, 0);
  const auto sound = treeState(src_);
  std::map<std::string, std::string> objectOf;
  const Json::Value listing = parseJson(zelkdb({"files", "src", "--version", "1", "--json"}).out);
  for (const auto& item : listing["items"]) {
    objectOf[item["path"].asString()] = item["cloudId"].asString();
  }
  const auto objects = storeObjects(dst_);
  ASSERT_TRUE(objects.at(objectOf["packed.txt"]).packed());
  ASSERT_FALSE(objects.at(objectOf["loose.bin"]).packed());
  const std::set<std::string> chunks = listedChunks(dst_, {objectOf["chunked.bin"]});
  ASSERT_GE(chunks.size(), 2u);
  for (const std::string& name : {objectOf["packed.txt"], objectOf["loose.bin"],
                                 *chunks.rbegin(), objectOf["changed.txt"]}) {
    damage(objects.at(name));
  }
  EXPECT_EQ(verifyProblems(), (std::set<std::string>{"packed.txt", "loose.bin", "chunked.bin",
                                                     "changed.txt"}));
  writeFile(src_ + "/changed.txt", "written after the backup\n");

  // By task, then by DEST: what the source still has is repaired at once;
  // the changed file is named both times.
  for (const std::string& target : {std::string("src"), dst_}) {
    RunResult repair = zelkdb({"repair", target, "--json"});
    EXPECT_EQ(repair.exitCode, kExitItemsFailed) << repair.out << repair.err;
    const Json::Value report = parseJson(repair.out);
    EXPECT_EQ(report["rewritten"].asInt(), target == "src" ? 3 : 0) << repair.out;
    ASSERT_EQ(report["unrepaired"].size(), 1u) << repair.out;
    EXPECT_EQ(report["unrepaired"][0]["path"].asString(), "changed.txt");
    EXPECT_EQ(report["unrepaired"][0]["version"].asInt(), 1);
    EXPECT_NE(report["unrepaired"][0]["reason"].asString().find("changed since version 1"),
              std::string::npos)
        << repair.out;
  }
  EXPECT_EQ(verifyProblems(), std::set<std::string>{"changed.txt"});
  const std::string partly = box_.at("partly");
  RunResult restore = zelkdb({"restore", "src", partly, "-q"});
  EXPECT_EQ(restore.exitCode, kExitItemsFailed) << restore.out << restore.err;
  auto restored = treeState(partly);
  auto expected = sound;
  expected.erase("changed.txt");
  restored.erase("changed.txt");
  EXPECT_EQ(restored, expected);

  // Once the file is as it was, the last object is repaired too.
  writeFile(src_ + "/changed.txt", "as it was at the backup\n");
  RunResult last = zelkdb({"repair", "src"});
  EXPECT_EQ(last.exitCode, 0) << last.out << last.err;
  EXPECT_NE(last.out.find("1 objects written again, 0 items cannot be repaired"),
            std::string::npos)
      << last.out;
  EXPECT_TRUE(verifyProblems().empty());
  EXPECT_EQ(treeState(restoreVersion(1)), sound);
}

// A backup of unchanged files writes again what verify or a restore found
// damaged and what the store lacks, so that every version reads whole
// after it.
TEST_F(CliRepair, ABackupWritesAgainWhatTheStoreKnowsDamagedOrMissing) {
  std::mt19937 rng(29);
  writeFile(src_ + "/packed.txt", "a small file that lives in a pack\n");
  writeFile(src_ + "/loose.bin", randomBytes(rng, 2 * 1024 * 1024));
  writeFile(src_ + "/fine.txt", "untouched\n");
  ASSERT_EQ(backup().exitCode, 0);
  const auto sound = treeState(src_);
  const Json::Value listing = parseJson(zelkdb({"files", "src", "--version", "1", "--json"}).out);
  std::map<std::string, std::string> objectOf;
  for (const auto& item : listing["items"]) {
    objectOf[item["path"].asString()] = item["cloudId"].asString();
  }
  const auto objects = storeObjects(dst_);
  damage(objects.at(objectOf["packed.txt"]));
  EXPECT_EQ(verifyProblems(), std::set<std::string>{"packed.txt"});
  // Missing without a verify: the store's index says so.
  fs::remove(pathOf(objects.at(objectOf["loose.bin"]).path));

  RunResult again = backup();
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(parseJson(again.out)["readFiles"].asInt(), 2) << again.out;
  EXPECT_EQ(parseJson(again.out)["storedObjects"].asInt() >= 2, true) << again.out;
  EXPECT_TRUE(verifyProblems().empty());
  RunResult first = zelkdb({"verify", "src", "--version", "1", "-q"});
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(treeState(restoreVersion(1)), sound);
  EXPECT_EQ(treeState(restoreVersion(2)), sound);
  // Nothing is left on the list: the next backup reads nothing.
  RunResult third = backup();
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(parseJson(third.out)["readFiles"].asInt(), 0) << third.out;
  EXPECT_FALSE(fs::exists(pathOf(dst_ + "/damaged")));

  // A restore that meets a damaged object tells the store too.
  damage(objects.at(objectOf["fine.txt"]));
  RunResult restore = zelkdb({"restore", "src", box_.at("after-damage"), "-q"});
  EXPECT_EQ(restore.exitCode, kExitItemsFailed) << restore.out << restore.err;
  RunResult fourth = backup();
  ASSERT_EQ(fourth.exitCode, 0) << fourth.err;
  EXPECT_EQ(parseJson(fourth.out)["readFiles"].asInt(), 1) << fourth.out;
  EXPECT_TRUE(verifyProblems().empty());
}

}  // namespace
}  // namespace zelkdb::cli::testing
