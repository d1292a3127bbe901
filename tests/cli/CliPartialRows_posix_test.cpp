// A run that carried unchanged files and was stopped while it read the
// rest: status counts the carried files while the version waits, and the run
// that resumes it writes a catalog that holds them.
#include <gtest/gtest.h>
#include <json/value.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

class CliPartialRowsStop : public CliEndToEnd {};

TEST_F(CliPartialRowsStop, AResumedRunKeepsWhatItsScanCarried) {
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

}  // namespace
}  // namespace zelkdb::cli::testing
