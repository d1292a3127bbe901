// The zelkdb tool stopped by a signal (Linux: signals are sent to the
// process), and read by other processes while a backup runs: a stopped
// backup or restore exits 130 soon after the signal, leaves its version to
// resume, and the next run finishes it byte for byte; status, errors and
// files answer during a backup and show its progress.
#include <gtest/gtest.h>
#include <json/value.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds, well above what the tool needs (it checks the stop
// request between blocks and sleeps in short slices; readers do not wait
// for the writer at all), and well below the 12 s a reader once waited for
// the writer's lock before giving up.
constexpr auto kStopBound = std::chrono::seconds(5);
constexpr auto kReaderBound = std::chrono::seconds(5);

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The figure the test measured, in its output and in the XML report.
void report(const std::string& what, Clock::duration d) {
  std::printf("[ measured ] %s: %.3f s\n", what.c_str(), secondsOf(d));
  ::testing::Test::RecordProperty(what, std::to_string(secondsOf(d)));
}

class CliStop : public CliEndToEnd {
 protected:
  // A tree that a rate-limited run takes many seconds over: small files
  // (first in the order of the runs) and files of several chunks (the
  // chunk size is 4 MiB).
  void makeTree() {
    std::mt19937 rng(1307);
    for (int i = 0; i < 3; ++i) {
      writeFile(src_ + "/big/b" + std::to_string(i) + ".bin",
                randomBytes(rng, 9 * 1024 * 1024 + 333 * i));
    }
    for (int i = 0; i < 200; ++i) {
      writeFile(src_ + "/a-small/d" + std::to_string(i % 7) + "/f" + std::to_string(i),
                randomBytes(rng, 100 + rng() % 5000));
    }
  }

  // Sends sig to a started process once it has run for a while, and waits
  // for it: its exit code and the time from the signal to its end.
  int stopAfter(ProcessRef process, std::chrono::milliseconds delay, int sig,
                Clock::duration& tookAfterSignal) const {
    std::this_thread::sleep_for(delay);
    const Clock::time_point sent = Clock::now();
    EXPECT_EQ(::kill(static_cast<pid_t>(process), sig), 0);
    const int code = box_.wait(process);
    tookAfterSignal = Clock::now() - sent;
    return code;
  }

  Json::Value statusJson() const {
    RunResult r = zelkdb({"status", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return parseJson(r.out);
  }

  // The versions of the task the fixture backs up ("src"), as status shows them.
  Json::Value versionsOfSrc() const {
    const Json::Value status = statusJson();
    for (const auto& task : status["tasks"]) {
      if (task["name"].asString() == "src") return task["versions"];
    }
    return Json::Value(Json::arrayValue);
  }

  // Files of one middling size, so that a rate-limited run finishes some
  // in every group: about 9 s at 1 MB/s.
  void makeEvenTree() {
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i) {
      writeFile(src_ + "/d" + std::to_string(i % 5) + "/f" + std::to_string(i),
                randomBytes(rng, 60000));
    }
  }

  // A backup at bytesPerSecond: the tree takes about 7 s at the default.
  std::vector<std::string> slowBackup(const std::string& bytesPerSecond = "4000000") const {
    return {"backup", src_, dst_, "-q", "--jobs", "2", "--max-rate", bytesPerSecond, "--db", db_};
  }
};

TEST_F(CliStop, AStoppedBackupExitsSoonAndTheNextRunResumesIt) {
  makeTree();
  const auto expected = treeState(src_);
  struct Case {
    int sig;
    const char* name;
  };
  // SIGINT first, then SIGTERM on the version the first one left.
  for (const Case& c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}}) {
    Clock::duration took{};
    const int code = stopAfter(box_.start(slowBackup()), std::chrono::milliseconds(1500), c.sig,
                               took);
    report(std::string("backup, ") + c.name + " to exit", took);
    EXPECT_EQ(code, 130) << c.name << ": " << readFile(box_.at("bg.err"));
    EXPECT_LT(took, kStopBound) << c.name;
    EXPECT_NE(readFile(box_.at("bg.err")).find("stopped"), std::string::npos) << c.name;
    expectWholeObjects(dst_, std::string("after ") + c.name);
    const Json::Value versions = versionsOfSrc();
    ASSERT_EQ(versions.size(), 1u) << c.name << ": a stopped run keeps one version";
    EXPECT_EQ(versions[0]["stage"].asString(), "init") << c.name << ": left to resume";
    EXPECT_LT(versions[0]["done"].asInt(), versions[0]["files"].asInt()) << c.name;
  }
  const int doneBefore = versionsOfSrc()[0]["done"].asInt();

  RunResult resumed = backup();
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  const Json::Value summary = parseJson(resumed.out);
  EXPECT_TRUE(summary["resumed"].asBool());
  EXPECT_EQ(summary["version"].asInt(), 1);
  EXPECT_EQ(summary["done"].asInt(), summary["files"].asInt());
  EXPECT_EQ(summary["readFiles"].asInt(), summary["files"].asInt() - doneBefore)
      << "files done before the stops are not read again";
  expectWholeObjects(dst_, "after the resumed run");
  EXPECT_EQ(treeState(restoreVersion(1)), expected);
}

TEST_F(CliStop, AStoppedRestoreExitsSoonAndTheNextRestoreResumesIt) {
  makeTree();
  ASSERT_EQ(backup().exitCode, 0);
  const std::string target = box_.at("restored");
  const std::vector<std::string> restore = {
      "restore", "src", target, "-q", "--jobs", "2", "--max-rate", "4000000", "--db", db_};
  Clock::duration took{};
  const int code = stopAfter(box_.start(restore), std::chrono::milliseconds(1500), SIGINT, took);
  report("restore, SIGINT to exit", took);
  EXPECT_EQ(code, 130) << readFile(box_.at("bg.err"));
  EXPECT_LT(took, kStopBound);
  EXPECT_NE(readFile(box_.at("bg.err")).find("stopped"), std::string::npos);
  const auto partial = regularFilesBelow(target);
  EXPECT_LT(partial.size(), treeState(src_).size()) << "the stop came before the end";
  for (const auto& path : partial) {
    EXPECT_EQ(path.find(".zelkdb-part-"), std::string::npos) << "left behind: " << path;
  }

  RunResult resumed = box_.run({"restore", "src", target, "-q", "--json", "--db", db_});
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  const Json::Value summary = parseJson(resumed.out);
  EXPECT_TRUE(summary["resumed"].asBool());
  EXPECT_GT(summary["alreadyDone"].asInt(), 0);
  EXPECT_EQ(summary["restored"].asInt() + summary["alreadyDone"].asInt(),
            summary["files"].asInt());
  EXPECT_EQ(treeState(target), treeState(src_));
}

TEST_F(CliStop, ASecondSignalEndsTheRunAtOnceAndItStillResumes) {
  makeTree();
  const ProcessRef process = box_.start(slowBackup());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::kill(static_cast<pid_t>(process), SIGINT), 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(process), SIGINT), 0);
  EXPECT_EQ(box_.wait(process), 130);
  expectWholeObjects(dst_, "after two signals");
  RunResult resumed = backup();
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_TRUE(parseJson(resumed.out)["resumed"].asBool());
  EXPECT_EQ(treeState(restoreVersion(1)), treeState(src_));
}

TEST_F(CliStop, ReadersAnswerWhileABackupRunsAndSeeItsProgress) {
  makeEvenTree();
  const ProcessRef process = box_.start(slowBackup("1000000"));
  // Runs a reader: it must answer within the bound, and succeed.
  auto timed = [this](const std::vector<std::string>& args) {
    const Clock::time_point start = Clock::now();
    RunResult r = zelkdb(args);
    const Clock::duration took = Clock::now() - start;
    report(args.front() + " during a backup", took);
    EXPECT_LT(took, kReaderBound) << args.front() << " waited for the backup";
    EXPECT_EQ(r.exitCode, 0) << args.front() << ": " << r.err;
    return r;
  };
  // The backup records its tree, then reads files: status sees the version
  // in its transfer stage, with every file counted.
  Json::Value version;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const Json::Value tasks = parseJson(timed({"status", "--json"}).out)["tasks"];
    if (tasks.size() == 1 && tasks[0]["versions"].size() == 1 &&
        tasks[0]["versions"][0]["stage"].asString() == "init") {
      EXPECT_EQ(tasks[0]["state"].asString(), "running");
      version = tasks[0]["versions"][0];
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(version.isNull()) << "status never showed the running version";
  EXPECT_EQ(version["version"].asInt(), 1);
  EXPECT_EQ(version["files"].asInt(), static_cast<int>(treeState(src_).size()));
  EXPECT_LT(version["done"].asInt(), version["files"].asInt());

  // Its progress shows while it runs: more files done a while later.
  bool advanced = false;
  for (int attempt = 0; attempt < 30 && !advanced; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Json::Value tasks = parseJson(timed({"status", "--json"}).out)["tasks"];
    advanced = tasks[0]["versions"][0]["done"].asInt() > version["done"].asInt();
  }
  EXPECT_TRUE(advanced) << "the done count did not grow during the run";

  const Json::Value files = parseJson(timed({"files", "src", "--version", "1", "--json"}).out);
  EXPECT_FALSE(files["items"].empty());
  (void)timed({"errors", "src", "--version", "1"});
  (void)timed({"errors", "src"});

  Clock::duration took{};
  EXPECT_EQ(stopAfter(process, std::chrono::milliseconds(0), SIGINT, took), 130);
  EXPECT_LT(took, kStopBound);
}

}  // namespace
}  // namespace zelkdb::cli::testing
