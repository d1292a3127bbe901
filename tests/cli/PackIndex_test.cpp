// The compact index of packed objects: names round-trip through their
// 32-byte keys, every object of many packs is found where it lies after the
// runs merged, an object in two packs is found in the first (its copies
// around the search's steps too), a name is
// found by its first 12 bytes, and an index holding what no pack writes is
// refused whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "PackIndex.h"

namespace zelkdb::cli::testing {
namespace {

std::string randomName(std::mt19937& rng) {
  ObjectKey key;
  for (auto& byte : key) byte = static_cast<std::uint8_t>(rng() & 0xFF);
  return objectNameOfKey(key);
}

TEST(PackIndex, NamesRoundTripAndOnlyObjectNamesMakeKeys) {
  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    const std::string name = randomName(rng);
    ObjectKey key;
    ASSERT_TRUE(objectKeyOf(name, key)) << name;
    EXPECT_EQ(objectNameOfKey(key), name);
  }
  const std::string good(64, 'a');
  const struct {
    std::string name;
    const char* why;
  } refused[] = {
      {"", "empty"},
      {good.substr(1), "63 digits"},
      {good + "a", "65 digits"},
      {std::string(63, 'a') + "A", "upper case"},
      {std::string(63, 'a') + "g", "not hex"},
      {std::string(63, 'a') + '\0', "a zero byte"},
  };
  for (const auto& c : refused) {
    ObjectKey key;
    EXPECT_FALSE(objectKeyOf(c.name, key)) << c.why;
  }
}

// Packs of many sizes (so that runs of every size merge): each object is
// found at its own pack and offset.
TEST(PackIndex, EveryObjectOfManyPacksIsFoundWhereItLies) {
  std::mt19937 rng(11);
  PackIndex index;
  std::vector<std::vector<format::PackEntry>> packs;
  for (int p = 0; p < 200; ++p) {
    std::vector<format::PackEntry> entries;
    const int count = p % 17 == 0 ? 0 : 1 + static_cast<int>(rng() % 300);
    std::uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t length = 40 + rng() % 600;
      entries.push_back({randomName(rng), offset, length, length - 30});
      offset += length;
    }
    ASSERT_TRUE(index.addPack("pack" + std::to_string(p), entries));
    packs.push_back(entries);
  }
  ASSERT_EQ(index.packCount(), packs.size());
  std::size_t total = 0;
  for (std::size_t p = 0; p < packs.size(); ++p) {
    EXPECT_EQ(index.packPath(static_cast<std::uint32_t>(p)), "pack" + std::to_string(p));
    for (const auto& entry : packs[p]) {
      const PackIndex::Entry* found = index.find(entry.name);
      ASSERT_NE(found, nullptr) << entry.name;
      EXPECT_EQ(found->pack, p);
      EXPECT_EQ(found->offset, entry.offset);
      EXPECT_EQ(found->length, entry.length);
      ++total;
    }
  }
  EXPECT_EQ(index.objectCount(), total);
  EXPECT_EQ(index.find(randomName(rng)), nullptr);
  EXPECT_EQ(index.find("not a name"), nullptr);
  index.clear();
  EXPECT_EQ(index.packCount(), 0u);
  EXPECT_FALSE(index.contains(packs[1].front().name));
}

// A prune cut short leaves an object in an old pack and in its new one;
// a pack may even name an object twice. The first place is found, however
// the runs merged, and every copy stays in the index.
TEST(PackIndex, AnObjectInTwoPlacesIsFoundAtTheFirst) {
  std::mt19937 rng(17);
  const std::string twice = randomName(rng);
  PackIndex index;
  ASSERT_TRUE(index.addPack("old", {{randomName(rng), 0, 50, 20}, {twice, 50, 60, 30},
                                    {twice, 110, 70, 40}}));
  for (int p = 0; p < 40; ++p) {
    std::vector<format::PackEntry> entries;
    for (int i = 0; i < 1 + p; ++i) entries.push_back({randomName(rng), 0, 10, 1});
    if (p % 9 == 4) entries.push_back({twice, 500, 80, 50});
    ASSERT_TRUE(index.addPack("new" + std::to_string(p), entries));
  }
  const PackIndex::Entry* found = index.find(twice);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->pack, 0u);
  EXPECT_EQ(found->offset, 50u);
  EXPECT_EQ(index.objectCount(), 3u + 40u * 41u / 2u + 4u);
}

// Copies of one name that lie on both sides of a place where the search
// narrows its range (every 64th entry of a run) are found at the first.
TEST(PackIndex, CopiesAcrossTheSearchsStepsAreFoundAtTheFirst) {
  std::mt19937 rng(23);
  const std::string copied = "8" + randomName(rng).substr(1);
  for (int lesser : {0, 1, 60, 63, 64, 65, 127, 200}) {
    std::vector<format::PackEntry> entries;
    for (int i = 0; i < lesser; ++i) {
      entries.push_back({"0" + randomName(rng).substr(1), 0, 10, 1});
    }
    for (std::uint64_t copy = 0; copy < 10; ++copy) entries.push_back({copied, 100 + copy, 10, 1});
    for (int i = 0; i < 70; ++i) entries.push_back({"f" + randomName(rng).substr(1), 0, 10, 1});
    PackIndex index;
    ASSERT_TRUE(index.addPack("pack", entries));
    const PackIndex::Entry* found = index.find(copied);
    ASSERT_NE(found, nullptr) << lesser;
    EXPECT_EQ(found->offset, 100u) << lesser;
    for (const auto& entry : entries) EXPECT_TRUE(index.contains(entry.name)) << lesser;
    EXPECT_FALSE(index.contains("9" + copied.substr(1))) << lesser;
  }
}

// The index keeps 12 bytes of each name: a name that differs only after
// them finds the entry (the store's checked read tells the two apart), one
// that differs within them does not.
TEST(PackIndex, ANameIsFoundByItsFirstTwelveBytes) {
  const std::string name = std::string(24, '1') + std::string(40, '2');
  PackIndex index;
  ASSERT_TRUE(index.addPack("pack", {{name, 0, 10, 5}}));
  const struct {
    std::string probe;
    bool found;
  } cases[] = {
      {name, true},
      {std::string(24, '1') + std::string(40, '3'), true},
      {std::string(23, '1') + "0" + std::string(40, '2'), false},
      {"0" + name.substr(1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(index.contains(c.probe), c.found) << c.probe;
}

TEST(PackIndex, APackIndexHoldingWhatNoPackWritesIsRefusedWhole) {
  std::mt19937 rng(23);
  const std::string name = randomName(rng);
  const std::uint64_t past32 = std::uint64_t{1} << 32;
  const struct {
    format::PackEntry bad;
    const char* why;
  } cases[] = {
      {{"zz", 0, 10, 10}, "a name that is no object name"},
      {{randomName(rng), 0, past32, 10}, "a frame past 4 GiB"},
      {{randomName(rng), past32, 10, 10}, "an offset past 4 GiB"},
  };
  for (const auto& c : cases) {
    PackIndex index;
    EXPECT_FALSE(index.addPack("bad", {{name, 0, 10, 10}, c.bad})) << c.why;
    EXPECT_EQ(index.packCount(), 0u) << c.why;
    EXPECT_FALSE(index.contains(name)) << c.why;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
