// The store of format 2 end to end: DEST alone restores and prunes every
// version once the database folder is lost, its content is sealed (no
// phrase of a file is found in it) behind a passphrase that can change, an
// unencrypted store says so, a store of format 1 takes no new version, and
// an insertion stores only the chunks around it.
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <map>
#include <random>

#include "CliContext.h"
#include "CliEndToEnd.h"
#include "testing/FormatOneWriter.h"
#include "SealedStore.h"
#include "format/CatalogFormat.h"
#include "format/StorePaths.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

// The helpers split the work of these tests: one restores with --from DEST, so that the result can
// be checked with the database folder gone, and the other takes a snapshot of DEST, so that a
// command can be shown to have left it alone.
class CliSealedStore : public CliEndToEnd {
 protected:
  // Restores version of the task from DEST alone into a fresh folder.
  std::map<std::string, FileState> restoreFromDest(int version, const std::string& tag) const {
    // The tag and the version make the folder name, so a test can restore one version twice
    // without meeting its earlier files: version 2 goes to alone-first-2 and later to
    // alone-pruned-2.
    const std::string target = box_.at("alone-" + tag + "-" + std::to_string(version));
    RunResult r = zelkdb({"restore", "src", target, "--version", std::to_string(version),
                          "--from", dst_});
    // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a method that returns a
    // value; after a failure the caller still gets whatever tree is there.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return treeState(target);
  }
  // The files of DEST, each with its change stamp.
  std::map<std::string, std::int64_t> destFiles() const {
    // Two of these maps are equal only if no file was added, removed or given another stamp
    // between them. The lock file is left out, so a change to it alone does not count.
    std::map<std::string, std::int64_t> files;
    for (const auto& path : regularFilesBelow(dst_)) {
      if (path != "lock") files[path] = changeStamp(dst_ + "/" + path);
    }
    return files;
  }
};

// The order matters: the restores and the prune need a sound store, so the damage to a chunk comes
// last.
TEST_F(CliSealedStore, DestAloneRestoresAndPrunesEveryVersionWithoutTheDatabase) {
  std::mt19937 rng(21);
  writeFile(src_ + "/big.bin", randomBytes(rng, 6 * 1024 * 1024 + 77));
  writeFile(src_ + "/notes/a.txt", "version 1\n");
  writeFile(src_ + "/empty.txt", "");
  ASSERT_TRUE(setMode(src_ + "/notes/a.txt", 0640));
  std::map<int, std::map<std::string, FileState>> expected;
  for (int version = 1; version <= 3; ++version) {
    if (version > 1) {
      writeFile(src_ + "/notes/a.txt", "version " + std::to_string(version) + "\n");
      writeFile(src_ + "/v" + std::to_string(version) + ".bin", randomBytes(rng, 70000));
      std::string big = readFile(src_ + "/big.bin");
      // Version 2 changes the byte at 2,000,000 and version 3 the one at 3,000,000, both well
      // inside the 6,291,533 bytes. XOR with a value other than zero changes the byte for certain,
      // and version 3 keeps the change of version 2 because it starts from the file in the source.
      big[static_cast<std::size_t>(version) * 1000000] ^= 0x5A;
      writeFile(src_ + "/big.bin", big);
    }
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    expected[version] = treeState(src_);
  }
  // The machine is lost: no database folder at all.
  removeTree(db_);
  for (int version = 1; version <= 3; ++version) {
    EXPECT_EQ(restoreFromDest(version, "first"), expected[version]) << "version " << version;
    RunResult verify = zelkdb({"verify", "src", "--version", std::to_string(version), "--from",
                               dst_, "--json", "-q"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    // Version 1 has three files and each later version adds one .bin, so the counts expected are
    // 3, 4 and 5.
    EXPECT_EQ(parseJson(verify.out)["files"].asInt(),
              static_cast<int>(expected[version].size()));
  }
  // A prune with a new, empty database folder keeps what the records name.
  const auto before = destFiles();
  RunResult prune = zelkdb({"prune", dst_, "--json"});
  ASSERT_EQ(prune.exitCode, 0) << prune.out << prune.err;
  EXPECT_EQ(parseJson(prune.out)["removed"].asInt(), 0) << prune.out;
  EXPECT_EQ(parseJson(prune.out)["versions"].asInt(), 3) << prune.out;
  // This asks for more than a removed count of 0: the prune may not add or restamp a file either.
  EXPECT_EQ(destFiles(), before);
  for (int version = 1; version <= 3; ++version) {
    EXPECT_EQ(restoreFromDest(version, "pruned"), expected[version]) << "version " << version;
  }
  expectWholeObjects(dst_, "after prune");
  // A damaged chunk of big.bin is found from DEST alone, with its path.
  const std::vector<std::string> loose = regularFilesBelow(dst_ + "/objects");
  // Fatal, because front() of an empty vector is undefined.
  ASSERT_FALSE(loose.empty());
  std::string bytes = readFile(dst_ + "/objects/" + loose.front());
  // One bit flips and the length stays, so a comparison of sizes alone could not find the damage.
  bytes[bytes.size() / 2] ^= 1;
  writeFile(dst_ + "/objects/" + loose.front(), bytes);
  // Which chunk comes first in the listing is not fixed here, and big.bin differs between the
  // versions, so the chunk may belong to one version or to several. Versions that verify whole are
  // passed over, and at least one must report it.
  int found = 0;  // versions that name the chunk
  for (int version = 1; version <= 3; ++version) {
    RunResult verify = zelkdb({"verify", "src", "--version", std::to_string(version), "--from",
                               dst_, "--json", "-q"});
    if (verify.exitCode == 0) continue;
    ++found;
    EXPECT_EQ(verify.exitCode, kExitCheckFailed) << verify.out << verify.err;
    const Json::Value problems = parseJson(verify.out)["problems"];
    ASSERT_EQ(problems.size(), 1u) << verify.out;
    EXPECT_EQ(problems[0]["problem"].asString(), "damaged");
    EXPECT_EQ(problems[0]["paths"][0].asString(), "big.bin");
  }
  EXPECT_GE(found, 1);
}

TEST_F(CliSealedStore, ADamagedVersionRecordStopsPruneAndForgetRemovesTheRecord) {
  writeFile(src_ + "/a.txt", "one\n");
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/a.txt", "two\n");
  ASSERT_EQ(backup().exitCode, 0);
  const std::vector<std::string> records = regularFilesBelow(dst_ + "/versions");
  ASSERT_EQ(records.size(), 2u);
  // The second record listed is taken for version 2's: it is the one that must still be there
  // after version 1 is forgotten, and version 2 is restored through it at the end.
  const std::string second = dst_ + "/versions/" + records[1];
  const std::string sound = readFile(second);
  std::string damaged = sound;
  damaged[damaged.size() / 2] ^= 1;
  writeFile(second, damaged);
  // Forgetting version 1 must work although the other record is unreadable. It takes away the
  // record, while the objects of version 1 wait for the prune further down.
  RunResult forget = zelkdb({"forget", "src", "--version", "1"});
  ASSERT_EQ(forget.exitCode, 0) << forget.err;
  EXPECT_EQ(regularFilesBelow(dst_ + "/versions").size(), 1u) << "version 1's record is gone";

  const auto before = destFiles();
  RunResult prune = zelkdb({"prune", dst_});
  // A record that cannot be read may name any object, so the prune cannot tell which ones are
  // unused. Removing on the strength of the other records would cost version 2 its content.
  EXPECT_EQ(prune.exitCode, 1) << prune.out;
  EXPECT_NE(prune.err.find("cannot be read"), std::string::npos) << prune.err;
  EXPECT_NE(prune.err.find("nothing removed"), std::string::npos) << prune.err;
  EXPECT_EQ(destFiles(), before);

  // With the sound bytes back, the same prune can tell what version 2 needs, and the content "one"
  // that only version 1 named goes.
  writeFile(second, sound);
  RunResult again = zelkdb({"prune", dst_, "--json"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_GT(parseJson(again.out)["removed"].asInt(), 0) << "version 1's own objects";
  removeTree(db_);
  EXPECT_EQ(restoreFromDest(2, "kept")["a.txt"].bytes, "two\n");
  RunResult gone = zelkdb({"restore", "src", box_.at("gone"), "--version", "1", "--from", dst_});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.err.find("holds no version 1"), std::string::npos) << gone.err;
}

// A version whose record cannot be written is not finished: the next run
// resumes it and writes the record.
TEST_F(CliSealedStore, AVersionWithoutItsRecordIsResumed) {
  writeFile(src_ + "/a.txt", "content\n");
  ASSERT_EQ(backup().exitCode, 0);
  writeFile(src_ + "/a.txt", "changed\n");
  // The folder is moved and not deleted, because version 1's record has to come back. A plain file
  // in its place makes the creation of a record below it fail even for root, whom permission bits
  // would not stop.
  fs::rename(pathOf(dst_ + "/versions"), pathOf(box_.at("versions-aside")));
  writeFile(dst_ + "/versions", "a file where the folder was\n");
  RunResult failed = backup();
  EXPECT_EQ(failed.exitCode, 1) << failed.out;
  EXPECT_NE(failed.err.find("resume version 2"), std::string::npos) << failed.err;
  // The file has to go first, since a folder cannot be renamed onto a plain file.
  fs::remove(pathOf(dst_ + "/versions"));
  fs::rename(pathOf(box_.at("versions-aside")), pathOf(dst_ + "/versions"));
  RunResult resumed = backup();
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  // The number is 2 again and not 3: the run continues the unfinished version, and DEST ends with
  // one record for each of the two versions.
  EXPECT_EQ(parseJson(resumed.out)["version"].asInt(), 2);
  EXPECT_TRUE(parseJson(resumed.out)["resumed"].asBool());
  EXPECT_EQ(regularFilesBelow(dst_ + "/versions").size(), 2u);
  removeTree(db_);
  EXPECT_EQ(restoreFromDest(2, "resumed")["a.txt"].bytes, "changed\n");
}

TEST_F(CliSealedStore, EncryptedDestHidesContentAndNamesAndTakesOnlyItsPassphrase) {
  const std::string phrase = "the quick zebra phrase";
  const std::string name = "secret-plans-folder";
  std::string text;
  for (int i = 0; i < 2000; ++i) text += phrase + " " + std::to_string(i) + "\n";
  writeFile(src_ + "/" + name + "/letter.txt", text);
  writeFile(src_ + "/short.txt", phrase);
  ASSERT_EQ(backup().exitCode, 0);
  // The search covers each file below DEST, not just the objects, so a folder name left readable
  // in a record would be found as well.
  for (const auto& path : regularFilesBelow(dst_)) {
    const std::string bytes = readFile(dst_ + "/" + path);
    EXPECT_EQ(bytes.find(phrase), std::string::npos) << path;
    EXPECT_EQ(bytes.find(name), std::string::npos) << path;
  }
  RunResult info = box_.run({"info", dst_, "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(parseJson(info.out)["encryption"].asString().rfind("repokey", 0), 0u) << info.out;

  {
    // The changed variable is confined to this block, so that the steps after it work with the
    // fixture's passphrase again.
    ScopedEnvironment wrong("ZELKDB_PASSWORD", std::string("not the passphrase"));
    RunResult r = zelkdb({"verify", "src"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wrong passphrase"), std::string::npos) << r.err;
  }
  {
    ScopedEnvironment none("ZELKDB_PASSWORD", std::nullopt);
    RunResult r = zelkdb({"verify", "src"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ZELKDB_PASSWORD"), std::string::npos) << r.err;
    // The file ends in a newline that is not part of the passphrase, and it must be accepted all
    // the same.
    writeFile(box_.at("pass.txt"), std::string(kTestPassphrase) + "\n");
    RunResult fromFile = zelkdb({"verify", "src", "-q", "--password-file", box_.at("pass.txt")});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  }
  // A new passphrase rewraps the key only.
  const auto before = destFiles();
  {
    ScopedEnvironment next("ZELKDB_NEW_PASSWORD", std::string("a new passphrase"));
    RunResult r = box_.run({"key", "passwd", dst_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  auto after = destFiles();
  EXPECT_NE(after[format::kKeyFileName], before.at(format::kKeyFileName));
  // The key file is the one entry that may differ. With its old stamp put back, equality of the
  // two maps proves that the rest of DEST was not touched.
  after[format::kKeyFileName] = before.at(format::kKeyFileName);
  EXPECT_EQ(after, before) << "no object, pack or record changed";
  EXPECT_EQ(zelkdb({"verify", "src", "-q"}).exitCode, 1) << "the old passphrase is refused";
  // Declared in the test's own scope and not in a block, as the restore below needs the new
  // passphrase.
  ScopedEnvironment renewed("ZELKDB_PASSWORD", std::string("a new passphrase"));
  EXPECT_EQ(restoreVersion(1).empty(), false);
  // restored-1 is the folder that restoreVersion(1) has just filled, so the call above must come
  // first.
  EXPECT_EQ(readFile(box_.at("restored-1/short.txt")), phrase);
}

TEST_F(CliSealedStore, UnencryptedAndCompressionSettingsAreKeptAndShown) {
  std::string text;
  // Only 97 different lines occur among the 50,000, so the text of about 845 KB compresses well;
  // the bound further down is a quarter of it, about 211 KB, for the whole of DEST.
  for (int i = 0; i < 50000; ++i) text += "line " + std::to_string(i % 97) + " of a log\n";
  writeFile(src_ + "/log.txt", text);
  // This lasts to the end of the test, so the later backup, info and restore must also manage
  // without a passphrase.
  ScopedEnvironment none("ZELKDB_PASSWORD", std::nullopt);
  RunResult r = backup({"--encryption", "none", "--compression", "zstd:5"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  RunResult info = box_.run({"info", dst_});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("encryption: none"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("compression: zstd:5"), std::string::npos) << info.out;
  std::int64_t stored = 0;
  for (const auto& path : regularFilesBelow(dst_)) stored += fileSize(dst_ + "/" + path);
  EXPECT_LT(stored, static_cast<std::int64_t>(text.size()) / 4) << "the text compresses";
  EXPECT_EQ(readFile(restoreVersion(1) + "/log.txt"), text);
  // A later backup keeps the store's own settings.
  writeFile(src_ + "/more.txt", "more\n");
  ASSERT_EQ(backup({"--compression", "none"}).exitCode, 0);
  EXPECT_NE(box_.run({"info", dst_}).out.find("compression: zstd:5"), std::string::npos);
}

// Versions written into a store of format 1 (through the test hook that
// still allows it) stay restorable and verifiable; a new one is refused.
TEST_F(CliSealedStore, AStoreOfFormatOneRestoresAndTakesNoNewVersion) {
  std::mt19937 rng(41);
  writeFile(src_ + "/a.txt", "content\n");
  writeFile(src_ + "/big.bin", randomBytes(rng, 9 * 1024 * 1024 + 5));
  {
    // The store is made before the first backup, which then finds format 1 in DEST instead of
    // creating a store itself. The block ends the writer's life before a command opens the same
    // folder.
    FormatOneWriter old(dst_);
    std::string error;
    ASSERT_EQ(old.open(true, databaseFolder(db_), error), ObjectStore::OpenResult::kOk) << error;
  }
  std::map<int, std::map<std::string, FileState>> expected;
  {
    // The hook holds for these two backups only; the one after the block runs without it and must
    // be refused.
    ScopedTestHook hook("ZELKDB_TEST_FORMAT_ONE_BACKUP", "1");
    for (int version = 1; version <= 2; ++version) {
      writeFile(src_ + "/a.txt", "content " + std::to_string(version) + "\n");
      RunResult r = backup();
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      expected[version] = treeState(src_);
    }
  }
  // big.bin is 9 MiB and 5 bytes, which gives three chunks and one list. Version 2 finds them
  // unchanged and adds only its own a.txt, so the sum is 3 + 1 + 2 = 6.
  EXPECT_EQ(storeObjects(dst_).size(), 6u) << "three chunks of 4, 4 and 1 MiB, their list, a.txt twice";
  for (int version = 1; version <= 2; ++version) {
    EXPECT_EQ(treeState(restoreVersion(version)), expected[version]) << "version " << version;
    RunResult verify = zelkdb({"verify", "src", "--version", std::to_string(version), "-q"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  }
  RunResult r = backup();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("format 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("new (missing or empty) folder"), std::string::npos) << r.err;
  RunResult info = box_.run({"info", dst_});
  EXPECT_NE(info.out.find("format: 1"), std::string::npos) << info.out << info.err;
}

// A catalog is read as what it is: possibly a hostile store's. Paths that
// would leave TARGET are refused, the rest restored.
TEST_F(CliSealedStore, ARestoreFromDestKeepsEveryPathInsideTarget) {
  writeFile(src_ + "/a.txt", "content\n");
  // This backup creates the sealed store that the block below opens directly.
  ASSERT_EQ(backup().exitCode, 0);
  {
    SealedStore store(dst_, StoreAccess{});
    std::string error;
    ASSERT_EQ(store.open(false, "", error), ObjectStore::OpenResult::kOk) << error;
    const std::string bytes = "planted\n";
    // The six items share this one sound object, so an item that fails to restore fails for its
    // path and not for its content.
    const std::string object = store.nameOf(bytes.data(), bytes.size());
    bool written = false;
    ASSERT_EQ(store.put(object, bytes.data(), bytes.size(), written), 0u);
    TestCatalogSink sink(store);
    format::CatalogWriter writer(sink);
    // One path is harmless and five are not: a step up, a step down followed by two up, an
    // absolute path, and the backslash and drive forms of Windows. The count of 5 failures below
    // holds on every platform, so the Windows forms are refused on Linux too.
    for (const char* path : {"../escape.txt", "inside.txt", "a/../../up.txt", "/abs.txt",
                             "a\\..\\..\\back.txt", "C:drive.txt"}) {
      format::CatalogItem item;
      item.path = path;
      item.size = bytes.size();
      item.mode = 0644;
      item.extents.push_back(format::Extent{0, bytes.size(), object});
      // The writer takes these paths without complaint; it is the restore that has to refuse them.
      ASSERT_EQ(writer.add(item, error), format::FormatCode::kOk) << error;
    }
    // The catalog is finished and committed before the record is written, because the record names
    // the catalog's objects and they must be in the store by then.
    ASSERT_EQ(writer.finish(), format::FormatCode::kOk);
    ASSERT_EQ(store.commit(), 0u);
    format::VersionRecord record;
    record.taskName = "planted";
    record.taskId = format::newTaskId();
    record.version = 1;
    record.catalogObjects = sink.names;
    ASSERT_TRUE(store.writeRecord(record, error)) << error;
  }
  // The target lies two levels deep, so that an escape lands where the test can look:
  // ../escape.txt and a/../../up.txt would both appear in deep, whose listing may show the inner
  // file alone.
  const std::string target = box_.at("deep/target");
  RunResult r = zelkdb({"restore", "planted", target, "--from", dst_, "--json"});
  EXPECT_EQ(r.exitCode, kExitItemsFailed) << r.out << r.err;
  EXPECT_EQ(parseJson(r.out)["failed"].asInt(), 5) << r.out;
  EXPECT_EQ(regularFilesBelow(target), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(regularFilesBelow(box_.at("deep")), std::vector<std::string>{"target/inside.txt"});
  // A size of -1 means that there is no such file; this looks one level further up than the
  // listing of deep.
  EXPECT_EQ(fileSize(box_.at("up.txt")), -1);
}

// Chunks cut by content: a byte inserted at the start of a 40 MB file, or
// 1 MiB appended to a 64 MiB one, stores only the chunks around the change
// (and the file's chunk list) anew.
TEST_F(CliSealedStore, AnInsertionOrAnAppendStoresOnlyTheChunksAroundIt) {
  std::mt19937 rng(31);
  // Random bytes neither compress nor repeat, so storedBytes reflects how much was really stored
  // anew.
  const std::string appended = randomBytes(rng, 1024 * 1024);
  static const struct {
    const char* name;
    std::size_t size;
    bool insert;  // else append
  } kCases[] = {
      {"insert.bin", 40 * 1000 * 1000, true},
      {"append.bin", 64 * 1024 * 1024, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string content = randomBytes(rng, c.size);
    // The file of the case before is removed, so that each backup holds only the file under test.
    for (const auto& path : regularFilesBelow(src_)) fs::remove(pathOf(src_ + "/" + path));
    writeFile(src_ + "/" + c.name, content);
    ASSERT_EQ(backup().exitCode, 0);
    // The insertion moves every later byte by one. Cuts at fixed offsets would then change each
    // chunk, while cuts that follow the content move along with it.
    const std::string changed = c.insert ? "!" + content : content + appended;
    writeFile(src_ + "/" + c.name, changed);
    RunResult r = backup();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The append alone brings 1 MiB of new bytes; the rest of the 3 MiB leaves room for the chunks
    // cut anew at the change and for the list. Storing the whole file again would take 40 MB or 64
    // MiB.
    EXPECT_LE(parseJson(r.out)["storedBytes"].asInt64(), 3 * 1024 * 1024) << r.out;
    // Both cases back up into the same DEST, so the changed file is version 2 in the first and
    // version 4 in the second; the number is read from the answer.
    const int version = parseJson(r.out)["version"].asInt();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both contents, tens of megabytes,
    // on a mismatch.
    EXPECT_TRUE(readFile(restoreVersion(version) + "/" + c.name) == changed);
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
