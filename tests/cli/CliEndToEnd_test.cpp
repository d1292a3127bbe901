// The zelkdb tool end to end, as a user runs it: backups of a real tree
// killed with SIGKILL and resumed, restores compared byte for byte, the JSON
// of the listings read back, and the integrity check of damaged files.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <set>
#include <thread>

#include "CliProcessSupport.h"

namespace zelkdb::cli::testing {
namespace {

constexpr const char* kDanglingLink = "docs/unreadable-link";
constexpr const char* kFifo = "docs/a-pipe";

Json::Value parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << "\n" << text;
  return value;
}

std::string randomBytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// A tree of `files` small files in three levels of folders, a file large
// enough to be chunked, names with an apostrophe and a question mark, a
// dangling link (no content to read, even for root) and a FIFO.
void makeFixtureTree(const std::string& root, int files) {
  std::mt19937 rng(20240611);
  writeFile(root + "/big.bin", randomBytes(rng, 9 * 1024 * 1024 + 12345));
  writeFile(root + "/docs/it's mine.txt", "an apostrophe in the name\n");
  writeFile(root + "/docs/why?.txt", "a question mark in the name\n");
  writeFile(root + "/docs/Jack's folder/notes.txt", "inside a folder with an apostrophe\n");
  writeFile(root + "/empty.txt", "");
  for (int i = 0; i < files; ++i) {
    const std::string path = root + "/tree/d" + std::to_string(i % 7) + "/e" +
                             std::to_string(i % 11) + "/f" + std::to_string(i) + ".dat";
    writeFile(path, randomBytes(rng, 200 + (rng() % 3000)));
  }
  std::filesystem::create_directories(root + "/tree/empty-folder");
  ASSERT_EQ(::symlink("does-not-exist", (root + "/" + kDanglingLink).c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/" + kFifo).c_str(), 0644), 0);
}

// Waits until done() holds or the deadline passes.
template <typename Pred>
bool waitFor(Pred done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Relative paths of the files that the version records as done, read
// through the tool's own paged listing.
std::vector<std::string> doneFiles(const CliSandbox& box, const std::string& db) {
  std::vector<std::string> paths;
  for (int start = 0; start >= 0;) {
    RunResult r = box.run({"files", "src", "--version", "1", "--state", "done", "--limit",
                           "1000", "--start", std::to_string(start), "--json", "--db", db});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) break;
    Json::Value page = parseJson(r.out);
    for (const auto& item : page["items"]) {
      if (item["type"].asString() == "file") paths.push_back(item["path"].asString());
    }
    start = page["next"].asInt();
  }
  return paths;
}

class CliEndToEnd : public ::testing::Test {
 protected:
  CliSandbox box_;
  std::string src_ = box_.at("src");
  std::string dst_ = box_.at("dst");
  std::string db_ = box_.at("db");
};

TEST_F(CliEndToEnd, KilledBackupResumesAndRestoresEveryByte) {
  makeFixtureTree(src_, 3000);
  const std::vector<std::string> backup = {"backup", src_, dst_, "--db", db_};
  auto limited = backup;
  limited.insert(limited.end(), {"--max-rate", "3000000"});

  // First kill: in the middle of the chunked file, after its first chunk.
  pid_t first = box_.start(limited);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitFor([&] { return fileSize(dst_ + "/big.bin") > 5 * 1024 * 1024; }));
  ::kill(first, SIGKILL);
  EXPECT_EQ(box_.wait(first), -1);

  // Second kill: after some hundreds of small files.
  pid_t second = box_.start(limited);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(waitFor([&] {
    return fileSize(dst_ + "/tree/d0/e0/f0.dat") > 0 && regularFilesBelow(dst_).size() > 400;
  }));
  ::kill(second, SIGKILL);
  EXPECT_EQ(box_.wait(second), -1);
  EXPECT_NE(readFile(box_.at("bg.err")).find("resuming version 1"), std::string::npos);

  // What the database says is done must not be copied again.
  const std::vector<std::string> done = doneFiles(box_, db_);
  ASSERT_FALSE(done.empty());
  std::map<std::string, std::int64_t> stamps;
  for (const auto& path : done) stamps[path] = changeStamp(dst_ + "/" + path);

  RunResult last = box_.run(backup);
  EXPECT_EQ(last.exitCode, 3) << last.out << last.err;  // the link and the FIFO failed
  EXPECT_NE(last.err.find("resuming version 1"), std::string::npos) << last.err;
  for (const auto& [path, stamp] : stamps) {
    EXPECT_EQ(changeStamp(dst_ + "/" + path), stamp) << path << " was copied again";
  }

  RunResult status = box_.run({"status", "--json", "--db", db_});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  Json::Value tasks = parseJson(status.out)["tasks"];
  ASSERT_EQ(tasks.size(), 1u);
  const Json::Value& task = tasks[0];
  EXPECT_EQ(task["name"].asString(), "src");
  EXPECT_EQ(task["lastSuccessfulVersion"].asInt(), 1);
  ASSERT_EQ(task["versions"].size(), 1u) << "resumed runs finish the same version";
  const Json::Value& version = task["versions"][0];
  EXPECT_EQ(version["stage"].asString(), "success");
  const int expectedFiles = 3000 + 5 + 2;  // small files, named files, link and FIFO
  EXPECT_EQ(version["files"].asInt(), expectedFiles);
  EXPECT_EQ(version["done"].asInt(), expectedFiles - 2);
  EXPECT_EQ(version["failed"].asInt(), 2);

  RunResult errors = box_.run({"errors", "src", "--json", "--db", db_});
  ASSERT_EQ(errors.exitCode, 0) << errors.err;
  std::set<std::string> failedPaths;
  const Json::Value errorList = parseJson(errors.out)["errors"];
  for (const auto& item : errorList) {
    failedPaths.insert(item["path"].asString());
    EXPECT_NE(item["code"].asUInt(), 0u);
  }
  EXPECT_EQ(failedPaths, (std::set<std::string>{std::string("src/") + kDanglingLink,
                                                std::string("src/") + kFifo}));

  const std::string target = box_.at("restored");
  RunResult restore = box_.run({"restore", "src", target, "--db", db_});
  ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
  const std::vector<std::string> expected = regularFilesBelow(src_);
  ASSERT_EQ(regularFilesBelow(target), expected);
  for (const auto& path : expected) {
    ASSERT_EQ(readFile(target + "/" + path), readFile(src_ + "/" + path)) << path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(target + "/tree/empty-folder"));
}

TEST_F(CliEndToEnd, StatusJsonListsEveryTaskAndVersion) {
  writeFile(src_ + "/a.txt", "first\n");
  writeFile(box_.at("other/b.txt"), "second\n");
  ASSERT_EQ(box_.run({"backup", src_, dst_, "--db", db_, "-q"}).exitCode, 0);
  writeFile(src_ + "/c.txt", "third\n");
  ASSERT_EQ(box_.run({"backup", src_, dst_, "--db", db_, "-q"}).exitCode, 0);
  ASSERT_EQ(box_.run({"backup", box_.at("other"), box_.at("dst2"), "--task", "my other task",
                      "--db", db_, "-q"})
                .exitCode,
            0);

  RunResult status = box_.run({"status", "--json", "--db", db_});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  std::map<std::string, Json::Value> byName;
  const Json::Value taskList = parseJson(status.out)["tasks"];
  for (const auto& task : taskList) byName[task["name"].asString()] = task;
  ASSERT_EQ(byName.size(), 2u);
  const Json::Value& src = byName["src"];
  EXPECT_EQ(src["state"].asString(), "done");
  EXPECT_EQ(src["lastSuccessfulVersion"].asInt(), 2);
  ASSERT_EQ(src["versions"].size(), 2u);
  EXPECT_EQ(src["versions"][0]["files"].asInt(), 1);
  EXPECT_EQ(src["versions"][1]["files"].asInt(), 2);
  EXPECT_EQ(src["versions"][1]["doneBytes"].asInt64(), 12);
  const Json::Value& other = byName["my other task"];
  EXPECT_EQ(other["uid"].asString().find('/'), std::string::npos);
  EXPECT_NE(other["uid"].asString(), "my other task");
  EXPECT_EQ(other["versions"].size(), 1u);

  // The table form holds the same tasks.
  RunResult table = box_.run({"status", "--db", db_});
  EXPECT_NE(table.out.find("my other task"), std::string::npos);
}

TEST_F(CliEndToEnd, CheckFailsOnADamagedDatabaseFile) {
  writeFile(src_ + "/a.txt", "content\n");
  ASSERT_EQ(box_.run({"backup", src_, dst_, "--db", db_, "-q"}).exitCode, 0);
  RunResult healthy = box_.run({"check", "--json", "--db", db_});
  ASSERT_EQ(healthy.exitCode, 0) << healthy.out << healthy.err;
  EXPECT_EQ(parseJson(healthy.out)["files"].size(), 2u);

  // Overwrite the header of the task database.
  const std::string taskDb = db_ + "/src.db";
  std::string bytes = readFile(taskDb);
  ASSERT_GT(bytes.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) bytes[i] = static_cast<char>(0xA5);
  writeFile(taskDb, bytes);

  RunResult damaged = box_.run({"check", "--json", "--db", db_});
  EXPECT_EQ(damaged.exitCode, 4) << damaged.out << damaged.err;
  Json::Value report = parseJson(damaged.out);
  EXPECT_EQ(report["failed"].asInt(), 1);
  for (const auto& file : report["files"]) {
    const bool isTaskDb = file["file"].asString() == taskDb;
    EXPECT_EQ(file["ok"].asBool(), !isTaskDb) << file["file"].asString();
  }
}

TEST_F(CliEndToEnd, ErrorsGoToStderrWithNonZeroExit) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
  } kCases[] = {
      {"unknown task", {"restore", "nope", "out"}},
      {"errors of unknown task", {"errors", "nope"}},
      {"files of unknown task", {"files", "nope", "--version", "1"}},
      {"missing source", {"backup", "/does/not/exist", "dst"}},
      {"unknown state", {"files", "nope", "--version", "1", "--state", "sideways"}},
      {"no command", {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--db", db_});
    if (c.args.empty()) args.clear();
    RunResult r = box_.run(args);
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_FALSE(r.err.empty()) << c.name;
  }
  for (const char* command : {"backup", "restore", "status", "errors", "files", "check"}) {
    RunResult help = box_.run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("--db"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
