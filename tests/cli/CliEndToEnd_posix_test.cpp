// The zelkdb tool where it needs Linux: backups and restores killed with
// SIGKILL at random points and resumed, and a destination on a small tmpfs
// that fills up.
#include <gtest/gtest.h>
#include <json/value.h>

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "CliEndToEnd.h"
#include "DeepFolders_posix.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

// Rounds of each kill loop; the test command keeps the default small.
int killRounds() {
  const char* text = std::getenv("ZELKDB_CLI_KILL_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 6;
}

TEST_F(CliEndToEnd, KilledBackupsAndRestoresResumeByteExact) {
  std::mt19937 rng(20240611);
  writeFile(src_ + "/big.bin", randomBytes(rng, 9 * 1024 * 1024 + 777));
  for (int i = 0; i < 1500; ++i) {
    writeFile(src_ + "/tree/d" + std::to_string(i % 9) + "/f" + std::to_string(i) + ".dat",
              randomBytes(rng, 200 + rng() % 3000));
  }
  const auto expected = treeState(src_);
  const int rounds = killRounds();
  std::uniform_int_distribution<int> delayMs(20, 1500);

  // Backups at 8 MB/s take about two seconds: kill them anywhere in that.
  const std::vector<std::string> slowBackup = {"backup", src_, dst_, "-q", "--jobs", "2",
                                               "--max-rate", "8000000", "--db", db_};
  for (int round = 0; round < rounds; ++round) {
    ProcessRef pid = box_.start(slowBackup);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
    box_.kill(pid);
    (void)box_.wait(pid);
    expectWholeObjects(dst_, "after kill " + std::to_string(round));
  }
  // What is stored is not written again by the run that finishes.
  std::map<std::string, std::int64_t> stamps;
  for (const auto& [name, object] : storeObjects(dst_)) stamps[name] = changeStamp(object.path);
  RunResult last = backup();
  ASSERT_EQ(last.exitCode, 0) << last.out << last.err;
  const Json::Value summary = parseJson(last.out);
  EXPECT_EQ(summary["version"].asInt(), 1) << "killed runs resume the same version";
  EXPECT_EQ(summary["done"].asInt(), summary["files"].asInt());
  for (const auto& [name, object] : storeObjects(dst_)) {
    if (stamps.count(name) != 0) {
      EXPECT_EQ(changeStamp(object.path), stamps[name]) << name;
    }
  }
  expectWholeObjects(dst_, "after the last run");

  const std::string target = box_.at("restored");
  const std::vector<std::string> restore = {"restore", "src", target, "-q", "--jobs", "2",
                                            "--db", db_};
  std::uniform_int_distribution<int> restoreDelayMs(5, 400);
  for (int round = 0; round < rounds; ++round) {
    ProcessRef pid = box_.start(restore);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(restoreDelayMs(rng)));
    box_.kill(pid);
    (void)box_.wait(pid);
  }
  RunResult finished = box_.run({"restore", "src", target, "--json", "-q", "--db", db_});
  ASSERT_EQ(finished.exitCode, 0) << finished.out << finished.err;
  const Json::Value restored = parseJson(finished.out);
  EXPECT_EQ(restored["restored"].asInt() + restored["alreadyDone"].asInt(),
            restored["files"].asInt());
  const auto got = treeState(target);
  ASSERT_EQ(got.size(), expected.size()) << "no partial file is left beside the restored ones";
  for (const auto& [path, state] : expected) {
    ASSERT_EQ(got.count(path), 1u) << path;
    EXPECT_TRUE(got.at(path) == state) << path;
  }
}

// A small file system of its own for DEST, where the machine allows it.
class SmallMount {
 public:
  explicit SmallMount(const std::string& path, const char* options = "size=2m") : path_(path) {
    fs::create_directories(path);
    mounted_ = ::geteuid() == 0 &&
               ::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
  }
  ~SmallMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(CliEndToEnd, AFullDestinationStopsWithAMessageAndResumesLater) {
  const std::string small = box_.at("small");
  SmallMount mount(small);
  if (!mount.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::mt19937 rng(5);
  for (int i = 0; i < 6; ++i) writeFile(src_ + "/f" + std::to_string(i), randomBytes(rng, 700000));
  RunResult full = zelkdb({"backup", src_, small + "/store", "-q", "--jobs", "2"});
  EXPECT_EQ(full.exitCode, 1) << full.out;
  EXPECT_NE(full.err.find("is full"), std::string::npos) << full.err;
  expectWholeObjects(small + "/store", "on the full volume");
  EXPECT_TRUE(regularFilesBelow(small + "/store/tmp").empty()) << "no temporary file is left";

  // The store moves to a larger place; the same task resumes there.
  fs::copy(small + "/store", dst_, fs::copy_options::recursive);
  RunResult moved = zelkdb({"backup", src_, dst_, "-q", "--json"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  const std::string target = restoreVersion(-1);
  EXPECT_EQ(treeState(target), treeState(src_));
}

// A full database folder is named, with what to do, rather than told as a
// failed recording.
TEST_F(CliEndToEnd, AFullDatabaseFolderIsNamedWithWhatToDo) {
  SmallMount mount(db_, "size=1m");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  // Long names, so that the file rows alone pass the megabyte.
  for (int i = 0; i < 4000; ++i) {
    writeFile(src_ + "/" + std::string(150, 'n') + std::to_string(i), "x");
  }
  RunResult full = zelkdb({"backup", src_, dst_, "-q"});
  EXPECT_EQ(full.exitCode, 1) << full.out;
  EXPECT_NE(full.err.find("the database folder " + db_ + "/ is full"), std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find("free some space there"), std::string::npos) << full.err;
}

// `errors` lists failed items only, each with its code and message: not the
// files a killed run left unfinished.
TEST_F(CliEndToEnd, ErrorsListFailedItemsOnlyWithCodeAndMessage) {
  std::mt19937 rng(11);
  writeFile(src_ + "/big.bin", randomBytes(rng, 6 * 1024 * 1024));
  writeFile(src_ + "/small.txt", "small\n");
  // A folder whose path passes the system's limit (PATH_MAX) cannot be
  // listed: it fails, and nothing below it is recorded.
  DeepTreeCleanup cleanup(src_);
  std::string deep;
  for (int i = 0; i < 21; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  ASSERT_GE(src_.size() + deep.size(), 4096u);
  ASSERT_TRUE(writeFileAt(src_, deep.substr(1) + "/f.txt", "deep\n"));
  ProcessRef pid = box_.start({"backup", src_, dst_, "-q", "--jobs", "1", "--max-rate",
                               "1000000", "--db", db_});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  box_.kill(pid);
  (void)box_.wait(pid);

  RunResult errors = zelkdb({"errors", "src", "--version", "1", "--json"});
  ASSERT_EQ(errors.exitCode, 0) << errors.err;
  const Json::Value list = parseJson(errors.out)["errors"];
  ASSERT_EQ(list.size(), 1u) << errors.out;
  EXPECT_EQ(list[0]["kind"].asString(), "folder");
  EXPECT_NE(list[0]["code"].asUInt(), 0u);
  EXPECT_FALSE(list[0]["error"].asString().empty());
}

// --one-file-system leaves out a folder on another file system (a tmpfs
// mounted inside SOURCE) and keeps the rest.
TEST_F(CliEndToEnd, OneFileSystemLeavesOtherFileSystemsOut) {
  writeFile(src_ + "/here.txt", "here\n");
  SmallMount mount(src_ + "/mnt");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  writeFile(src_ + "/mnt/there.txt", "there\n");
  RunResult one = backup({"--one-file-system"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(parseJson(one.out)["excluded"]["one-file-system"].asInt(), 1) << one.out;
  EXPECT_EQ(regularFilesBelow(restoreVersion(1)), std::vector<std::string>{"here.txt"});
  RunResult all = backup();
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_TRUE(parseJson(all.out)["excluded"].empty()) << all.out;
  EXPECT_EQ(regularFilesBelow(restoreVersion(2)),
            (std::vector<std::string>{"here.txt", "mnt/there.txt"}));
}

}  // namespace
}  // namespace zelkdb::cli::testing
