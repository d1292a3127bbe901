// The zelkdb tool end to end, as a user runs it: versions of a changing tree
// (with names outside ASCII) restored byte for byte, forget and prune,
// verify of a damaged store, the JSON of the listings, the integrity check of
// damaged databases, and bad input. Killed runs and a full volume are in
// CliEndToEnd_posix_test.cpp.
#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "CliContext.h"
#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(CliEndToEnd, EveryVersionRestoresByteForByteAfterLaterOnes) {
  std::mt19937 rng(7);
  const std::string contentA = randomBytes(rng, 5000);
  writeFile(src_ + "/big.bin", randomBytes(rng, 9 * 1024 * 1024 + 4321));  // three chunks
  writeFile(src_ + "/docs/it's mine.txt", "an apostrophe\n");
  writeFile(src_ + "/docs/caf\xC3\xA9 %41.txt", "utf-8 and a percent sign\n");
  // "dätä/数据 🙂.txt" (the emoji is a pair of UTF-16 units) and "数据/ünï.txt".
  const std::string readOnly =
      src_ + "/d\xC3\xA4t\xC3\xA4/\xE6\x95\xB0\xE6\x8D\xAE \xF0\x9F\x99\x82.txt";
  const std::string readOnlyFolder = src_ + "/\xE6\x95\xB0\xE6\x8D\xAE";
  writeFile(readOnly, "read-only, in a folder named outside ASCII\n");
  writeFile(readOnlyFolder + "/\xC3\xBCn\xC3\xAF.txt", "in a read-only folder\n");
  if (namesMayHoldAnyByte()) {
    // Names that Windows refuses.
    writeFile(src_ + "/docs/why?.txt", "a question mark\n");
    writeFile(src_ + "/docs/not-utf8-\xFF\xFE.bin", "a name that is not UTF-8\n");
  }
  writeFile(src_ + "/flip.dat", contentA);
  writeFile(src_ + "/old-name.txt", "renamed in version 2\n");
  writeFile(src_ + "/gone.txt", "removed in version 2\n");
  for (int i = 0; i < 40; ++i) {
    writeFile(src_ + "/tree/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
              randomBytes(rng, 100 + rng() % 4000));
  }
  fs::create_directories(pathOf(src_ + "/empty-folder"));
  // Permission bits; Windows keeps the owner write bit only (read-only).
  if (namesMayHoldAnyByte()) {
    ASSERT_TRUE(setMode(src_ + "/docs/why?.txt", 0640));
  }
  ASSERT_TRUE(setMode(src_ + "/tree/d1", 0750));
  ASSERT_TRUE(setMode(readOnly, 0444));
  ASSERT_TRUE(setMode(readOnlyFolder, 0555));

  std::map<int, std::map<std::string, FileState>> expected;
  std::map<int, Json::Value> runs;
  auto backupVersion = [&](int version) {
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    runs[version] = parseJson(r.out);
    EXPECT_EQ(runs[version]["version"].asInt(), version);
    expected[version] = treeState(src_);
  };
  backupVersion(1);

  // Version 2: changed, added, removed, renamed; the big file changes in
  // one chunk only.
  writeFile(src_ + "/flip.dat", randomBytes(rng, 6000));
  writeFile(src_ + "/tree/d0/f0", "changed\n");
  writeFile(src_ + "/added.txt", "added in version 2\n");
  fs::remove(pathOf(src_ + "/gone.txt"));
  fs::rename(pathOf(src_ + "/old-name.txt"), pathOf(src_ + "/docs/new-name.txt"));
  {
    std::string big = readFile(src_ + "/big.bin");
    big[5 * 1024 * 1024] ^= 0x55;
    writeFile(src_ + "/big.bin", big);
  }
  ASSERT_TRUE(setMode(src_ + "/added.txt", 0600));
  backupVersion(2);

  // Version 3: a file changed back to its content of version 1, and a copy
  // of a file that is already stored.
  writeFile(src_ + "/flip.dat", contentA);
  writeFile(src_ + "/copy-of-f5", readFile(src_ + "/tree/d1/f5"));
  backupVersion(3);

  // Only what changed was read, and content the store holds was not
  // written again.
  EXPECT_EQ(runs[1]["readFiles"].asInt(), runs[1]["files"].asInt());
  EXPECT_EQ(runs[2]["readFiles"].asInt(), 5) << "flip, f0, added, new-name, big";
  // New bytes of version 2: flip, f0, added and the one changed chunk of
  // big.bin (cut by content: 256 KiB to 4 MiB), plus its small chunk list;
  // not the renamed file.
  const std::int64_t newBytes = 6000 + 8 + 19;
  EXPECT_GE(runs[2]["storedBytes"].asInt64(), newBytes + 256 * 1024);
  EXPECT_LT(runs[2]["storedBytes"].asInt64(), newBytes + 4 * 1024 * 1024 + 1000);
  EXPECT_EQ(runs[3]["readFiles"].asInt(), 2);
  EXPECT_EQ(runs[3]["storedBytes"].asInt64(), 0) << "both contents are in the store already";

  // Small objects (every small file, big.bin's chunk lists and its chunks
  // below 1 MiB) are packed, a pack per commit of a run that wrote any;
  // big.bin's larger chunks are files of their own.
  int loose = 0;
  std::vector<std::string> damaged;
  for (const auto& [name, object] : storeObjects(dst_, &damaged)) {
    EXPECT_EQ(object.packed(), object.plainSize < 1024 * 1024) << name << " " << object.plainSize;
    if (!object.packed()) ++loose;
  }
  EXPECT_TRUE(damaged.empty());
  EXPECT_GE(loose, 2) << "9 MiB of chunks averaging about 1 MiB";
  // A group commits at least every half second, so a slow machine may
  // commit a run's content in two groups.
  const std::size_t packs = storePacks(dst_).size();
  EXPECT_GE(packs, 5u) << "a pack of content in versions 1 and 2, a pack of its catalog in each";
  EXPECT_LE(packs, 7u) << "at most two commits of content in versions 1 and 2";

  for (int version = 1; version <= 3; ++version) {
    const std::string target = restoreVersion(version);
    const auto restored = treeState(target);
    ASSERT_EQ(restored.size(), expected[version].size()) << "version " << version;
    for (const auto& [path, state] : expected[version]) {
      ASSERT_EQ(restored.count(path), 1u) << "version " << version << ": " << path;
      const FileState& got = restored.at(path);
      EXPECT_TRUE(got.bytes == state.bytes) << "version " << version << ": " << path;
      EXPECT_EQ(got.mode, state.mode) << "version " << version << ": " << path;
      EXPECT_EQ(got.mtimeNs, state.mtimeNs) << "version " << version << ": " << path;
    }
    EXPECT_TRUE(fs::is_directory(pathOf(target + "/empty-folder")));
    const std::string folders[] = {"/tree/d1", readOnlyFolder.substr(src_.size())};
    for (const std::string& folder : folders) {
      EXPECT_EQ(modeOf(target + folder), modeOf(src_ + folder))
          << "version " << version << ": " << folder;
    }
    RunResult verify = zelkdb({"verify", "src", "--version", std::to_string(version), "-q"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  }

  // --rehash reads every file again and still stores nothing new.
  RunResult rehash = backup({"--rehash"});
  ASSERT_EQ(rehash.exitCode, 0) << rehash.err;
  const Json::Value r = parseJson(rehash.out);
  EXPECT_EQ(r["readFiles"].asInt(), r["files"].asInt());
  EXPECT_EQ(r["storedBytes"].asInt64(), 0);
}

TEST_F(CliEndToEnd, ForgetThenPruneKeepsExactlyTheObjectsOfRemainingVersions) {
  std::mt19937 rng(3);
  writeFile(src_ + "/big.bin", randomBytes(rng, 5 * 1024 * 1024));
  writeFile(src_ + "/stays.txt", "in every version\n");
  writeFile(src_ + "/changes.txt", "version 1\n");
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/changes.txt", "version 2\n");
  writeFile(src_ + "/big.bin", randomBytes(rng, 5 * 1024 * 1024));
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/changes.txt", "version 3\n");
  ASSERT_EQ(backup().exitCode, 0);
  std::map<int, std::set<std::string>> objects;
  for (int v = 1; v <= 3; ++v) {
    objects[v] = versionObjects(dst_, "src", v);
    // Chunks cut by content are more than the rows of big.bin.
    const std::set<std::string> chunks = listedChunks(dst_, objects[v]);
    objects[v].insert(chunks.begin(), chunks.end());
  }

  // Each run packs its new small objects (the text files, big.bin's chunk
  // list and its chunks below 1 MiB; its larger chunks are files of their
  // own).
  // Forgetting version 2 leaves its pack with only the chunk list of
  // big.bin, which version 3 still names; forgetting version 1 leaves only
  // stays.txt named in its pack. Each time that pack is replaced by one
  // holding the named object alone.
  static const struct {
    std::vector<std::string> forget;
    std::vector<int> removed;
    std::vector<int> remaining;
    int rewrittenPacks;
  } kSteps[] = {
      {{"--version", "2"}, {2}, {1, 3}, 1},
      {{"--keep-last", "1"}, {1}, {3}, 1},
  };
  for (const auto& step : kSteps) {
    std::vector<std::string> args = {"forget", "src", "--json"};
    args.insert(args.end(), step.forget.begin(), step.forget.end());
    RunResult forget = zelkdb(args);
    ASSERT_EQ(forget.exitCode, 0) << forget.err;
    std::vector<int> removed;
    const Json::Value report = parseJson(forget.out);
    for (const auto& v : report["removed"]) removed.push_back(v.asInt());
    EXPECT_EQ(removed, step.removed);

    RunResult prune = zelkdb({"prune", dst_, "--json"});
    ASSERT_EQ(prune.exitCode, 0) << prune.err;
    EXPECT_EQ(parseJson(prune.out)["rewrittenPacks"].asInt(), step.rewrittenPacks);
    std::set<std::string> named;
    for (int v : step.remaining) named.insert(objects[v].begin(), objects[v].end());
    std::set<std::string> present;
    std::vector<std::string> damaged;
    for (const auto& [name, object] : storeObjects(dst_, &damaged)) present.insert(name);
    // Beside the content, the catalog of each remaining version.
    const std::set<std::string> catalogs = catalogObjects(dst_);
    EXPECT_EQ(catalogs.size(), step.remaining.size()) << "after forget " << step.forget[0];
    named.insert(catalogs.begin(), catalogs.end());
    EXPECT_EQ(present, named) << "after forget " << step.forget[0];
    EXPECT_TRUE(damaged.empty());
    for (int v : step.remaining) restoreVersion(v);
  }
  // Pruning again removes nothing.
  RunResult again = zelkdb({"prune", dst_, "--json"});
  EXPECT_EQ(parseJson(again.out)["removed"].asInt(), 0);
}

// The keep rules through the tool: a dry run lists what would go and why
// each kept version stays, and changes nothing; the run itself names the
// versions it removed by number and date; prune --dry-run counts what prune
// then removes.
TEST_F(CliEndToEnd, ForgetByRulesWithADryRunAndPruneDryRun) {
  for (int v = 1; v <= 4; ++v) {
    writeFile(src_ + "/changes.txt", "version " + std::to_string(v) + "\n");
    ASSERT_EQ(backup().exitCode, 0);
  }
  auto numbers = [](const Json::Value& list) {
    std::vector<int> out;
    for (const auto& v : list) out.push_back(v.asInt());
    return out;
  };
  // All four runs lie within the last minutes: one day, one week.
  static const struct {
    std::vector<std::string> rules;
    std::vector<int> kept;
    std::vector<std::string> newestReasons;
  } kCases[] = {
      {{"--keep-daily", "1"}, {4}, {"daily"}},
      {{"--keep-last", "2", "--keep-weekly", "5"}, {4, 3}, {"last", "weekly"}},
      {{"--keep-within", "1d"}, {4, 3, 2, 1}, {"within 1d"}},
      {{"--keep-last", "0"}, {}, {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"forget", "src", "--dry-run", "--json"};
    args.insert(args.end(), c.rules.begin(), c.rules.end());
    RunResult dry = zelkdb(args);
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const Json::Value report = parseJson(dry.out);
    EXPECT_TRUE(report["dryRun"].asBool());
    EXPECT_EQ(numbers(report["kept"]), c.kept) << c.rules[0];
    EXPECT_EQ(report["kept"].size() + report["removed"].size(), 4u) << c.rules[0];
    if (!c.kept.empty()) {
      std::vector<std::string> reasons;
      for (const auto& r : report["keptVersions"][0]["reasons"]) reasons.push_back(r.asString());
      EXPECT_EQ(reasons, c.newestReasons) << c.rules[0];
    }
  }
  RunResult bad = zelkdb({"forget", "src", "--keep-within", "2w"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("1y2m3d4h"), std::string::npos) << bad.err;
  RunResult both = zelkdb({"forget", "src", "--keep-daily", "1", "--version", "2"});
  EXPECT_NE(both.exitCode, 0);

  RunResult status = zelkdb({"status", "--json"});
  EXPECT_EQ(parseJson(status.out)["tasks"][0]["versions"].size(), 4u)
      << "a dry run deletes nothing";

  RunResult text = zelkdb({"forget", "src", "--keep-daily", "1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // "removed version 3 (2027-01-01 10:00:00)": number and local date.
  static const std::regex kRemoved(R"(removed version 3 \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\))");
  EXPECT_TRUE(std::regex_search(text.out, kRemoved)) << text.out;
  EXPECT_NE(text.out.find("keep version 4"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("daily"), std::string::npos) << text.out;

  const auto before = storeObjects(dst_);
  RunResult dryPrune = zelkdb({"prune", dst_, "--dry-run", "--json"});
  ASSERT_EQ(dryPrune.exitCode, 0) << dryPrune.err;
  const Json::Value planned = parseJson(dryPrune.out);
  EXPECT_TRUE(planned["dryRun"].asBool());
  EXPECT_GT(planned["removed"].asInt(), 0) << dryPrune.out;
  EXPECT_EQ(storeObjects(dst_).size(), before.size()) << "a dry run removes nothing";
  RunResult prune = zelkdb({"prune", dst_, "--json"});
  ASSERT_EQ(prune.exitCode, 0) << prune.err;
  const Json::Value done = parseJson(prune.out);
  EXPECT_EQ(done["removed"].asInt(), planned["removed"].asInt());
  EXPECT_EQ(done["removedBytes"].asInt(), planned["removedBytes"].asInt());
  EXPECT_EQ(done["rewrittenPacks"].asInt(), planned["rewrittenPacks"].asInt());
  restoreVersion(4);
}

TEST_F(CliEndToEnd, VerifyReportsDamagedAndMissingObjectsWithTheirPaths) {
  // damaged.txt and fine.txt share a pack; missing.bin is large enough to be
  // a file of its own.
  std::mt19937 rng(9);
  writeFile(src_ + "/damaged.txt", "these bytes will be changed in the store\n");
  writeFile(src_ + "/missing.bin", randomBytes(rng, 2 * 1024 * 1024));
  writeFile(src_ + "/fine.txt", "untouched\n");
  ASSERT_EQ(backup().exitCode, 0);
  std::map<std::string, std::string> objectOf;
  RunResult files = zelkdb({"files", "src", "--version", "1", "--json"});
  const Json::Value listing = parseJson(files.out);
  for (const auto& item : listing["items"]) {
    objectOf[item["path"].asString()] = item["cloudId"].asString();
  }
  const auto objects = storeObjects(dst_);
  {
    const StoredObject& damaged = objects.at(objectOf["damaged.txt"]);
    ASSERT_TRUE(damaged.packed());
    ASSERT_EQ(objects.at(objectOf["fine.txt"]).path, damaged.path);
    std::string bytes = readFile(damaged.path);
    bytes[static_cast<std::size_t>(damaged.offset) + 3] ^= 1;
    writeFile(damaged.path, bytes);
  }
  ASSERT_FALSE(objects.at(objectOf["missing.bin"]).packed());
  fs::remove(pathOf(objects.at(objectOf["missing.bin"]).path));

  RunResult verify = zelkdb({"verify", "src", "--json", "-q"});
  EXPECT_EQ(verify.exitCode, 4) << verify.out << verify.err;
  std::map<std::string, std::string> problems;
  const Json::Value report = parseJson(verify.out);
  for (const auto& p : report["problems"]) {
    ASSERT_EQ(p["paths"].size(), 1u);
    problems[p["paths"][0].asString()] = p["problem"].asString();
  }
  EXPECT_EQ(problems, (std::map<std::string, std::string>{{"damaged.txt", "damaged"},
                                                          {"missing.bin", "missing"}}));
  // A restore refuses the bad bytes and restores the rest.
  const std::string target = box_.at("restored");
  RunResult restore = zelkdb({"restore", "src", target, "-q"});
  EXPECT_EQ(restore.exitCode, 3) << restore.out << restore.err;
  EXPECT_NE(restore.err.find("damaged.txt"), std::string::npos) << restore.err;
  EXPECT_EQ(regularFilesBelow(target), std::vector<std::string>{"fine.txt"});
}

TEST_F(CliEndToEnd, BadInputGetsAMessageAndANonZeroExit) {
  writeFile(src_ + "/a.txt", "content\n");
  writeFile(box_.at("a-file"), "not a folder\n");
  writeFile(box_.at("foreign/notes.txt"), "a folder that is not a store\n");
  fs::create_directories(pathOf(box_.at("newer")));
  writeFile(box_.at("newer/zelkdb-store.txt"), "zelkdb backup store\nformat-version: 3\n");
  static const struct {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the sandbox
    const char* message;
  } kCases[] = {
      {"missing source", {"backup", "@/does-not-exist", "@/d1"}, "cannot read SOURCE"},
      {"source is a file", {"backup", "@/a-file", "@/d2"}, "is not a folder"},
      {"SOURCE inside DEST", {"backup", "@/src", "@"}, "must not lie inside DEST"},
      {"bad exclude pattern", {"backup", "@/src", "@/d4", "--exclude", "[x"}, "without its ']'"},
      {"missing exclude file", {"backup", "@/src", "@/d5", "--exclude-file", "@/none"},
       "cannot read the exclude file"},
      {"store of another format", {"backup", "@/src", "@/newer"}, "format version 3"},
      {"folder that is no store", {"backup", "@/src", "@/foreign"}, "not a zelkdb store"},
      {"unknown task", {"restore", "nope", "@/out"}, "no task"},
      {"errors of unknown task", {"errors", "nope"}, "no task"},
      {"files of unknown task", {"files", "nope", "--version", "1"}, "no task"},
      {"verify of unknown task", {"verify", "nope"}, "no task"},
      {"forget without a rule", {"forget", "nope"}, "--keep-last"},
      {"prune of no store", {"prune", "@/foreign"}, "not a zelkdb store"},
      {"unknown state", {"files", "nope", "--version", "1", "--state", "sideways"}, "state"},
      {"mistyped command", {"bakup", "@/src", "@/d3"},
       "unknown command 'bakup'; did you mean 'backup'?"},
      {"unknown command", {"frobnicate"}, "unknown command 'frobnicate'"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a[0] == '@') a = box_.path() + a.substr(1);
      args.push_back(a);
    }
    RunResult r = zelkdb(args);
    EXPECT_NE(r.exitCode, 0) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  // Refused stores are left as they were.
  EXPECT_EQ(regularFilesBelow(box_.at("foreign")), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(regularFilesBelow(box_.at("newer")), std::vector<std::string>{"zelkdb-store.txt"});

  if (modesStopReading()) {
    ASSERT_TRUE(setMode(src_, 0));
    RunResult unreadable = backup();
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_NE(unreadable.err.find("cannot read SOURCE"), std::string::npos) << unreadable.err;
    ASSERT_TRUE(setMode(src_, 0755));
  }

  // Two runs of one task at once: the second is refused.
  std::mt19937 rng(1);
  writeFile(src_ + "/large.bin", randomBytes(rng, 3 * 1024 * 1024));
  ProcessRef first =
      box_.start({"backup", src_, dst_, "-q", "--max-rate", "1000000", "--db", db_});
  ASSERT_NE(first, 0);
  // The store is made after the task is locked (flock on Linux, LockFileEx
  // on Windows).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(pathOf(dst_ + "/zelkdb-store.txt")) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RunResult second = backup();
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("in use by another zelkdb process"), std::string::npos)
      << second.err;
  box_.kill(first);
  (void)box_.wait(first);

  for (const char* command :
       {"backup", "restore", "verify", "forget", "prune", "status", "errors", "files", "check"}) {
    RunResult help = box_.run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("--db"), std::string::npos) << command;
  }
}

TEST_F(CliEndToEnd, StatusJsonListsEveryTaskAndVersion) {
  writeFile(src_ + "/a.txt", "first\n");
  writeFile(box_.at("other/b.txt"), "second\n");
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/c.txt", "third\n");
  ASSERT_EQ(backup().exitCode, 0);
  ASSERT_EQ(zelkdb({"backup", box_.at("other"), box_.at("dst2"), "--task", "my other task", "-q"})
                .exitCode,
            0);

  RunResult status = zelkdb({"status", "--json"});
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
  EXPECT_EQ(src["versions"][1]["doneBytes"].asInt(), 12);
  const Json::Value& other = byName["my other task"];
  EXPECT_EQ(other["uid"].asString().find('/'), std::string::npos);
  EXPECT_NE(other["uid"].asString(), "my other task");
  EXPECT_EQ(other["versions"].size(), 1u);

  RunResult table = zelkdb({"status"});
  EXPECT_NE(table.out.find("my other task"), std::string::npos);
}

// What the tool prints about itself and about names: its version; the
// default database folder that status names, which --db then opens; names
// that are not UTF-8 or hold control characters, valid in JSON and escaped in
// tables.
TEST_F(CliEndToEnd, OutputNamesItsVersionFolderAndEveryNameSafely) {
  RunResult version = box_.run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("zelkdb ", 0), 0u) << version.out;

  writeFile(src_ + "/plain.txt", "plain\n");
  const bool anyByte = namesMayHoldAnyByte();
  if (anyByte) {
    writeFile(src_ + "/caf\xE9.txt", "latin-1 name\n");
    writeFile(src_ + "/two\nlines\x1b[31m", "control characters\n");
  }
  // The default folder: no --db. Where that folder is shared (the common
  // application-data folder on Windows), a task name of this sandbox's own
  // keeps other runs apart.
  const std::string task = "default-" + textOf(pathOf(box_.path()).filename());
  ASSERT_EQ(box_.run({"backup", src_, dst_, "-q", "--task", task}).exitCode, 0);
  RunResult status = box_.run({"status", "--json"});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  const std::string folder = parseJson(status.out)["database"].asString();
  ASSERT_FALSE(folder.empty());
  RunResult again = box_.run({"status", "--json", "--db", folder});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const Json::Value tasks = parseJson(again.out)["tasks"];
  int found = 0;
  for (const auto& t : tasks) {
    if (t["name"].asString() != task) continue;
    ++found;
    EXPECT_EQ(t["versions"].size(), 1u) << again.out;
  }
  EXPECT_EQ(found, 1) << again.out;
  // A task file where earlier runs without --db left it, beside the folder
  // as "db<uid>.db", moves into it and keeps its versions.
  std::string uid;
  for (const auto& t : tasks) {
    if (t["name"].asString() == task) uid = t["uid"].asString();
  }
  ASSERT_FALSE(uid.empty());
  const fs::path inside = pathOf(folder + uid + ".db");
  const fs::path beside = pathOf(folder).parent_path().parent_path() / pathOf("db" + uid + ".db");
  fs::rename(inside, beside);
  RunResult moved = box_.run({"status", "--json"});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(beside));
  const Json::Value movedTasks = parseJson(moved.out)["tasks"];
  for (const auto& t : movedTasks) {
    if (t["name"].asString() == task) {
      EXPECT_EQ(t["versions"].size(), 1u) << moved.out;
    }
  }
  if (!anyByte) return;

  RunResult files = box_.run({"files", task, "--version", "1", "--json", "--db", folder});
  ASSERT_EQ(files.exitCode, 0) << files.err;
  std::map<std::string, Json::Value> byPath;
  const Json::Value items = parseJson(files.out)["items"];
  for (const auto& item : items) byPath[item["path"].asString()] = item;
  ASSERT_EQ(byPath.count("caf\xEF\xBF\xBD.txt"), 1u) << files.out;
  EXPECT_EQ(byPath["caf\xEF\xBF\xBD.txt"]["pathBytes"].asString(), "636166e92e747874");
  EXPECT_FALSE(byPath["plain.txt"].isMember("pathBytes"));
  ASSERT_EQ(byPath.count("two\nlines\x1b[31m"), 1u) << files.out;

  RunResult table = box_.run({"files", task, "--version", "1", "--db", folder});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("caf\\xe9.txt"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("two\\nlines\\x1b[31m"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(table.out.find("\xE9"), std::string::npos);
}

// What the selection leaves out is neither backed up nor restored, is told
// by rule, and stays told when the version is read again; the store and the
// database folder inside SOURCE leave themselves out.
TEST_F(CliEndToEnd, ExcludedItemsAreLeftOutAndCountedByRule) {
  const std::string home = box_.at("home");
  const std::string signature = "Signature: 8a477f597d28d172789f06886806bc55\n";
  writeFile(home + "/docs/report.md", "report\n");
  writeFile(home + "/docs/draft.tmp", "draft\n");
  writeFile(home + "/docs/old/notes.tmp", "notes\n");
  writeFile(home + "/build/out.o", "object\n");
  writeFile(home + "/src/build/keep.c", "nested build is not anchored\n");
  writeFile(home + "/src/main.o", "object\n");
  writeFile(home + "/.cache/CACHEDIR.TAG", signature);
  writeFile(home + "/.cache/blob", "cached\n");
  writeFile(home + "/fake/CACHEDIR.TAG", "no signature\n");
  writeFile(home + "/private/.nobackup", "");
  writeFile(home + "/private/secret", "secret\n");
  writeFile(box_.at("rules.txt"), "# objects anywhere\n*.o\n\n/build\n");
  const std::string store = home + "/backups";
  const std::string db = home + "/.db";
  RunResult run = box_.run({"backup", home, store, "-q", "--json", "--db", db, "--exclude",
                            "*.tmp", "--exclude-file", box_.at("rules.txt"),
                            "--exclude-if-present", "CACHEDIR.TAG", "--exclude-if-present",
                            ".nobackup"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json::Value excluded = parseJson(run.out)["excluded"];
  static const struct {
    const char* rule;
    int count;
  } kCounts[] = {
      {"exclude *.tmp", 2},
      {"exclude *.o", 1},  // build/out.o goes with its folder
      {"exclude /build", 1},
      {"exclude-if-present CACHEDIR.TAG", 1},
      {"exclude-if-present .nobackup", 1},
      {"store folder inside SOURCE", 1},
      {"database folder inside SOURCE", 1},
  };
  EXPECT_EQ(excluded.size(), std::size(kCounts)) << run.out;
  for (const auto& c : kCounts) EXPECT_EQ(excluded[c.rule].asInt(), c.count) << c.rule;

  const std::string target = box_.at("restored");
  RunResult restore = box_.run({"restore", "home", target, "-q", "--db", db});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(regularFilesBelow(target),
            (std::vector<std::string>{"docs/report.md", "fake/CACHEDIR.TAG", "src/build/keep.c"}));

  // A second run records its own counts; status shows them per version.
  writeFile(home + "/docs/more.tmp", "more\n");
  ASSERT_EQ(box_.run({"backup", home, store, "-q", "--db", db, "--exclude", "*.tmp"}).exitCode, 0);
  RunResult status = box_.run({"status", "--json", "--db", db});
  const Json::Value versions = parseJson(status.out)["tasks"][0]["versions"];
  ASSERT_EQ(versions.size(), 2u) << status.out;
  EXPECT_EQ(versions[0]["excluded"]["exclude *.tmp"].asInt(), 2);
  EXPECT_EQ(versions[1]["excluded"]["exclude *.tmp"].asInt(), 3);
  EXPECT_FALSE(versions[1]["excluded"].isMember("exclude *.o"));
}

TEST_F(CliEndToEnd, CheckFailsOnADamagedDatabaseFile) {
  writeFile(src_ + "/a.txt", "content\n");
  ASSERT_EQ(backup().exitCode, 0);
  RunResult healthy = zelkdb({"check", "--json"});
  ASSERT_EQ(healthy.exitCode, 0) << healthy.out << healthy.err;
  EXPECT_EQ(parseJson(healthy.out)["files"].size(), 2u);

  const std::string taskDb = db_ + "/src.db";
  std::string bytes = readFile(taskDb);
  ASSERT_GT(bytes.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) bytes[i] = static_cast<char>(0xA5);
  writeFile(taskDb, bytes);

  RunResult damaged = zelkdb({"check", "--json"});
  EXPECT_EQ(damaged.exitCode, 4) << damaged.out << damaged.err;
  Json::Value report = parseJson(damaged.out);
  EXPECT_EQ(report["failed"].asInt(), 1);
  for (const auto& file : report["files"]) {
    const bool isTaskDb = file["file"].asString() == taskDb;
    EXPECT_EQ(file["ok"].asBool(), !isTaskDb) << file["file"].asString();
  }
}

// The plain progress lines of a run on stderr: items done and bytes shown,
// in order.
struct ProgressLine {
  int done = 0;
  double bytes = 0;
};
std::vector<ProgressLine> progressLines(const std::string& label, const std::string& err) {
  static const std::map<std::string, double> kUnits = {
      {"B", 1.0}, {"KiB", 1024.0}, {"MiB", 1024.0 * 1024}, {"GiB", 1024.0 * 1024 * 1024}};
  const std::regex line("^" + label + R"(: (\d+)/\d+ files, ([0-9.]+) (B|KiB|MiB|GiB)/)");
  std::vector<ProgressLine> lines;
  std::istringstream in(err);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    lines.push_back({std::stoi(m[1].str()), std::stod(m[2].str()) * kUnits.at(m[3].str())});
  }
  return lines;
}

// One large file at a limited rate: the line moves while the file is read
// (backup) and written (restore), before the file is done. A line is drawn
// at most every two seconds; the file's fifth chunk is reported after 2.3 s
// at this rate, its sixth and last after 2.9 s.
TEST_F(CliEndToEnd, ProgressCountsBytesWithinALargeFile) {
  constexpr std::int64_t kSize = 24 * 1024 * 1024;
  std::mt19937 rng(11);
  writeFile(src_ + "/large.bin", randomBytes(rng, kSize));
  const std::string rate = std::to_string(7 * 1024 * 1024);
  const std::string target = box_.at("restored");
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"backup", {"backup", src_, dst_, "--max-rate", rate}},
      {"restore", {"restore", "src", target, "--max-rate", rate}},
  };
  for (const Case& c : cases) {
    const RunResult r = zelkdb(c.args);
    ASSERT_EQ(r.exitCode, 0) << c.label << ": " << r.err;
    const std::vector<ProgressLine> lines = progressLines(c.label, r.err);
    ASSERT_GE(lines.size(), 2u) << c.label << ": " << r.err;
    EXPECT_EQ(lines.front().done, 0) << c.label << ": " << r.err;
    EXPECT_GT(lines.front().bytes, 0) << c.label << ": " << r.err;
    EXPECT_LT(lines.front().bytes, static_cast<double>(kSize)) << c.label << ": " << r.err;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_GE(lines[i].bytes, lines[i - 1].bytes) << c.label << ": " << r.err;
    }
    EXPECT_EQ(lines.back().done, 1) << c.label << ": " << r.err;
    EXPECT_EQ(lines.back().bytes, static_cast<double>(kSize)) << c.label << ": " << r.err;
  }
  EXPECT_EQ(treeState(target), treeState(src_));
}

}  // namespace
}  // namespace zelkdb::cli::testing
