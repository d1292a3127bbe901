// The object store on its own: objects named by their digest and written
// once, damaged bytes found on read, a write that fails as on a full volume
// (through the store's write budget) leaving no object under a final name,
// and the stores that open refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "CliContext.h"
#include "CliProcessSupport.h"
#include "ObjectDigest.h"
#include "Store.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

TEST(Store, ObjectsAreWrittenOnceAndCheckedOnRead) {
  CliSandbox box;
  Store store(box.at("store"));
  std::string error;
  ASSERT_EQ(store.open(true, "/db/", error), Store::OpenResult::kOk) << error;
  // The BLAKE2b-256 of "abc" names the object.
  const std::string abc = "abc";
  EXPECT_EQ(objectNameOf(abc.data(), abc.size()),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");

  const std::string name = objectNameOf(abc.data(), abc.size());
  bool written = false;
  ASSERT_EQ(store.put(name, abc.data(), abc.size(), written), 0u);
  EXPECT_TRUE(written);
  EXPECT_FALSE(fs::exists(pathOf(store.objectPath(name)))) << "visible only after commit";
  ASSERT_EQ(store.commit(), 0u);
  ASSERT_TRUE(fs::exists(pathOf(store.objectPath(name))));
  EXPECT_EQ(store.objectPath(name).substr(store.root().size()),
            "/objects/bd/" + name.substr(2));
  ASSERT_EQ(store.put(name, abc.data(), abc.size(), written), 0u);
  EXPECT_FALSE(written) << "content in the store is not written again";
  {
    Store other(box.at("store"));
    ASSERT_EQ(other.open(false, "/db/", error), Store::OpenResult::kOk) << error;
    ASSERT_EQ(other.put(name, abc.data(), abc.size(), written), 0u);
    EXPECT_FALSE(written) << "nor by another run";
  }

  std::string data;
  EXPECT_EQ(store.read(name, data), 0u);
  EXPECT_EQ(data, abc);
  writeFile(store.objectPath(name), "abd");
  EXPECT_EQ(store.read(name, data), static_cast<unsigned int>(kCodeChecksum));
  fs::remove(pathOf(store.objectPath(name)));
  EXPECT_TRUE(Store::isMissing(store.read(name, data)));
}

TEST(Store, AFullVolumeLeavesNoPartialObject) {
  CliSandbox box;
  std::mt19937 rng(11);
  // Room for two objects of 1000 bytes and part of a third.
  Store store(box.at("store"), 2500);
  std::string error;
  ASSERT_EQ(store.open(true, "/db/", error), Store::OpenResult::kOk) << error;
  unsigned int failure = 0;
  std::vector<std::string> names;
  for (int i = 0; i < 4 && failure == 0; ++i) {
    const std::string bytes = bytesOf(rng, 1000);
    const std::string name = objectNameOf(bytes.data(), bytes.size());
    bool written = false;
    failure = store.put(name, bytes.data(), bytes.size(), written);
    if (failure == 0) names.push_back(name);
  }
  EXPECT_EQ(failure, static_cast<unsigned int>(ENOSPC));
  ASSERT_EQ(store.commit(), 0u);
  std::vector<std::string> damaged;
  const auto objects = storeObjects(store.root(), &damaged);
  EXPECT_TRUE(damaged.empty());
  EXPECT_EQ(objects.size(), names.size());
  EXPECT_TRUE(regularFilesBelow(store.tempFolder()).empty()) << "the partial write is removed";
}

TEST(Store, OpenRefusesWhatIsNotItsStore) {
  CliSandbox box;
  writeFile(box.at("user-data/photo.jpg"), "not a store");
  writeFile(box.at("newer/zelkdb-store.txt"), "zelkdb backup store\nformat-version: 9\n");
  {
    Store owned(box.at("owned"));
    std::string error;
    ASSERT_EQ(owned.open(true, "/first/db/", error), Store::OpenResult::kOk) << error;
  }
  static const struct {
    const char* folder;
    bool create;
    const char* owner;
    Store::OpenResult result;
  } kCases[] = {
      {"user-data", true, "", Store::OpenResult::kNotAStore},
      {"missing", false, "", Store::OpenResult::kNotAStore},
      {"newer", true, "", Store::OpenResult::kOtherVersion},
      {"owned", true, "/second/db/", Store::OpenResult::kOtherOwner},
      {"owned", false, "", Store::OpenResult::kOk},  // readers name no owner
      {"owned", false, "/first/db/", Store::OpenResult::kOk},
  };
  for (const auto& c : kCases) {
    Store store(box.at(c.folder));
    std::string error;
    EXPECT_EQ(store.open(c.create, c.owner, error), c.result) << c.folder << " " << c.owner;
    EXPECT_EQ(c.result == Store::OpenResult::kOk, error.empty()) << c.folder << ": " << error;
  }
  EXPECT_EQ(regularFilesBelow(box.at("user-data")), std::vector<std::string>{"photo.jpg"});
  EXPECT_FALSE(fs::exists(pathOf(box.at("missing"))));
}

}  // namespace
}  // namespace zelkdb::cli::testing
