// Links and the read-only attribute through the tool's system seam, on
// Linux and Windows alike and against real files: what a scan reads of
// them, and what a restore of catalog items makes of them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CliProcessSupport.h"
#include "ItemRestore.h"
#include "LocalStore.h"
#include "SystemCalls.h"

namespace zelkdb::cli::testing {
namespace {

const sys::FolderEntry* entryNamed(const std::vector<sys::FolderEntry>& entries,
                                   const std::string& name) {
  for (const auto& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

TEST(ItemLinks, ReadOnlyIsTheOwnerWriteBitAndDoesNotStopReplacingOrRemoving) {
  CliSandbox box;
  const std::string file = box.at("file.txt");
  writeFile(file, "old");
  // What the bits read back as: all of them on Linux, the read-only
  // attribute alone on Windows.
  static const struct {
    std::uint32_t set;
    std::uint32_t posix;
    std::uint32_t windows;
  } kCases[] = {
      {0444, 0444, 0444}, {0400, 0400, 0444}, {0644, 0644, 0666}, {0200, 0200, 0666},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(sys::setPermissions(file, c.set), 0u) << c.set;
    const std::uint32_t expected = keepsEveryModeBit() ? c.posix : c.windows;
    sys::FileStatus status;
    ASSERT_EQ(sys::statusOf(file, false, status), 0u);
    EXPECT_EQ(status.mode, expected) << std::oct << c.set;
    sys::ItemFacts facts;
    ASSERT_EQ(sys::itemFactsOf(file, facts), 0u);
    EXPECT_EQ(facts.mode, expected) << std::oct << c.set;
    EXPECT_EQ(modeOf(file), expected) << std::oct << c.set;
  }

  // A restore renames its copy over a read-only file, and removes one.
  ASSERT_EQ(sys::setPermissions(file, 0444), 0u);
  writeFile(box.at("new.txt"), "new");
  ASSERT_EQ(sys::renameReplace(box.at("new.txt"), file), 0u);
  EXPECT_EQ(readFile(file), "new");
  ASSERT_EQ(sys::setPermissions(file, 0444), 0u);
  EXPECT_EQ(sys::removeFile(file), 0u);
  EXPECT_FALSE(factsOf(file).exists);
}

TEST(ItemLinks, HardLinksShareOneIdentityAndCount) {
  CliSandbox box;
  writeFile(box.at("first"), "bytes");
  ASSERT_EQ(sys::setPermissions(box.at("first"), 0444), 0u);
  // A read-only file takes further names too.
  ASSERT_EQ(sys::makeHardLink(box.at("first"), box.at("second")), 0u);
  ASSERT_EQ(sys::makeHardLink(box.at("second"), box.at("third")), 0u);
  sys::ItemFacts first;
  ASSERT_EQ(sys::itemFactsOf(box.at("first"), first), 0u);
  EXPECT_EQ(first.linkCount, 3u);
  EXPECT_EQ(first.mode & 0222, 0u) << "still read-only";
  for (const char* name : {"second", "third"}) {
    sys::ItemFacts other;
    ASSERT_EQ(sys::itemFactsOf(box.at(name), other), 0u) << name;
    EXPECT_EQ(other.kind, sys::ItemKind::kRegular) << name;
    EXPECT_EQ(other.linkCount, 3u) << name;
    EXPECT_EQ(other.inode, first.inode) << name;
    EXPECT_EQ(other.device, first.device) << name;
  }
  ASSERT_EQ(sys::removeFile(box.at("third")), 0u);
  ASSERT_EQ(sys::itemFactsOf(box.at("first"), first), 0u);
  EXPECT_EQ(first.linkCount, 2u);
  EXPECT_EQ(sys::makeHardLink(box.at("first"), box.at("second")), static_cast<unsigned>(EEXIST));
}

struct LinkCase {
  const char* name;
  const char* target;
  bool folder;  // the target is a folder
};

const LinkCase kLinkCases[] = {
    {"to-file", "folder/file.txt", false},
    {"to-folder", "folder", true},
    {"dangling", "no/such/thing", false},
};

// The sandbox's folder with a file, the targets of kLinkCases.
void makeTargets(const CliSandbox& box) { writeFile(box.at("folder/file.txt"), "content"); }

// A link at path holding target is read as the link itself, never as what
// it points to, by every call a scan makes; removing it leaves its target.
void expectLinkItself(const CliSandbox& box, const std::string& name, const std::string& target) {
  const std::string path = box.at(name);
  ASSERT_EQ(linkTargetOf(path), std::optional<std::string>(target)) << name;
  std::string read;
  ASSERT_EQ(sys::readLinkTarget(path, read), 0u) << name;
  EXPECT_EQ(read, target);
  sys::FileStatus status;
  ASSERT_EQ(sys::statusOf(path, false, status), 0u) << name;
  EXPECT_EQ(status.kind, sys::Kind::kLink) << name;
  sys::ItemFacts facts;
  ASSERT_EQ(sys::itemFactsOf(path, facts), 0u) << name;
  EXPECT_EQ(facts.kind, sys::ItemKind::kSymlink) << name;
  std::vector<sys::FolderEntry> entries;
  ASSERT_EQ(sys::listFolder(box.path(), entries), 0u);
  const sys::FolderEntry* entry = entryNamed(entries, name);
  ASSERT_NE(entry, nullptr) << name;
  EXPECT_EQ(entry->status.kind, sys::Kind::kLink) << name;
  ASSERT_EQ(sys::removeFile(path), 0u) << name;
  EXPECT_FALSE(linkTargetOf(path).has_value()) << name;
  EXPECT_EQ(readFile(box.at("folder/file.txt")), "content") << name;
}

TEST(ItemLinks, ASymbolicLinkIsMadeAndReadAsItselfOrRefusedWithACode) {
  CliSandbox box;
  makeTargets(box);
  for (const LinkCase& c : kLinkCases) {
    const unsigned int code = sys::makeSymlink(c.target, box.at(c.name));
    if (code == 0) {
      expectLinkItself(box, c.name, c.target);
      continue;
    }
    // Refused (Windows without the privilege, or a system that answers
    // success and makes none): nothing is left at the path; never on Linux.
    EXPECT_TRUE(symbolicLinksMayBeRefused()) << c.name << ": " << sys::errorText(code);
    EXPECT_FALSE(linkTargetOf(box.at(c.name)).has_value()) << c.name;
  }
  // A junction (Windows, where the file system allows it) reads as a link
  // to its absolute folder.
  if (makeJunction(box.at("folder"), box.at("junction"))) {
    expectLinkItself(box, "junction", box.at("folder"));
  }
}

TEST(ItemLinks, ARestoreMakesLinkItemsOrReportsEachByItsPath) {
  CliSandbox box;
  makeTargets(box);
  LocalStore store(box.at("store"));  // links have no content to read
  const std::string target = box.path();
  // Twice: the second restore replaces the links the first one made.
  for (int round = 0; round < 2; ++round) {
    CatalogItemRestore restore(store, target, true);
    for (const LinkCase& c : kLinkCases) {
      format::CatalogItem item;
      item.path = std::string("links/") + c.name;
      item.type = format::ItemType::kSymlink;
      item.linkTarget = std::string("../") + c.target;
      item.size = item.linkTarget.size();
      item.mtimeNs = 1'600'000'000'000'000'000;
      restore.add(item);
    }
    ::testing::internal::CaptureStderr();
    restore.finish();
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(restore.failed() + restore.others(), 3) << messages;
    if (restore.failed() != 0) {
      EXPECT_TRUE(symbolicLinksMayBeRefused()) << messages;
    }
    for (const LinkCase& c : kLinkCases) {
      const std::string relative = std::string("links/") + c.name;
      const std::optional<std::string> made = linkTargetOf(box.at(relative));
      if (made) {
        EXPECT_EQ(*made, std::string("../") + c.target) << round << relative;
      } else {
        EXPECT_NE(messages.find("zelkdb: " + relative + ": cannot be made"), std::string::npos)
            << round << relative << ": " << messages;
      }
    }
  }
  EXPECT_EQ(readFile(box.at("folder/file.txt")), "content");
}

}  // namespace
}  // namespace zelkdb::cli::testing
