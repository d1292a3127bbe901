// The system-neutral handling of item facts: which later names of a file
// link to its first, the stable names of item kinds, which extended
// attributes a run keeps, and the owner a restore chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HardLinks.h"
#include "ItemFacts.h"

namespace zelkdb::cli {
namespace {

TEST(HardLinkGroups, LaterNamesLinkToTheFirstNameOfTheirFile) {
  static const struct {
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t linkCount;
    const char* path;
    const char* linksTo;  // "" when the item is stored as itself
  } kScan[] = {
      {1, 10, 1, "alone", ""},
      {1, 20, 3, "a/first", ""},
      {1, 30, 2, "b/other", ""},
      {1, 20, 3, "a/second", "a/first"},
      // The same inode on another volume is another file.
      {2, 20, 2, "mnt/first", ""},
      {1, 30, 2, "c/other-link", "b/other"},
      {1, 20, 3, "z/third", "a/first"},
      {2, 20, 2, "mnt/second", "mnt/first"},
      // One name whose count says there are more: its others are outside
      // the scanned tree.
      {1, 40, 2, "outside-kept", ""},
  };
  HardLinkGroups groups;
  for (const auto& item : kScan) {
    const HardLinkGroups::Role role =
        groups.add(item.device, item.inode, item.linkCount, item.path);
    EXPECT_EQ(role.linksToEarlier, item.linksTo[0] != '\0') << item.path;
    EXPECT_EQ(role.firstPath, item.linksTo) << item.path;
  }
  // Every complete group is forgotten; the one with names outside stays.
  EXPECT_EQ(groups.openGroups(), 1u);
}

TEST(HardLinkGroups, AGroupEndedEarlyStartsAgainWithItsNextName) {
  // A name added during the scan: the count read with the first name was 2.
  HardLinkGroups groups;
  EXPECT_FALSE(groups.add(1, 5, 2, "a").linksToEarlier);
  EXPECT_EQ(groups.add(1, 5, 3, "b").firstPath, "a");
  EXPECT_EQ(groups.openGroups(), 0u);
  const HardLinkGroups::Role late = groups.add(1, 5, 3, "c");
  EXPECT_FALSE(late.linksToEarlier);
  EXPECT_EQ(groups.add(1, 5, 3, "d").firstPath, "c");
}

TEST(ItemFacts, KindNamesReadBack) {
  static const sys::ItemKind kKinds[] = {
      sys::ItemKind::kMissing, sys::ItemKind::kRegular,    sys::ItemKind::kFolder,
      sys::ItemKind::kSymlink, sys::ItemKind::kFifo,       sys::ItemKind::kSocket,
      sys::ItemKind::kCharDevice, sys::ItemKind::kBlockDevice,
  };
  std::vector<std::string> seen;
  for (sys::ItemKind kind : kKinds) {
    const std::string name = itemKindName(kind);
    sys::ItemKind back = sys::ItemKind::kMissing;
    ASSERT_TRUE(itemKindOfName(name, back)) << name;
    EXPECT_EQ(back, kind) << name;
    for (const std::string& other : seen) EXPECT_NE(other, name);
    seen.push_back(name);
  }
  EXPECT_EQ(std::string(itemKindName(sys::ItemKind::kRegular)), "file");
  sys::ItemKind unchanged = sys::ItemKind::kFifo;
  EXPECT_FALSE(itemKindOfName("File", unchanged));
  EXPECT_FALSE(itemKindOfName("", unchanged));
  EXPECT_EQ(unchanged, sys::ItemKind::kFifo);
}

TEST(ItemFacts, UserAttributesAreKeptAlwaysOthersOnlyWhenPrivileged) {
  static const struct {
    const char* name;
    bool unprivileged;
    bool privileged;
  } kCases[] = {
      {"user.comment", true, true},
      {"user.", false, true},
      {"user", false, true},
      {"users.x", false, true},
      {"trusted.overlay", false, true},
      {"security.selinux", false, true},
      {"system.posix_acl_access", false, true},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(attributeKept(c.name, false), c.unprivileged) << c.name;
    EXPECT_EQ(attributeKept(c.name, true), c.privileged) << c.name;
  }
}

TEST(ItemFacts, OwnersWhoseNamesAreUnknownHereKeepTheirNumbers) {
  sys::ItemFacts stored;
  stored.uid = 1234;
  stored.gid = 5678;
  stored.userName = "zelkdb-test-no-such-user";
  stored.groupName = "zelkdb-test-no-such-group";
  for (bool numericOnly : {false, true}) {
    const OwnerIds ids = ownerToRestore(stored, numericOnly);
    EXPECT_EQ(ids.uid, 1234u) << numericOnly;
    EXPECT_EQ(ids.gid, 5678u) << numericOnly;
  }
  stored.userName.clear();
  stored.groupName.clear();
  EXPECT_EQ(ownerToRestore(stored, false).uid, 1234u);
}

}  // namespace
}  // namespace zelkdb::cli
