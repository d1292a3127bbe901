// A file that a writer keeps appending to while the backup reads it: read
// again a few times, then stored as the last read gave it, marked, counted
// (exit 3), and named by the restore of that version. The writer is the
// tool's test hook, which appends a line to the named file after every read
// of it, so that every read sees a change.
#include <gtest/gtest.h>
#include <json/value.h>

#include <optional>
#include <string>

#include "CliContext.h"
#include "CliEndToEnd.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"

namespace zelkdb::cli::testing {
namespace {

constexpr const char* kAppendHook = "ZELKDB_TEST_APPEND_DURING_READ";
constexpr const char* kAppended = "appended while read\n";

// Sets an environment variable for the tool's runs while it lives.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(CliEndToEnd, FileChangingWhileReadIsStoredAsLastReadFlaggedAndNamedByRestore) {
  const std::string first = "the first line of the log\n";
  writeFile(src_ + "/logs/app.log", first);
  writeFile(src_ + "/steady.txt", "does not change\n");

  {
    ScopedTestHook writer(kAppendHook, "logs/app.log");
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, kExitItemsFailed) << r.out << r.err;
    const Json::Value j = parseJson(r.out);
    EXPECT_EQ(j["files"].asInt(), 2) << r.out;
    EXPECT_EQ(j["done"].asInt(), 2) << "the file is stored, not left out: " << r.out;
    EXPECT_EQ(j["failed"].asInt(), 0) << r.out;
    EXPECT_EQ(j["changedWhileRead"].asInt(), 1) << r.out;

    // The text summary counts it too.
    writeFile(src_ + "/new.txt", "a second version\n");
    RunResult text = zelkdb({"backup", src_, dst_, "-q"});
    EXPECT_EQ(text.exitCode, kExitItemsFailed) << text.out << text.err;
    EXPECT_NE(text.out.find("1 changed while read"), std::string::npos) << text.out;
  }
  // Three reads, each followed by an append: the third read saw two.
  EXPECT_EQ(readFile(src_ + "/logs/app.log"), first + repeated(kAppended, 6));

  RunResult errors = zelkdb({"errors", "src", "--version", "1", "--json"});
  ASSERT_EQ(errors.exitCode, 0) << errors.out << errors.err;
  const Json::Value listed = parseJson(errors.out)["errors"];
  ASSERT_EQ(listed.size(), 1u) << errors.out;
  EXPECT_EQ(listed[0]["code"].asUInt(), static_cast<unsigned int>(kCodeChanged)) << errors.out;
  EXPECT_EQ(listed[0]["error"].asString(), "changed while read") << errors.out;

  const std::string target = box_.at("restored-1");
  RunResult restored = zelkdb({"restore", "src", target, "--version", "1", "--json", "-q"});
  ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.err;
  const Json::Value j = parseJson(restored.out);
  ASSERT_EQ(j["changedWhileRead"].size(), 1u) << restored.out;
  EXPECT_EQ(j["changedWhileRead"][0].asString(), "logs/app.log") << restored.out;
  EXPECT_NE(restored.err.find("logs/app.log: changed while read"), std::string::npos)
      << restored.err;
  EXPECT_EQ(readFile(target + "/logs/app.log"), first + repeated(kAppended, 2));
  EXPECT_EQ(readFile(target + "/steady.txt"), "does not change\n");

  // Once the writer stops, the next backup reads the file again (a marked
  // copy is never taken as unchanged) and the version is clean.
  RunResult calm = backup();
  ASSERT_EQ(calm.exitCode, 0) << calm.out << calm.err;
  const Json::Value c = parseJson(calm.out);
  EXPECT_EQ(c["changedWhileRead"].asInt(), 0) << calm.out;
  EXPECT_GE(c["readFiles"].asInt(), 1) << calm.out;
  const std::string latest = restoreVersion(c["version"].asInt());
  EXPECT_EQ(readFile(latest + "/logs/app.log"), first + repeated(kAppended, 6));
}

// The scan saw one chunk's worth; the reads see more: the file is stored
// whole through its chunk list, which verify and prune follow.
TEST_F(CliEndToEnd, FileGrowingPastAChunkWhileReadIsStoredWhole) {
  std::mt19937 rng(11);
  const std::string first = randomBytes(rng, static_cast<std::size_t>(kChunkSize));
  writeFile(src_ + "/grows.bin", first);
  {
    ScopedTestHook writer(kAppendHook, "grows.bin");
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, kExitItemsFailed) << r.out << r.err;
    EXPECT_EQ(parseJson(r.out)["changedWhileRead"].asInt(), 1) << r.out;
  }
  RunResult verify = zelkdb({"verify", "src", "-q"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  RunResult prune = zelkdb({"prune", dst_});
  EXPECT_EQ(prune.exitCode, 0) << prune.out << prune.err;
  const std::string target = restoreVersion(1);
  EXPECT_TRUE(readFile(target + "/grows.bin") == first + repeated(kAppended, 2));
}

// A restore that is continued (an item failed the first time) names the
// marked files as well, though their rows were entered by the first run.
TEST_F(CliEndToEnd, ContinuedRestoreStillNamesFilesThatChangedWhileRead) {
  writeFile(src_ + "/app.log", "a log line\n");
  const std::string damagedText = "its stored bytes get damaged\n";
  writeFile(src_ + "/damaged.txt", damagedText);
  {
    ScopedTestHook writer(kAppendHook, "app.log");
    ASSERT_EQ(backup().exitCode, kExitItemsFailed);
  }
  const auto objects = storeObjects(dst_);
  const StoredObject& stored = objects.at(storeNameOf(dst_, damagedText));
  std::string bytes = readFile(stored.path);
  bytes[static_cast<std::size_t>(std::max<std::int64_t>(stored.offset, 0))] ^= 1;
  writeFile(stored.path, bytes);

  const std::string target = box_.at("restored");
  for (const bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "continued" : "first");
    RunResult r = zelkdb({"restore", "src", target, "--json", "-q"});
    EXPECT_EQ(r.exitCode, kExitItemsFailed) << r.out << r.err;
    const Json::Value j = parseJson(r.out);
    EXPECT_EQ(j["resumed"].asBool(), resumed) << r.out;
    ASSERT_EQ(j["changedWhileRead"].size(), 1u) << r.out;
    EXPECT_EQ(j["changedWhileRead"][0].asString(), "app.log") << r.out;
  }
  EXPECT_EQ(readFile(target + "/app.log"), "a log line\n" + repeated(kAppended, 2));
}

}  // namespace
}  // namespace zelkdb::cli::testing
