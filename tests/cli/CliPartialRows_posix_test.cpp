// Where the backup needs Linux: a run that carried unchanged files and was
// stopped while it read the rest (status counts the carried files while the
// version waits, and the run that resumes it writes a catalog that holds
// them), and the rows of links, FIFOs and later names of a file.
#include <gtest/gtest.h>
#include <json/value.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

class CliPartialRowsPosix : public CliEndToEnd {};

TEST_F(CliPartialRowsPosix, AResumedRunKeepsWhatItsScanCarried) {
  std::mt19937 rng(41);
  for (int i = 0; i < 40; ++i) {
    writeFile(src_ + "/kept/k" + std::to_string(i), randomBytes(rng, 100 + rng() % 900));
  }
  ASSERT_EQ(backup().exitCode, 0);
  for (int i = 0; i < 150; ++i) {
    writeFile(src_ + "/new/d" + std::to_string(i % 5) + "/f" + std::to_string(i),
              randomBytes(rng, 60000));
  }
  const std::size_t all = treeState(src_).size();

  // About 9 s at 1 MB/s: stopped after the scan, in the middle of the reads.
  const ProcessRef process = box_.start(
      {"backup", src_, dst_, "-q", "--jobs", "2", "--max-rate", "1000000", "--db", db_});
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_EQ(::kill(static_cast<pid_t>(process), SIGINT), 0);
  ASSERT_EQ(box_.wait(process), 130) << readFile(box_.at("bg.err"));

  RunResult status = zelkdb({"status", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const Json::Value versions = parseJson(status.out)["tasks"][0]["versions"];
  ASSERT_EQ(versions.size(), 2u) << status.out;
  EXPECT_EQ(versions[1]["stage"].asString(), "init") << status.out;
  EXPECT_EQ(versions[1]["files"].asInt(), static_cast<int>(all)) << status.out;
  EXPECT_GE(versions[1]["done"].asInt(), 40) << "the carried files count as done";
  EXPECT_LT(versions[1]["done"].asInt(), static_cast<int>(all)) << status.out;

  RunResult resumed = backup();
  ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
  const Json::Value summary = parseJson(resumed.out);
  EXPECT_TRUE(summary["resumed"].asBool());
  EXPECT_EQ(summary["version"].asInt(), 2);
  EXPECT_EQ(summary["files"].asInt(), static_cast<int>(all));
  EXPECT_EQ(summary["done"].asInt(), static_cast<int>(all));
  EXPECT_EQ(summary["readFiles"].asInt(), static_cast<int>(all) - versions[1]["done"].asInt())
      << "neither the carried files nor those done before the stop are read";

  const auto one = catalogItems(dst_, "src", 1);
  const auto two = catalogItems(dst_, "src", 2);
  std::size_t files = 0;
  for (const auto& [path, item] : two) {
    if (item.type != format::ItemType::kFile) continue;
    ++files;
    if (path.rfind("kept/", 0) == 0) {
      EXPECT_EQ(item, one.at(path)) << path;
    }
  }
  EXPECT_EQ(files, all);
  // What the scan carried is no longer kept once the version is finished.
  for (const auto& entry : std::filesystem::directory_iterator(pathOf(db_))) {
    EXPECT_EQ(entry.path().filename().string().find(".carried."), std::string::npos)
        << entry.path();
  }
}

// `files` names each row's kind as what it is; a file with two names is
// read on every run (its later name links to it in the catalog), and
// `errors` lists none of them: none failed.
TEST_F(CliPartialRowsPosix, FilesNamesEachKindAndErrorsOnlyWhatFailed) {
  writeFile(src_ + "/plain.txt", "plain\n");
  writeFile(src_ + "/first", "two names\n");
  ASSERT_EQ(::link((src_ + "/first").c_str(), (src_ + "/second").c_str()), 0);
  ASSERT_EQ(::symlink("plain.txt", (src_ + "/link").c_str()), 0);
  ASSERT_EQ(::mkfifo((src_ + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(backup().exitCode, 0);
  RunResult second = backup();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(parseJson(second.out)["readFiles"].asInt(), 1) << second.out;
  for (const char* version : {"1", "2"}) {
    RunResult files = zelkdb({"files", "src", "--version", version, "--json"});
    ASSERT_EQ(files.exitCode, 0) << files.err;
    std::map<std::string, std::string> kinds;
    const Json::Value items = parseJson(files.out)["items"];
    for (const auto& item : items) kinds[item["path"].asString()] = item["type"].asString();
    std::map<std::string, std::string> expected = {
        {"first", "file"}, {"second", "hardlink"}, {"link", "symlink"}, {"pipe", "fifo"}};
    if (std::string(version) == "1") expected["plain.txt"] = "file";
    EXPECT_EQ(kinds, expected) << "version " << version;
    RunResult errors = zelkdb({"errors", "src", "--version", version, "--json"});
    ASSERT_EQ(errors.exitCode, 0) << errors.err;
    EXPECT_TRUE(parseJson(errors.out)["errors"].empty()) << errors.out;
  }
}

// A change of owner or of an extended attribute moves the change time: the
// file is read again and its catalog item takes the new facts.
TEST_F(CliPartialRowsPosix, AChangeOfOwnerOrAttributeIsSeen) {
  writeFile(src_ + "/owned.txt", "owned\n");
  writeFile(src_ + "/tagged.txt", "tagged\n");
  writeFile(src_ + "/still.txt", "still\n");
  ASSERT_EQ(backup().exitCode, 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((src_ + "/owned.txt").c_str(), 1234, 5678), 0);
  }
  const bool tagged =
      ::setxattr((src_ + "/tagged.txt").c_str(), "user.colour", "blue", 4, 0) == 0;
  if (!root && !tagged) GTEST_SKIP() << "neither an owner nor an attribute can be changed here";
  RunResult second = backup();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(parseJson(second.out)["readFiles"].asInt(), (root ? 1 : 0) + (tagged ? 1 : 0))
      << second.out;
  const auto items = catalogItems(dst_, "src", 2);
  if (root) {
    EXPECT_EQ(items.at("owned.txt").uid, 1234u);
    EXPECT_EQ(items.at("owned.txt").gid, 5678u);
  }
  if (tagged) {
    ASSERT_EQ(items.at("tagged.txt").xattrs.size(), 1u);
    EXPECT_EQ(items.at("tagged.txt").xattrs[0], (format::Xattr{"user.colour", "blue"}));
  }
  EXPECT_EQ(items.at("still.txt"), catalogItems(dst_, "src", 1).at("still.txt"));
}

// The facts of a catalog's items (owner, change time, attributes, link
// targets, later names of a file) are read many at a time on several
// threads and put into the catalog in scan order: a tree of more items
// than one such batch, with a file whose later name comes in another
// batch, gives the same catalog on one thread as on four.
TEST_F(CliPartialRowsPosix, TheCatalogIsTheSameOnOneThreadAsOnSeveral) {
  std::mt19937 rng(7);
  for (int d = 0; d < 100; ++d) {
    for (int f = 0; f < 22; ++f) {
      writeFile(src_ + "/d/" + std::to_string(100 + d) + "/f" + std::to_string(f),
                randomBytes(rng, 20 + rng() % 200));
    }
  }
  writeFile(src_ + "/zz/plain.txt", "plain\n");
  ASSERT_EQ(::link((src_ + "/d/100/f0").c_str(), (src_ + "/zz/later").c_str()), 0);
  ASSERT_EQ(::symlink("../d/100/f1", (src_ + "/zz/link").c_str()), 0);
  bool tagged = true;
  for (int d = 0; d < 100; d += 9) {
    const std::string path = src_ + "/d/" + std::to_string(100 + d) + "/f3";
    tagged = tagged && ::setxattr(path.c_str(), "user.tag", "t", 1, 0) == 0;
  }

  RunResult one = backup({"--jobs", "1"});
  ASSERT_EQ(one.exitCode, 0) << one.out << one.err;
  const std::string other = box_.at("dst-other");
  RunResult four = zelkdb({"backup", src_, other, "-q", "--json", "--task", "other", "--jobs", "4"});
  ASSERT_EQ(four.exitCode, 0) << four.out << four.err;

  // The stores have keys of their own, and so objects of other names: the
  // items are compared without their extents, which each store checks.
  auto withoutExtents = [](std::map<std::string, format::CatalogItem> items) {
    for (auto& [path, item] : items) item.extents.clear();
    return items;
  };
  const auto single = withoutExtents(catalogItems(dst_, "src", 1));
  const auto several = withoutExtents(catalogItems(other, "other", 1));
  ASSERT_EQ(single.size(), 100u * 22u + 102u + 3u);  // the files, the folders, zz's items
  ASSERT_EQ(several.size(), single.size());
  for (const auto& [path, item] : single) EXPECT_TRUE(several.at(path) == item) << path;
  const format::CatalogItem& later = several.at("zz/later");
  EXPECT_EQ(later.type, format::ItemType::kHardlink);
  EXPECT_EQ(later.hardlinkTarget, "d/100/f0");
  EXPECT_EQ(later.flags, 0u);
  EXPECT_EQ(several.at("zz/link").linkTarget, "../d/100/f1");
  EXPECT_EQ(several.at("zz/plain.txt").uid, static_cast<std::uint32_t>(::getuid()));
  if (tagged) {
    const auto& attributes = several.at("d/145/f3").xattrs;
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0], (format::Xattr{"user.tag", "t"}));
    EXPECT_TRUE(several.at("d/146/f3").xattrs.empty());
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
