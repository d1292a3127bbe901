// The file names of a store of format 2: made and read back in one place,
// and nothing else read as one.
#include <gtest/gtest.h>

#include <string>

#include "format/StorePaths.h"

namespace zelkdb::cli::testing {
namespace {

// 64 lower-case hex digits; the distinct start "ab" shows which part becomes the folder.
const std::string kName = "ab" + std::string(62, 'c');

TEST(StorePaths, NamesRoundTrip) {
  // An object's file name leaves out the two digits of its folder, while a pack repeats the whole
  // name after the folder.
  EXPECT_EQ(format::objectPath(kName), "objects/ab/" + std::string(62, 'c'));
  EXPECT_EQ(format::packPath(kName), "packs/ab/" + kName + ".pack");
  std::string name;
  EXPECT_TRUE(format::parseObjectPath(format::objectPath(kName), name));
  EXPECT_EQ(name, kName);
  EXPECT_TRUE(format::parsePackPath(format::packPath(kName), name));
  EXPECT_EQ(name, kName);
}

TEST(StorePaths, OtherPathsAreNotNames) {
  const std::string rest(62, 'c');
  const char* kObjects[] = {"", "objects/", "objects/ab/", "objects/ab/ccc", "objects/ac/", "packs/ab/"};
  for (const char* path : kObjects) {
    // Starts filled, so that the empty name below shows that a refused parse clears it.
    std::string name = "x";
    EXPECT_FALSE(format::parseObjectPath(path, name)) << path;
    EXPECT_TRUE(name.empty());
  }
  // In turn: a folder that is not hex, one digit too many, upper case in the folder, a further
  // level, a missing slash, another top folder, and upper case in the last digit.
  const std::string kMoreObjects[] = {
      "objects/ag/" + rest, "objects/ab/" + rest + "c", "objects/AB/" + rest,
      "objects/ab/" + rest + "/x", "objects/ab" + rest, "object/ab/" + rest,
      "objects/ab/" + std::string(61, 'c') + "C"};
  for (const std::string& path : kMoreObjects) {
    std::string name;
    EXPECT_FALSE(format::parseObjectPath(path, name)) << path;
  }
  // The second entry is well formed except that folder "ac" disagrees with a name starting "ab".
  const std::string kPacks[] = {
      "packs/ab/" + kName,           "packs/ac/" + kName + ".pack", "packs/ab/" + kName + ".pac",
      "packs/ab/" + kName + "x.pack", "packs/ab" + kName + ".pack", "packs/ab/.pack",
      "tmp/ab/" + kName + ".pack",   format::objectPath(kName)};
  for (const std::string& path : kPacks) {
    std::string name;
    EXPECT_FALSE(format::parsePackPath(path, name)) << path;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
