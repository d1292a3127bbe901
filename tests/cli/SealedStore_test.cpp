// The store of format 2 on its own: objects put from many threads at once
// are written once and read back after a reopen, damaged frames and a
// damaged pack index are found, prune keeps what is named (rewriting packs)
// and version records round-trip and are removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unordered_set>

#include "CliContext.h"
#include "CliProcessSupport.h"
#include "LocalStore.h"
#include "SealedStore.h"
#include "format/VersionRecord.h"

namespace zelkdb::cli::testing {
namespace {

// EXPECT is used because ASSERT can only return from a void function; a failed open is thus
// reported, but the store is still handed back to the caller.
std::unique_ptr<SealedStore> openSealed(const std::string& root) {
  auto store = std::make_unique<SealedStore>(root, StoreAccess{});
  std::string error;
  EXPECT_EQ(store->open(true, "", error), ObjectStore::OpenResult::kOk) << error;
  return store;
}

// Small objects (packed) and large ones (loose), some of them the same.
std::vector<std::string> contents() {
  // The seed is fixed, so each call returns the same forty contents in the same order.
  std::mt19937 rng(5);
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    // Indexes 0, 8, 16, 24 and 32 get 1500000 to 1500032 bytes; the other 35 contents get 100 to
    // 5099 bytes. The large ones thus sit at even indexes, which the prune test builds on.
    const std::size_t size = i % 8 == 0 ? 1500000 + i : 100 + (rng() % 5000);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    all.push_back(bytes);
  }
  return all;
}

TEST(SealedStore, ObjectsPutFromManyThreadsAreWrittenOnceAndReadBack) {
  CliSandbox box;
  const std::vector<std::string> all = contents();
  std::map<std::string, std::string> named;
  {
    auto store = openSealed(box.at("dest"));
    // Atomic because all six threads add to it; it is read only after they are joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Every thread puts every object: each is written once.
    for (int t = 0; t < 6; ++t) {
      // The lambda captures by reference, which holds because the threads are joined before the
      // store, the contents and the counter leave scope.
      threads.emplace_back([&] {
        for (const std::string& bytes : all) {
          bool written = false;
          const std::string name = store->nameOf(bytes.data(), bytes.size());
          if (store->put(name, bytes.data(), bytes.size(), written) != 0) ++failures;
        }
      });
    }
    // A thread still joinable when the vector is destroyed would end the process, so the join
    // comes before any check.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store->commit(), 0u);
    // Six threads put forty contents each, 240 puts in all, and the count must still be 40. A
    // repeated content in the list would make this fail, since it would be written once but
    // counted twice in all.size().
    EXPECT_EQ(store->objectsWritten(), static_cast<std::int64_t>(all.size()));
    // The names are asked of the store, not computed with objectNameOf, because a store may name
    // its objects with a key. The map is filled after the join, so it needs no lock.
    for (const std::string& bytes : all) named[store->nameOf(bytes.data(), bytes.size())] = bytes;
  }
  auto reopened = openSealed(box.at("dest"));
  for (const auto& [name, bytes] : named) {
    std::string data;
    EXPECT_EQ(reopened->read(name, data), 0u) << name;
    // Compared inside EXPECT_TRUE so that a failure does not print up to 1.5 MB of random bytes.
    EXPECT_TRUE(data == bytes) << name;
  }
  const auto stored = storeObjects(box.at("dest"));
  EXPECT_EQ(stored.size(), named.size());
  for (const auto& [name, object] : stored) {
    // The limit itself is exclusive: an object of exactly kPackedObjectLimit bytes lies in a file
    // of its own.
    EXPECT_EQ(object.packed(), object.plainSize < kPackedObjectLimit) << name;
  }
}

TEST(SealedStore, DamageIsFoundAndPruneKeepsWhatIsNamed) {
  CliSandbox box;
  const std::string root = box.at("dest");
  const std::vector<std::string> all = contents();
  std::unordered_set<std::string> keep;
  {
    auto store = openSealed(root);
    for (std::size_t i = 0; i < all.size(); ++i) {
      bool written = false;
      const std::string name = store->nameOf(all[i].data(), all[i].size());
      ASSERT_EQ(store->put(name, all[i].data(), all[i].size(), written), 0u);
      // Even indexes are kept: the five large contents and fifteen small ones. All twenty dropped
      // contents are small, so prune has to take them out of a pack that also holds kept objects.
      if (i % 2 == 0) keep.insert(name);
    }
    ASSERT_EQ(store->commit(), 0u);
  }
  auto store = openSealed(root);
  // Pruning needs the store to itself. The store that wrote the objects was destroyed at the end
  // of the block above, so nothing else holds it here.
  ASSERT_TRUE(store->lock(StoreUse::kAlone));
  const StorePruneCounts counts = store->prune(keep, false);
  EXPECT_EQ(counts.failed, 0);
  EXPECT_EQ(counts.kept, static_cast<std::int64_t>(keep.size()));
  EXPECT_EQ(counts.removed, static_cast<std::int64_t>(all.size() - keep.size()));
  // The small contents come to less than 180 KB and share one pack, which loses twenty objects and
  // keeps fifteen, so exactly one pack is rewritten.
  EXPECT_EQ(counts.rewrittenPacks, 1);
  std::vector<std::string> damaged;
  const auto stored = storeObjects(root, &damaged);
  EXPECT_TRUE(damaged.empty());
  for (const auto& name : keep) EXPECT_EQ(stored.count(name), 1u) << name;
  // Together with the lookup of each kept name, the equal size shows that nothing else is left.
  EXPECT_EQ(stored.size(), keep.size());

  // A flipped byte in a frame is damage, not other content.
  const auto& [name, object] = *stored.begin();
  std::string bytes = readFile(object.path);
  // A loose object has offset -1, which the max turns into 0, the start of its file. With a frame
  // of 1000 bytes the flipped byte is 500 in a loose file, and 800 in a pack where the frame
  // starts at 300.
  bytes[static_cast<std::size_t>(std::max<std::int64_t>(object.offset, 0) + object.size / 2)] ^= 1;
  writeFile(object.path, bytes);
  auto reopened = openSealed(root);
  std::string data;
  EXPECT_EQ(reopened->read(name, data), static_cast<unsigned int>(kCodeChecksum));
}

// The index keeps only the start of each name, and a pack may be damaged
// unnoticed: a put takes a packed copy only once its frame opens as that
// object; otherwise it writes a sound copy loose, which reads find.
TEST(SealedStore, APutTakesAPackedCopyOnlyWhenItHoldsTheObject) {
  CliSandbox box;
  const std::string root = box.at("dest");
  std::map<std::string, std::string> small;
  {
    auto store = openSealed(root);
    for (const std::string& bytes : contents()) {
      // Large contents are left out so that each object in this test goes into a pack.
      if (static_cast<std::int64_t>(bytes.size()) >= kPackedObjectLimit) continue;
      const std::string name = store->nameOf(bytes.data(), bytes.size());
      bool written = false;
      ASSERT_EQ(store->put(name, bytes.data(), bytes.size(), written), 0u);
      small[name] = bytes;
    }
    ASSERT_EQ(store->commit(), 0u);
  }
  const auto stored = storeObjects(root);
  const auto damaged = std::find_if(stored.begin(), stored.end(),
                                    [](const auto& entry) { return entry.second.packed(); });
  // Stops the test before the iterator is dereferenced, should no packed object be found.
  ASSERT_NE(damaged, stored.end());
  const std::string name = damaged->first;
  std::string pack = readFile(damaged->second.path);
  // The entry is known to be packed, so its offset needs no clamping here. The flip keeps the
  // length of the pack, so the other frames stay where the index says they are.
  pack[static_cast<std::size_t>(damaged->second.offset + damaged->second.size / 2)] ^= 1;
  writeFile(damaged->second.path, pack);

  auto store = openSealed(root);
  for (const auto& [each, bytes] : small) {
    // Starts as true, so that the expected false must come from put itself.
    bool written = true;
    ASSERT_EQ(store->put(each, bytes.data(), bytes.size(), written), 0u) << each;
    // Only the object with the flipped byte may be written again; the others are taken from the
    // pack.
    EXPECT_EQ(written, each == name) << each;
  }
  ASSERT_EQ(store->commit(), 0u);
  auto reopened = openSealed(root);
  for (const auto& [each, bytes] : small) {
    std::string data;
    // The damaged frame is still in its pack, so for that object the read has to get past it to
    // the loose copy.
    EXPECT_EQ(reopened->read(each, data), 0u) << each;
    EXPECT_TRUE(data == bytes) << each;
  }
}

TEST(SealedStore, VersionRecordsRoundTripAndGo) {
  CliSandbox box;
  auto store = openSealed(box.at("dest"));
  format::VersionRecord record;
  record.taskName = "docs";
  // Made once, so the three records belong to one task and differ only in version and file count.
  record.taskId = format::newTaskId();
  record.sourcePath = "/home/someone/docs";
  record.host = "host";
  std::vector<format::VersionRecord> expected;
  for (std::uint64_t version = 1; version <= 3; ++version) {
    record.version = version;
    record.files = version * 10;
    std::string error;
    ASSERT_TRUE(store->writeRecord(record, error)) << error;
    expected.push_back(record);
  }
  std::vector<format::VersionRecord> records;
  std::string error;
  ASSERT_TRUE(store->readRecords(records, error)) << error;
  // The test relies on no order from readRecords; sorting by version matches the order in which
  // expected was filled.
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.version < b.version; });
  EXPECT_EQ(records, expected);
  ASSERT_TRUE(store->removeRecord(record.taskId, 2, error)) << error;
  ASSERT_TRUE(store->readRecords(records, error)) << error;
  // The vector still held three records before this call, so a size of 2 also shows that
  // readRecords replaces its content and does not append to it.
  EXPECT_EQ(records.size(), 2u);
  // A record moved under another version's name does not open.
  std::rename(box.at("dest/" + format::versionRecordPath(record.taskId, 3)).c_str(),
              box.at("dest/" + format::versionRecordPath(record.taskId, 2)).c_str());
  // Version 2 was removed above, so its name was free for the file of version 3. One record that
  // does not open fails the whole call, although version 1 is untouched.
  EXPECT_FALSE(store->readRecords(records, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

}  // namespace
}  // namespace zelkdb::cli::testing
