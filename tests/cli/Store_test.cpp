// The store of format 1 on its own, written by the tests' writer of such
// stores (the tool only reads them): objects named by their digest and written
// once, loose or packed, damaged bytes found on read, a write that fails as
// on a full volume (through the store's write budget) leaving no object or
// pack under a final name, pack indexes read at open (a damaged one costs
// only its pack), prune's rewriting of packs (also when cut short), and the
// stores that open refuses; the store as the tool opens it makes and takes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <unordered_set>

#include "CliContext.h"
#include "CliProcessSupport.h"
#include "ObjectDigest.h"
#include "LocalStore.h"
#include "testing/FormatOneWriter.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// A store opened at root, failing the test when it cannot be.
std::unique_ptr<FormatOneWriter> openStore(const std::string& root, std::int64_t budget = -1) {
  auto store = std::make_unique<FormatOneWriter>(root, budget);
  std::string error;
  EXPECT_EQ(store->open(true, "/db/", error), LocalStore::OpenResult::kOk) << error;
  return store;
}

// Puts bytes under their digest and answers the name.
std::string putBytes(ObjectStore& store, const std::string& bytes, unsigned int expected = 0) {
  const std::string name = objectNameOf(bytes.data(), bytes.size());
  bool written = false;
  EXPECT_EQ(store.put(name, bytes.data(), bytes.size(), written), expected);
  return name;
}

void flipByte(const std::string& path, std::int64_t at) {
  std::string bytes = readFile(path);
  bytes[static_cast<std::size_t>(at)] ^= 1;
  writeFile(path, bytes);
}

TEST(Store, ObjectsAreWrittenOnceAndCheckedOnRead) {
  // The BLAKE2b-256 of "abc" names the object.
  const std::string abc = "abc";
  EXPECT_EQ(objectNameOf(abc.data(), abc.size()),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  std::mt19937 rng(5);
  // Below the limit an object goes into a pack; from it on, a file of its own.
  const struct {
    const char* what;
    std::string bytes;
    bool packed;
  } kCases[] = {
      {"three bytes", abc, true},
      {"empty", "", true},
      {"just below the limit", bytesOf(rng, kPackedObjectLimit - 1), true},
      {"at the limit", bytesOf(rng, kPackedObjectLimit), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CliSandbox box;
    auto store = openStore(box.at("store"));
    const std::string name = objectNameOf(c.bytes.data(), c.bytes.size());
    bool written = false;
    ASSERT_EQ(store->put(name, c.bytes.data(), c.bytes.size(), written), 0u);
    EXPECT_TRUE(written);
    EXPECT_TRUE(storeObjects(store->root()).empty()) << "visible only after commit";
    EXPECT_FALSE(store->has(name));
    ASSERT_EQ(store->commit(), 0u);
    EXPECT_TRUE(store->has(name));
    std::vector<std::string> damaged;
    const auto objects = storeObjects(store->root(), &damaged);
    EXPECT_TRUE(damaged.empty());
    ASSERT_EQ(objects.count(name), 1u);
    const StoredObject& stored = objects.at(name);
    EXPECT_EQ(stored.packed(), c.packed);
    EXPECT_EQ(stored.size, static_cast<std::int64_t>(c.bytes.size()));
    if (!c.packed) {
      EXPECT_EQ(store->objectPath(name).substr(store->root().size()),
                "/objects/" + name.substr(0, 2) + "/" + name.substr(2));
    }
    EXPECT_TRUE(regularFilesBelow(store->tempFolder()).empty());
    ASSERT_EQ(store->put(name, c.bytes.data(), c.bytes.size(), written), 0u);
    EXPECT_FALSE(written) << "content in the store is not written again";
    {
      auto other = openStore(box.at("store"));
      ASSERT_EQ(other->put(name, c.bytes.data(), c.bytes.size(), written), 0u);
      EXPECT_FALSE(written) << "nor by another run";
      ASSERT_EQ(other->commit(), 0u);
    }
    EXPECT_EQ(objects.size(), storeObjects(store->root()).size());

    std::string data;
    EXPECT_EQ(store->read(name, data), 0u);
    EXPECT_TRUE(data == c.bytes);
    if (!c.bytes.empty()) {
      flipByte(stored.path, stored.offset < 0 ? 0 : stored.offset);
      EXPECT_EQ(store->read(name, data), static_cast<unsigned int>(kCodeChecksum));
    }
    fs::remove(pathOf(stored.path));
    EXPECT_TRUE(LocalStore::isMissing(store->read(name, data)));
  }
}

TEST(Store, WritersAndReadersShareTheStoreAndPruneHasItAlone) {
  CliSandbox box;
  auto writer = openStore(box.at("store"));
  // What a killed run left in tmp/ goes when the first writer comes.
  writeFile(writer->tempFolder() + "/left-by-a-killed-run", "partial");
  ASSERT_TRUE(writer->lock(StoreUse::kWrite));
  EXPECT_TRUE(regularFilesBelow(writer->tempFolder()).empty());
  {
    auto second = openStore(box.at("store"));
    writeFile(second->tempFolder() + "/being-written", "by the first writer");
    EXPECT_TRUE(second->lock(StoreUse::kWrite));
    EXPECT_EQ(regularFilesBelow(second->tempFolder()).size(), 1u)
        << "a second writer leaves the first one's files";
    auto reader = openStore(box.at("store"));
    EXPECT_TRUE(reader->lock(StoreUse::kRead));
    auto pruner = openStore(box.at("store"));
    EXPECT_FALSE(pruner->lock(StoreUse::kAlone));
  }
  writer.reset();
  auto pruner = openStore(box.at("store"));
  ASSERT_TRUE(pruner->lock(StoreUse::kAlone));
  auto late = openStore(box.at("store"));
  EXPECT_FALSE(late->lock(StoreUse::kWrite));
  EXPECT_FALSE(late->lock(StoreUse::kRead));
}

TEST(Store, AFullVolumeLeavesNoPartialObjectOrPack) {
  // Room for two objects and part of a third. A failed write into a pack
  // loses the pack (its earlier objects included): the commit answers the
  // failure, so that no file is recorded as stored in it. A failed loose
  // object costs only itself.
  const struct {
    const char* what;
    std::size_t size;
    unsigned int commitCode;
    std::size_t committed;
  } kCases[] = {
      {"packed", 1000, ENOSPC, 0},
      {"loose", static_cast<std::size_t>(kPackedObjectLimit), 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CliSandbox box;
    std::mt19937 rng(11);
    auto store = openStore(box.at("store"), static_cast<std::int64_t>(c.size * 5 / 2));
    unsigned int failure = 0;
    std::vector<std::string> names;
    for (int i = 0; i < 4 && failure == 0; ++i) {
      const std::string bytes = bytesOf(rng, c.size);
      const std::string name = objectNameOf(bytes.data(), bytes.size());
      bool written = false;
      failure = store->put(name, bytes.data(), bytes.size(), written);
      if (failure == 0) names.push_back(name);
    }
    EXPECT_EQ(failure, static_cast<unsigned int>(ENOSPC));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(store->commit(), c.commitCode);
    std::vector<std::string> damaged;
    const auto objects = storeObjects(store->root(), &damaged);
    EXPECT_TRUE(damaged.empty());
    EXPECT_EQ(objects.size(), c.committed);
    EXPECT_TRUE(regularFilesBelow(store->tempFolder()).empty()) << "the partial write is removed";
    // The objects of a lost pack are not taken as stored.
    auto reopened = openStore(box.at("store"));
    for (const auto& name : names) {
      std::string data;
      EXPECT_EQ(LocalStore::isMissing(reopened->read(name, data)), c.committed == 0);
    }
  }
}

TEST(Store, PacksAreReadAtOpenAndADamagedIndexLeavesOnlyItsPackOut) {
  CliSandbox box;
  std::mt19937 rng(21);
  std::map<std::string, std::string> first;
  std::map<std::string, std::string> second;
  {
    auto store = openStore(box.at("store"));
    // More than one pack's worth in one commit: packs close at their size.
    for (int i = 0; i < 40; ++i) {
      const std::string bytes = bytesOf(rng, 512 * 1024);
      first[putBytes(*store, bytes)] = bytes;
    }
    ASSERT_EQ(store->commit(), 0u);
    EXPECT_EQ(storePacks(store->root()).size(), 2u) << "16 MiB a pack";
    for (int i = 0; i < 3; ++i) {
      const std::string bytes = bytesOf(rng, 100 + i);
      second[putBytes(*store, bytes)] = bytes;
    }
    ASSERT_EQ(store->commit(), 0u);
  }
  std::vector<std::string> damaged;
  const auto objects = storeObjects(box.at("store"), &damaged);
  ASSERT_TRUE(damaged.empty());
  ASSERT_EQ(objects.size(), first.size() + second.size());
  ASSERT_EQ(storePacks(box.at("store")).size(), 3u);

  auto reopened = openStore(box.at("store"));
  for (const auto* set : {&first, &second}) {
    for (const auto& [name, bytes] : *set) {
      std::string data;
      ASSERT_EQ(reopened->read(name, data), 0u) << name;
      EXPECT_TRUE(data == bytes);
    }
  }
  // A damaged footer (magic, index offset) or index: the pack is left out,
  // the others still serve, and a run writes the lost objects again.
  const std::string small = objects.at(second.begin()->first).path;
  const std::int64_t size = fileSize(small);
  for (const std::int64_t at : {size - 1, size - 56, size - 56 - 40 + 3}) {
    SCOPED_TRACE(at);
    flipByte(small, at);
    auto store = openStore(box.at("store"));
    EXPECT_EQ(store->damagedParts(), std::vector<std::string>{small});
    for (const auto& [name, bytes] : first) {
      std::string data;
      EXPECT_EQ(store->read(name, data), 0u);
    }
    for (const auto& [name, bytes] : second) {
      std::string data;
      EXPECT_TRUE(LocalStore::isMissing(store->read(name, data)));
      bool written = false;
      ASSERT_EQ(store->put(name, bytes.data(), bytes.size(), written), 0u);
      EXPECT_TRUE(written);
    }
    flipByte(small, at);
  }
}

TEST(Store, PruneKeepsEveryNamedObjectAndLosesNothingWhenCut) {
  CliSandbox box;
  std::mt19937 rng(31);
  // Three packs: a (three objects), b (two), c (one).
  std::map<std::string, std::string> bytesOf3;
  std::vector<std::vector<std::string>> packs(3);
  {
    auto store = openStore(box.at("store"));
    const std::size_t counts[] = {3, 2, 1};
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t i = 0; i < counts[p]; ++i) {
        const std::string bytes = bytesOf(rng, 50 + 10 * i + p);
        const std::string name = putBytes(*store, bytes);
        bytesOf3[name] = bytes;
        packs[p].push_back(name);
      }
      ASSERT_EQ(store->commit(), 0u);
    }
  }
  const auto before = storeObjects(box.at("store"));
  const std::string oldA = before.at(packs[0][0]).path;
  const std::string packB = before.at(packs[1][0]).path;
  const std::int64_t stampB = changeStamp(packB);
  const std::string savedA = readFile(oldA);
  // Named: the first and last of a, all of b, none of c.
  const std::unordered_set<std::string> named = {packs[0][0], packs[0][2], packs[1][0],
                                                 packs[1][1]};
  auto expectExactly = [&](const std::string& when) {
    std::vector<std::string> damaged;
    std::set<std::string> present;
    for (const auto& [name, object] : storeObjects(box.at("store"), &damaged)) {
      present.insert(name);
    }
    EXPECT_TRUE(damaged.empty()) << when;
    EXPECT_EQ(present, std::set<std::string>(named.begin(), named.end())) << when;
    auto store = openStore(box.at("store"));
    for (const auto& name : named) {
      std::string data;
      EXPECT_EQ(store->read(name, data), 0u) << when;
      EXPECT_TRUE(data == bytesOf3[name]) << when;
    }
  };
  {
    auto store = openStore(box.at("store"));
    const PackPruneCounts counts = store->prunePacks(named);
    EXPECT_EQ(counts.kept, 4);
    EXPECT_EQ(counts.removed, 2);
    EXPECT_EQ(counts.rewritten, 1);
    EXPECT_EQ(counts.failed, 0);
    std::string data;
    EXPECT_EQ(store->read(packs[0][2], data), 0u) << "the store reads the new pack";
    EXPECT_TRUE(LocalStore::isMissing(store->read(packs[0][1], data)));
  }
  expectExactly("after prune");
  EXPECT_FALSE(fs::exists(pathOf(oldA)));
  EXPECT_EQ(changeStamp(packB), stampB) << "a pack whose objects are all named stays as it is";
  EXPECT_EQ(storePacks(box.at("store")).size(), 2u);

  // A prune cut after the new pack was named and before the old one went:
  // both hold the named object; the store reads either and the next prune
  // keeps one copy.
  writeFile(oldA, savedA);
  {
    auto store = openStore(box.at("store"));
    for (const auto& [name, bytes] : bytesOf3) {
      std::string data;
      const bool inOldA =
          std::find(packs[0].begin(), packs[0].end(), name) != packs[0].end();
      EXPECT_EQ(store->read(name, data) == 0, named.count(name) != 0 || inOldA);
    }
    const PackPruneCounts counts = store->prunePacks(named);
    EXPECT_EQ(counts.removed, 1);
    EXPECT_EQ(counts.failed, 0);
  }
  expectExactly("after the prune that finishes");
  EXPECT_FALSE(fs::exists(pathOf(oldA)));
  EXPECT_EQ(storePacks(box.at("store")).size(), 2u) << "the named object is kept once";

  // Nothing named: every pack goes.
  {
    auto store = openStore(box.at("store"));
    const PackPruneCounts counts = store->prunePacks({});
    EXPECT_EQ(counts.removed, 4);
  }
  EXPECT_TRUE(storePacks(box.at("store")).empty());
}

TEST(Store, OpenRefusesWhatIsNotItsStore) {
  CliSandbox box;
  writeFile(box.at("user-data/photo.jpg"), "not a store");
  writeFile(box.at("newer/zelkdb-store.txt"), "zelkdb backup store\nformat-version: 9\n");
  {
    FormatOneWriter owned(box.at("owned"));
    std::string error;
    ASSERT_EQ(owned.open(true, "/first/db/", error), LocalStore::OpenResult::kOk) << error;
  }
  static const struct {
    const char* folder;
    bool create;
    const char* owner;
    LocalStore::OpenResult result;
  } kCases[] = {
      {"user-data", true, "", LocalStore::OpenResult::kNotAStore},
      {"missing", false, "", LocalStore::OpenResult::kNotAStore},
      {"newer", true, "", LocalStore::OpenResult::kOtherVersion},
      {"owned", true, "/second/db/", LocalStore::OpenResult::kOtherOwner},
      {"owned", false, "", LocalStore::OpenResult::kOk},  // readers name no owner
      {"owned", false, "/first/db/", LocalStore::OpenResult::kOk},
  };
  for (const auto& c : kCases) {
    FormatOneWriter store(box.at(c.folder));
    std::string error;
    EXPECT_EQ(store.open(c.create, c.owner, error), c.result) << c.folder << " " << c.owner;
    EXPECT_EQ(c.result == LocalStore::OpenResult::kOk, error.empty()) << c.folder << ": " << error;
  }
  EXPECT_EQ(regularFilesBelow(box.at("user-data")), std::vector<std::string>{"photo.jpg"});
  EXPECT_FALSE(fs::exists(pathOf(box.at("missing"))));

  // The tool's own store of format 1 opens what exists, and writes nothing.
  fs::create_directories(pathOf(box.at("empty")));
  for (const char* folder : {"missing", "empty"}) {
    LocalStore store(box.at(folder));
    std::string error;
    EXPECT_EQ(store.open(true, "/first/db/", error), LocalStore::OpenResult::kNotAStore) << folder;
  }
  EXPECT_FALSE(fs::exists(pathOf(box.at("missing"))));
  EXPECT_TRUE(fs::is_empty(pathOf(box.at("empty"))));
  LocalStore owned(box.at("owned"));
  std::string error;
  ASSERT_EQ(owned.open(false, "", error), LocalStore::OpenResult::kOk) << error;
  const std::string bytes = "a new object";
  bool written = true;
  EXPECT_EQ(owned.put(objectNameOf(bytes.data(), bytes.size()), bytes.data(), bytes.size(),
                      written),
            static_cast<unsigned int>(ENOTSUP));
  EXPECT_FALSE(written);
  EXPECT_EQ(owned.rewrite(objectNameOf(bytes.data(), bytes.size()), bytes.data(), bytes.size()),
            static_cast<unsigned int>(ENOTSUP));
  EXPECT_EQ(owned.commit(), 0u);
  EXPECT_TRUE(regularFilesBelow(box.at("owned/objects")).empty());
}

}  // namespace
}  // namespace zelkdb::cli::testing
