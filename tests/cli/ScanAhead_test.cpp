// The listings read ahead of a scan: they come in the scan's own order
// (depth first, names sorted), each entry with the rule that leaves it out,
// the thread going only where the scan goes, however many folders it holds
// at a time; a scan that asks for another folder than the next one (or for
// one that cannot be listed) still gets that folder's listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliProcessSupport.h"
#include "ScanAhead.h"

namespace zelkdb::cli {
namespace {

using testing::CliSandbox;
using testing::writeFile;

const std::string kLeftOut = "left out";

std::string childOf(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

// Folders named "skip" are left out by rule, folders named "deep" are not
// gone into: neither thread may list what lies below them.
ScanAhead makeAhead(const std::string& root) {
  return ScanAhead(
      root,
      [](const std::string&, const std::string&, const sys::FolderEntry& entry) {
        return entry.name == "skip" ? &kLeftOut : nullptr;
      },
      [](const std::string& childRelative) {
        return std::filesystem::path(childRelative).filename() != "deep";
      });
}

// The scan's walk: each listing asked for in turn, the subfolders that no
// rule leaves out and that it goes into walked after the folder's items.
void walk(ScanAhead& ahead, const std::string& relative, std::vector<std::string>& order) {
  const FolderListing listing = ahead.next(relative);
  ASSERT_EQ(listing.code, 0u) << relative;
  ASSERT_EQ(listing.relative, relative);
  ASSERT_EQ(listing.rules.size(), listing.entries.size());
  order.push_back(relative);
  std::vector<std::string> subfolders;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const sys::FolderEntry& entry = listing.entries[i];
    if (i > 0) {
      EXPECT_LT(listing.entries[i - 1].name, entry.name) << relative;
    }
    EXPECT_EQ(listing.rules[i] != nullptr, entry.name == "skip") << relative << "/" << entry.name;
    if (listing.rules[i] == nullptr && entry.status.kind == sys::Kind::kFolder &&
        entry.name != "deep") {
      subfolders.push_back(childOf(relative, entry.name));
    }
  }
  for (const std::string& child : subfolders) walk(ahead, child, order);
}

TEST(ScanAhead, ListingsComeInTheScansOrderWithTheirRules) {
  CliSandbox box;
  const std::string root = box.at("src");
  std::vector<std::string> expected = {""};
  // More folders than the thread holds at once, so that it waits for the
  // scan again and again.
  for (int i = 0; i < 150; ++i) {
    const std::string top = "t" + std::to_string(1000 + i);
    writeFile(root + "/" + top + "/f", "x");
    writeFile(root + "/" + top + "/skip/below/f", "x");
    writeFile(root + "/" + top + "/deep/below/f", "x");
  }
  writeFile(root + "/a/b/c/f", "x");
  writeFile(root + "/a/a2/f", "x");
  writeFile(root + "/skip/f", "x");
  for (const char* folder : {"a", "a/a2", "a/b", "a/b/c"}) expected.push_back(folder);
  for (int i = 0; i < 150; ++i) expected.push_back("t" + std::to_string(1000 + i));

  ScanAhead ahead = makeAhead(root);
  std::vector<std::string> order;
  walk(ahead, "", order);
  EXPECT_EQ(order, expected);
}

TEST(ScanAhead, AFolderAskedOutOfOrderIsStillListed) {
  CliSandbox box;
  const std::string root = box.at("src");
  writeFile(root + "/a/f1", "x");
  writeFile(root + "/b/f2", "x");
  writeFile(root + "/b/deep/f3", "x");
  ScanAhead ahead = makeAhead(root);
  EXPECT_EQ(ahead.next("").entries.size(), 2u);
  // The scan goes into b first (its tree changed, say): b is listed all the
  // same, and so is what it asks for after that.
  const FolderListing b = ahead.next("b");
  EXPECT_EQ(b.code, 0u);
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[0].name, "deep");
  EXPECT_EQ(b.entries[1].name, "f2");
  EXPECT_EQ(ahead.next("b/deep").entries.size(), 1u);
  EXPECT_EQ(ahead.next("a").entries.size(), 1u);
  const FolderListing gone = ahead.next("gone");
  EXPECT_NE(gone.code, 0u);
  EXPECT_TRUE(gone.entries.empty());
}

}  // namespace
}  // namespace zelkdb::cli
