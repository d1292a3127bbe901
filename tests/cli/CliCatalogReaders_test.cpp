// The readers of a version in a sealed store (restore, ls, diff, find,
// verify) take its tree from the version's catalog in DEST: they answer the
// same when the version's rows hold only what its run handled, they need
// the store's passphrase, and verify and restore refuse an object that
// opens but whose bytes are not those its name says.
#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "CliContext.h"
#include "CliEndToEnd.h"
#include "testing/FormatOneWriter.h"
#include "SealedStore.h"
#include "format/CatalogFormat.h"

namespace zelkdb::cli::testing {
namespace {

class CliCatalogReaders : public CliEndToEnd {
 protected:
  RunResult ok(std::vector<std::string> args) const {
    RunResult r = zelkdb(args);
    EXPECT_EQ(r.exitCode, 0) << args.front() << ": " << r.out << r.err;
    return r;
  }

  // Version 1: small files in folders, an empty file, an empty folder and a
  // file cut into chunks; version 2: one file changed, one added.
  void twoVersions() {
    std::mt19937 rng(41);
    writeFile(src_ + "/keep.txt", "unchanged\n");
    writeFile(src_ + "/changed.txt", "first\n");
    writeFile(src_ + "/docs/report.md", "# report\n");
    writeFile(src_ + "/docs/sub/deep.txt", "deep\n");
    writeFile(src_ + "/empty.txt", "");
    writeFile(src_ + "/big.bin", randomBytes(rng, 9 * 1024 * 1024 + 3));
    writeFile(src_ + "/hollow/.keep", "");
    removeTree(src_ + "/hollow/.keep");
    ASSERT_EQ(backup().exitCode, 0);
    writeFile(src_ + "/changed.txt", "second, longer\n");
    writeFile(src_ + "/added.txt", "added\n");
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    source_ = treeState(src_);
  }

  // What the readers show of version 2, restores included.
  struct Shown {
    std::string ls, lsTable, diff, find, verify;
    std::map<std::string, FileState> restored, chosen;
  };
  Shown shown(const std::string& tag) const {
    Shown s;
    s.ls = ok({"ls", "src", "--version", "2", "--recursive", "--json"}).out;
    s.lsTable = ok({"ls", "src", "docs", "--version", "2"}).out;
    s.diff = ok({"diff", "src", "1", "2", "--json"}).out;
    s.find = ok({"find", "src", "*", "--json"}).out;
    s.verify = ok({"verify", "src", "--version", "2", "--json", "-q"}).out;
    const std::string all = box_.at("all-" + tag);
    (void)ok({"restore", "src", all, "--version", "2", "-q"});
    s.restored = treeState(all);
    const std::string chosen = box_.at("chosen-" + tag);
    (void)ok({"restore", "src", chosen, "--version", "2", "-q", "docs", "big.bin"});
    s.chosen = treeState(chosen);
    return s;
  }

  std::map<std::string, FileState> source_;
};

TEST_F(CliCatalogReaders, AVersionReadsTheSameWhenItsRowsHoldOnlyWhatItsRunHandled) {
  twoVersions();
  const Shown before = shown("before");
  EXPECT_EQ(before.restored, source_);
  ASSERT_EQ(before.chosen.size(), 3u);
  EXPECT_EQ(before.chosen.at("big.bin"), source_.at("big.bin"));

  // Version 2 keeps rows only of the files its run read.
  ASSERT_TRUE(execSql(db_ + "/src.db",
                      "DELETE FROM file_2 WHERE sNode NOT IN ('/changed.txt', '/added.txt');"
                      "DELETE FROM folder_2 WHERE id <> 1;"));
  const std::string rows = ok({"files", "src", "--version", "2", "--json"}).out;
  ASSERT_EQ(parseJson(rows)["items"].size(), 2u) << rows;

  const Shown after = shown("after");
  EXPECT_EQ(after.ls, before.ls);
  EXPECT_EQ(after.lsTable, before.lsTable);
  EXPECT_EQ(after.diff, before.diff);
  EXPECT_EQ(after.find, before.find);
  EXPECT_EQ(after.verify, before.verify);
  EXPECT_EQ(after.restored, source_);
  EXPECT_EQ(after.chosen, before.chosen);

  // The listing has every item of the version, the empty folder included.
  std::vector<std::string> paths;
  for (const auto& item : parseJson(after.ls)) paths.push_back(item["path"].asString());
  EXPECT_EQ(paths, (std::vector<std::string>{"added.txt", "big.bin", "changed.txt", "docs",
                                             "docs/report.md", "docs/sub", "docs/sub/deep.txt",
                                             "empty.txt", "hollow", "keep.txt"}));
  const Json::Value report = parseJson(after.verify);
  EXPECT_EQ(report["files"].asInt(), 7) << after.verify;
  EXPECT_TRUE(report["ok"].asBool()) << after.verify;
}

// A version that the database knows and DEST holds no catalog of (its run
// did not finish): find leaves it out, ls and diff of it say so.
TEST_F(CliCatalogReaders, AVersionWithoutACatalogIsLeftOutOfFindAndNamedByLs) {
  twoVersions();
  std::vector<std::string> second;
  for (const auto& path : regularFilesBelow(dst_ + "/versions")) {
    if (path.size() > 2 && path.compare(path.size() - 2, 2, "/2") == 0) second.push_back(path);
  }
  ASSERT_EQ(second.size(), 1u);
  removeTree(dst_ + "/versions/" + second.front());

  const Json::Value found = parseJson(ok({"find", "src", "changed.txt", "--json"}).out);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["version"].asInt(), 1);
  static const std::vector<std::vector<std::string>> kRefused = {
      {"ls", "src", "--version", "2"}, {"diff", "src", "1", "2"}};
  for (const auto& args : kRefused) {
    RunResult r = zelkdb(args);
    EXPECT_EQ(r.exitCode, 1) << args.front() << ": " << r.out;
    EXPECT_NE(r.err.find("holds no catalog of version 2"), std::string::npos)
        << args.front() << ": " << r.err;
  }
}

TEST_F(CliCatalogReaders, TheBrowsingCommandsTakeThePassphraseAsRestoreDoes) {
  twoVersions();
  writeFile(box_.at("pass.txt"), std::string(kTestPassphrase) + "\n");
  ScopedEnvironment none("ZELKDB_PASSWORD", std::nullopt);
  static const std::vector<std::vector<std::string>> kCommands = {
      {"ls", "src"}, {"diff", "src", "1", "2"}, {"find", "src", "*.txt"}};
  for (const auto& command : kCommands) {
    RunResult refused = zelkdb(command);
    EXPECT_EQ(refused.exitCode, 1) << command.front() << ": " << refused.out;
    EXPECT_NE(refused.err.find("ZELKDB_PASSWORD"), std::string::npos)
        << command.front() << ": " << refused.err;
    std::vector<std::string> withFile = command;
    withFile.insert(withFile.end(), {"--password-file", box_.at("pass.txt")});
    RunResult answered = zelkdb(withFile);
    EXPECT_EQ(answered.exitCode, 0) << command.front() << ": " << answered.err;
    EXPECT_NE(answered.out.find("changed.txt"), std::string::npos)
        << command.front() << ": " << answered.out;
  }
}

// A store of format 1 keeps no catalogs: its versions are read from their
// rows, which hold every item, and it has no passphrase to ask for.
TEST_F(CliCatalogReaders, AStoreOfFormatOneIsBrowsedFromTheRows) {
  {
    FormatOneWriter old(dst_);
    std::string error;
    ASSERT_EQ(old.open(true, databaseFolder(db_), error), ObjectStore::OpenResult::kOk) << error;
  }
  {
    ScopedTestHook hook("ZELKDB_TEST_FORMAT_ONE_BACKUP", "1");
    writeFile(src_ + "/a.txt", "one\n");
    writeFile(src_ + "/docs/b.txt", "bee\n");
    ASSERT_EQ(backup().exitCode, 0);
    writeFile(src_ + "/a.txt", "two, longer\n");
    ASSERT_EQ(backup().exitCode, 0);
  }
  ScopedEnvironment none("ZELKDB_PASSWORD", std::nullopt);
  const Json::Value listed = parseJson(ok({"ls", "src", "--recursive", "--json"}).out);
  std::vector<std::string> paths;
  for (const auto& item : listed) paths.push_back(item["path"].asString());
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "docs", "docs/b.txt"}));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["digest"].asString().size(), 32u) << "the MD5 the row keeps";
  const Json::Value diff = parseJson(ok({"diff", "src", "1", "2", "--json"}).out);
  ASSERT_EQ(diff["changed"].size(), 1u);
  EXPECT_EQ(diff["changed"][0]["path"].asString(), "a.txt");
  EXPECT_EQ(parseJson(ok({"find", "src", "b.txt", "--json"}).out).size(), 2u);
}

// The catalog of a version is read as what it is, possibly a hostile
// store's, through the database too: a path that would leave TARGET is
// refused, and a file whose extents leave holes comes back with zeros there.
TEST_F(CliCatalogReaders, ARestoreThroughTheDatabaseTakesTheCatalogAsItIs) {
  writeFile(src_ + "/a.txt", "content\n");
  ASSERT_EQ(backup().exitCode, 0);
  const std::string first(300000, 'x');
  const std::string second = "the second extent\n";
  const std::uint64_t holesSize = 3 * 1024 * 1024 + 5;
  {
    SealedStore store(dst_, StoreAccess{});
    std::string error;
    ASSERT_EQ(store.open(false, "", error), ObjectStore::OpenResult::kOk) << error;
    auto put = [&store](const std::string& bytes) {
      const std::string name = store.nameOf(bytes.data(), bytes.size());
      bool written = false;
      EXPECT_EQ(store.put(name, bytes.data(), bytes.size(), written), 0u);
      return name;
    };
    auto fileItem = [](const char* path, std::uint64_t size,
                       std::vector<format::Extent> extents) {
      format::CatalogItem item;
      item.path = path;
      item.size = size;
      item.mode = 0640;
      item.mtimeNs = 1700000000123456789;
      item.extents = std::move(extents);
      return item;
    };
    const std::string inside = put("inside\n");
    format::CatalogItem folder;
    folder.path = "sub";
    folder.type = format::ItemType::kFolder;
    folder.mode = 0750;
    const std::vector<format::CatalogItem> items = {
        folder,
        fileItem("sub/in.txt", 7, {{0, 7, inside}}),
        fileItem("../escape.txt", 7, {{0, 7, inside}}),
        fileItem("holes.bin", holesSize,
                 {{0, first.size(), put(first)}, {2 * 1024 * 1024, second.size(), put(second)}}),
    };
    TestCatalogSink sink(store);
    format::CatalogWriter writer(sink);
    for (const auto& item : items) {
      ASSERT_EQ(writer.add(item, error), format::FormatCode::kOk) << error;
    }
    ASSERT_EQ(writer.finish(), format::FormatCode::kOk);
    ASSERT_EQ(store.commit(), 0u);
    std::vector<format::VersionRecord> records;
    ASSERT_TRUE(store.readRecords(records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    format::VersionRecord record = records.front();
    record.catalogObjects = sink.names;
    ASSERT_TRUE(store.writeRecord(record, error)) << error;
  }
  const std::string target = box_.at("deep/target");
  RunResult r = zelkdb({"restore", "src", target, "--json", "-q"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(parseJson(r.out)["failed"].asInt(), 1) << r.out;
  EXPECT_EQ(parseJson(r.out)["restored"].asInt(), 2) << r.out;
  EXPECT_NE(r.err.find("../escape.txt"), std::string::npos) << r.err;
  EXPECT_EQ(regularFilesBelow(box_.at("deep")),
            (std::vector<std::string>{"target/holes.bin", "target/sub/in.txt"}));
  EXPECT_EQ(readFile(target + "/sub/in.txt"), "inside\n");
  std::string expected(holesSize, '\0');
  expected.replace(0, first.size(), first);
  expected.replace(2 * 1024 * 1024, second.size(), second);
  EXPECT_TRUE(readFile(target + "/holes.bin") == expected);
  const FileFacts facts = factsOf(target + "/holes.bin");
  const std::int64_t step = modificationTimeStepNs();
  EXPECT_EQ(facts.mtimeNs, 1700000000123456789 / step * step);
}

// A sound object stored under the name of another: it opens with the
// store's keys, and only the name of its bytes tells it apart.
TEST_F(CliCatalogReaders, AnObjectThatOpensButHoldsOtherContentIsFoundByVersionAndPath) {
  std::mt19937 rng(5);
  const std::string victim = randomBytes(rng, 2 * 1024 * 1024);
  writeFile(src_ + "/victim.bin", victim);
  writeFile(src_ + "/fine.txt", "untouched\n");
  ASSERT_EQ(backup().exitCode, 0);
  const std::string name = storeNameOf(dst_, victim);
  const auto objects = sealedStoreObjects(dst_);
  ASSERT_EQ(objects.count(name), 1u);
  ASSERT_FALSE(objects.at(name).packed());
  writeFile(objects.at(name).path, sealedFrameOf(dst_, name, randomBytes(rng, victim.size())));
  std::vector<std::string> damaged;
  (void)sealedStoreObjects(dst_, &damaged);
  ASSERT_TRUE(damaged.empty()) << "the swapped frame opens";

  static const struct {
    const char* name;
    bool alone;  // from DEST with a database folder that does not know the task
  } kWays[] = {{"through the database", false}, {"from DEST alone", true}};
  for (const auto& way : kWays) {
    std::vector<std::string> args = {"verify", "src", "--json", "-q"};
    if (way.alone) args.insert(args.end(), {"--from", dst_, "--db", box_.at("other-db")});
    RunResult verify = way.alone ? box_.run(args) : zelkdb(args);
    EXPECT_EQ(verify.exitCode, 4) << way.name << ": " << verify.out << verify.err;
    const Json::Value report = parseJson(verify.out);
    ASSERT_EQ(report["problems"].size(), 1u) << way.name << ": " << verify.out;
    const Json::Value& problem = report["problems"][0];
    EXPECT_EQ(problem["problem"].asString(), "wrong content") << way.name;
    EXPECT_EQ(problem["version"].asInt(), 1) << way.name;
    ASSERT_EQ(problem["paths"].size(), 1u) << way.name;
    EXPECT_EQ(problem["paths"][0].asString(), "victim.bin") << way.name;
  }
  RunResult table = zelkdb({"verify", "src", "-q"});
  EXPECT_NE(table.out.find("victim.bin"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("wrong content"), std::string::npos) << table.out;

  // A restore does not write the other content under the file's name.
  for (const auto& way : kWays) {
    const std::string target = box_.at(std::string("restored-") + (way.alone ? "alone" : "db"));
    std::vector<std::string> args = {"restore", "src", target, "-q"};
    if (way.alone) args.insert(args.end(), {"--from", dst_, "--db", box_.at("other-db")});
    RunResult restore = way.alone ? box_.run(args) : zelkdb(args);
    EXPECT_EQ(restore.exitCode, 3) << way.name << ": " << restore.out << restore.err;
    EXPECT_NE(restore.err.find("victim.bin"), std::string::npos) << way.name << ": " << restore.err;
    EXPECT_EQ(regularFilesBelow(target), std::vector<std::string>{"fine.txt"}) << way.name;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
