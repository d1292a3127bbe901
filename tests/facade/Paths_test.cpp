// Full paths, look-ups by path and the source tree of a backup version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/BackupTreeFixture.h"
#include "support/LocalPath.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {
namespace {

using Files = std::vector<_tag_ZELK_FILE_INFO>;

// One look-up of a folder by full path and what it must give.
struct FolderLookup {
  const wchar_t* path;
  bool found;
  int folderId;
};

class PathsTest : public BackupTreeTest {
 protected:
  template <std::size_t N>
  void expectFolderLookups(const FolderLookup (&cases)[N]) {
    for (const FolderLookup& c : cases) {
      auto folder = std::make_unique<_tag_ZELK_FOLDER_INFO>();
      EXPECT_EQ(NS_ZELK_DB::getBakFolderByFullPath(kTreeUidW, kTreeVersion, c.path, *folder),
                c.found)
          << c.path;
      if (c.found) {
        EXPECT_EQ(folder->id, c.folderId) << c.path;
      }
    }
  }
};

// ---- full-path walks ----------------------------------------------------------

enum class Walk { kFileOrFolder, kFile, kFolder, kById };

bool runWalk(Walk walk, const std::string& key, std::string& fullPath, std::string& topName) {
  const wchar_t* uid = L"treeTask";
  switch (walk) {
    case Walk::kFileOrFolder:
      return NS_ZELK_DB::getFileOrFloderFullPath(uid, 1, key, fullPath, topName);
    case Walk::kFile:
      return NS_ZELK_DB::getFileFullPath(uid, 1, key, fullPath, topName);
    case Walk::kFolder:
      return NS_ZELK_DB::getFloderFullPath(uid, 1, key, fullPath, topName);
    case Walk::kById:
      return NS_ZELK_DB::getFileOrFloderFullPathById(uid, 1, std::stoi(key), fullPath, topName);
  }
  return false;
}

// The walk by tNode in the files table and the walk by id build local paths
// and join with the system's separator ("\\" on Windows); the other two keep
// "/". Expected paths are written with "/".
TEST_F(PathsTest, FullPathWalksJoinWithTheirSeparators) {
  struct Case {
    Walk walk;
    const char* key;
    const char* fullPath;
    const char* topName;
  };
  static const Case kCases[] = {
      {Walk::kFileOrFolder, "f-a", "Top/Docs/Bob's/a.txt", "keep"},
      {Walk::kFile, "f-a", "Top/Docs/Bob's/a.txt", "keep"},
      {Walk::kFolder, "t-bob", "Top/Docs/Bob's", "keep"},
      {Walk::kById, "10", "Top/Docs/Bob's/a.txt", "keep"},
      // A top folder whose parent is 0 goes to topName, not into the path.
      {Walk::kFile, "f-song", "Music/song.mp3", "Drive"},
      {Walk::kFileOrFolder, "f-song", "Music/song.mp3", "Drive"},
      {Walk::kById, "17", "Music/song.mp3", "Drive"},
      {Walk::kFolder, "t-music", "Music", "Drive"},
      // Nothing matches: the caller's path stays.
      {Walk::kFile, "nobody", "passed", "keep"},
      {Walk::kFolder, "nobody", "passed", "keep"},
  };
  for (const Case& c : kCases) {
    std::string fullPath = "passed";
    std::string topName = "keep";
    ASSERT_TRUE(runWalk(c.walk, c.key, fullPath, topName)) << c.key;
    const bool local = c.walk == Walk::kFile || c.walk == Walk::kById;
    EXPECT_EQ(fullPath, local ? localPath(c.fullPath) : std::string(c.fullPath)) << c.key;
    EXPECT_EQ(topName, c.topName) << c.key;
  }
}

TEST_F(PathsTest, WalksFailOnACycleOrAMissingParent) {
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {20, 21, "Loop1", "/l1", "t-l1"}));
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {21, 20, "Loop2", "/l2", "t-l2"}));
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {22, 22, "Self", "/self", "t-self"}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {30, 20, 0, "loop.txt", "f-loop", 2}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {31, 999, 0, "lost.txt", "f-lost", 2}));
  // Only 0 and -1 end a chain: a parent of -5 names a missing folder.
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {23, -5, "Odd", "/odd", "t-odd"}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {32, 23, 0, "odd.txt", "f-odd", 2}));
  struct Case {
    Walk walk;
    const char* key;
  };
  static const Case kCases[] = {
      {Walk::kFile, "f-loop"},  {Walk::kFileOrFolder, "f-loop"}, {Walk::kFolder, "t-l1"},
      {Walk::kById, "30"},      {Walk::kFolder, "t-self"},       {Walk::kFile, "f-lost"},
      {Walk::kById, "31"},      {Walk::kFile, "f-odd"},          {Walk::kById, "32"},
      {Walk::kFolder, "t-odd"},
  };
  for (const Case& c : kCases) {
    std::string fullPath = "passed";
    std::string topName;
    EXPECT_FALSE(runWalk(c.walk, c.key, fullPath, topName)) << c.key;
  }
  for (int id : {20, 22, 23}) {
    std::string path = "start";
    EXPECT_FALSE(NS_ZELK_DB::getFloderFullPathById(kTreeUidW, kTreeVersion, id, path)) << id;
    EXPECT_FALSE(NS_ZELK_DB::getFloderFullPathInDestById(kTreeUidW, kTreeVersion, id, path)) << id;
    EXPECT_EQ(path, "start") << id;
  }
}

TEST_F(PathsTest, WalkByIdStopsAtAFolderWithoutSourceDrive) {
  // Docs (2) without a source drive: the walk stops below it.
  ASSERT_TRUE(peekExecute(treeDbPath(), "update folder_1 set sDid=0 where id=2"));
  std::string fullPath;
  std::string topName;
  ASSERT_TRUE(NS_ZELK_DB::getFileOrFloderFullPathById(kTreeUidW, kTreeVersion, 10, fullPath,
                                                      topName));
  EXPECT_EQ(fullPath, localPath("Bob's/a.txt"));
}

TEST_F(PathsTest, FolderPathByIdRestartsBelowADriveRoot) {
  ASSERT_TRUE(peekExecute(treeDbPath(), "update folder_1 set sDid=-1 where id=1"));
  struct Case {
    int id;
    const char* start;
    const char* path;
    const char* inDest;
  };
  static const Case kCases[] = {
      {3, "", "Docs/Bob's", "Top/Docs/Bob's"},
      {5, "", "Other/Docs", "Other/Docs"},
      {1, "/base", "", "/base/Top"},
      {-1, "/base", "/base", "/base"},
      // A parent of 0 ends the chain as -1 does.
      {7, "", "Drive/Music", "Drive/Music"},
      {0, "/base", "/base", "/base"},
  };
  // Joined with joinPath: the system's separator.
  for (const Case& c : kCases) {
    std::string path = localPath(c.start);
    ASSERT_TRUE(NS_ZELK_DB::getFloderFullPathById(kTreeUidW, kTreeVersion, c.id, path)) << c.id;
    EXPECT_EQ(path, localPath(c.path)) << c.id;
    std::string inDest = localPath(c.start);
    ASSERT_TRUE(NS_ZELK_DB::getFloderFullPathInDestById(kTreeUidW, kTreeVersion, c.id, inDest))
        << c.id;
    EXPECT_EQ(inDest, localPath(c.inDest)) << c.id;
  }
}

// ---- look-ups by path -----------------------------------------------------------

TEST_F(PathsTest, FileByFullPathMatchesTheEndOfTheFolderChain) {
  struct Case {
    const wchar_t* path;
    bool found;
    int fileId;
    int folderId;  // the highest folder compared
  };
  static const Case kCases[] = {
      {L"Top/Docs/Bob's/a.txt", true, 10, 1},
      {L"/home/me/Top/Docs/Bob's/a.txt", true, 10, 1},  // extra leading parts
      {L"Docs/Bob's/a.txt", true, 10, 2},               // path used up first
      {L"Top/Docs/report.doc", true, 15, 1},
      {L"Other/Docs/report.doc", true, 16, 4},  // same names under another parent
      {L"Docs/report.doc", true, 15, 2},
      {L"a/Top/c.txt", true, 14, 1},  // the only folder is a top folder
      {L"/home/Drive/Music/song.mp3", true, 17, 6},  // a chain ending at parent 0
      {L"Else/Docs/report.doc", false, 0, 0},
      {L"Top/Docs/Bob's/none.txt", false, 0, 0},
  };
  for (const Case& c : kCases) {
    auto file = std::make_unique<_tag_ZELK_FILE_INFO>();
    auto folder = std::make_unique<_tag_ZELK_FOLDER_INFO>();
    EXPECT_EQ(NS_ZELK_DB::getBakFileByFullPath(kTreeUidW, kTreeVersion, c.path, *file, *folder),
              c.found)
        << c.path;
    if (!c.found) continue;
    EXPECT_EQ(file->id, c.fileId) << c.path;
    EXPECT_EQ(folder->id, c.folderId) << c.path;
  }
}

TEST_F(PathsTest, FolderByFullPathPrefersTheStrictMatch) {
  static const FolderLookup kCases[] = {
      {L"Top/Docs", true, 2},
      {L"Other/Docs", true, 5},  // not the lower-id Docs under Top
      {L"/src/Other/Docs", true, 5},
      {L"Top/Docs/Bob's", true, 3},
      {L"Top", true, 1},
      {L"/home/Drive/Music", true, 7},  // a chain ending at parent 0
      {L"Else/Docs", true, 2},  // nothing strict: the lenient rule takes the first
      {L"Top/Nothing", false, 0},
  };
  expectFolderLookups(kCases);
}

TEST_F(PathsTest, FolderByFullPathReadsFurtherPages) {
  ASSERT_TRUE(NS_ZELK_DB::beginTaskTransaction(kTreeUidW));
  for (int id = 1000; id < 1250; ++id) {
    ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {id, 1, "Many", "", ""}));
  }
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {1300, 4, "Many", "", ""}));
  ASSERT_TRUE(NS_ZELK_DB::commitTaskTransaction(kTreeUidW, true));
  auto folder = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getBakFolderByFullPath(kTreeUidW, kTreeVersion, L"Other/Many", *folder));
  EXPECT_EQ(folder->id, 1300);
}

// A candidate page that ends at the largest id is the last one: the search
// ends there, found or not, instead of starting over at a wrapped id.
TEST_F(PathsTest, FolderByFullPathStopsAfterThePageEndingAtTheLargestId) {
  constexpr int kLargestId = std::numeric_limits<int>::max();
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {kLargestId - 1, 1, "Edge", "", ""}));
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {kLargestId, 4, "Edge", "", ""}));
  static const FolderLookup kCases[] = {
      {L"Other/Edge", true, kLargestId},        // the strict match is the last row
      {L"Nowhere/Edge", true, kLargestId - 1},  // lenient: the first candidate
      {L"A/Nowhere/Edge", false, 0},            // no candidate matches at all
  };
  expectFolderLookups(kCases);
}

TEST_F(PathsTest, FinishedFileByItsFolderSourceNode) {
  auto file = std::make_unique<_tag_ZELK_FILE_INFO>();
  auto unused = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  // Source nodes are local paths (the tree stores them so).
  ASSERT_TRUE(NS_ZELK_DB::getBakSuccFileBysNode(
      kTreeUidW, kTreeVersion, localPath(L"/src/Top/Docs/it's.txt").c_str(), *file, *unused));
  EXPECT_EQ(file->id, 13);
  EXPECT_STREQ(file->sName, L"it's.txt");

  auto untouched = std::make_unique<_tag_ZELK_FILE_INFO>();
  untouched->id = 4242;
  // a.txt is stored 7 (not finished): nothing is found, and that is true.
  ASSERT_TRUE(NS_ZELK_DB::getBakSuccFileBysNode(kTreeUidW, kTreeVersion,
                                                localPath(L"/src/Top/Docs/Bob's/a.txt").c_str(),
                                                *untouched, *unused));
  EXPECT_EQ(untouched->id, 4242);
}

// ---- parent-id readers -------------------------------------------------------------

// A folder's full path is not stored, so the readers give each item its own
// (decoded) name, not the folder chain above it.
TEST_F(PathsTest, ParentIdReadersFillTheItemsOwnName) {
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {18, 2, 1, "folder-row", "", 2}));
  Files files;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByParentId(kTreeUidW, kTreeVersion, 2, 0, 10, files));
  ASSERT_EQ(files.size(), 2u);  // the type-1 row is skipped
  EXPECT_EQ(files[0].id, 13);
  EXPECT_STREQ(files[0].fullPath, L"it's.txt");
  EXPECT_STREQ(files[1].fullPath, L"report.doc");

  Files chunks;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByParentId(kTreeUidW, kTreeVersion, 10, 0, 10, chunks));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_STREQ(chunks[0].fullPath, L"");

  // The state is the stored number as given: 7 selects rows stored 7.
  Files scanned;
  ASSERT_TRUE(NS_ZELK_DB::getBakFilesByParentIdAndState_notChunk(
      kTreeUidW, kTreeVersion, 3, ZELK_TASK_STATE(7), 10, 0, scanned));
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_STREQ(scanned[0].fullPath, L"a.txt");
}

// ---- source tree ---------------------------------------------------------------------

const _tag_ZELK_TREE_NODE* child(const std::vector<_tag_ZELK_TREE_NODE>& list,
                                 const wchar_t* name) {
  for (const auto& node : list) {
    if (std::wstring(node.name) == name) return &node;
  }
  return nullptr;
}

TEST_F(PathsTest, SourceTreeHangsScannedItemsUnderTheirFolders) {
  auto root = std::make_unique<_tag_ZELK_TREE_NODE>();
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSrcTree(kTreeUidW, kTreeVersion, *root));
  ASSERT_EQ(root->folders.size(), 2u);  // Top and Other; Docs merged per parent
  EXPECT_TRUE(root->files.empty());

  const auto* top = child(root->folders, L"Top");
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->path, L"Top");
  ASSERT_EQ(top->files.size(), 1u);
  // Node paths are joined with joinPath: the system's separator.
  EXPECT_EQ(std::wstring(top->files[0].path), localPath(L"Top/c.txt"));
  const auto* docs = child(top->folders, L"Docs");
  ASSERT_NE(docs, nullptr);
  const auto* bobs = child(docs->folders, L"Bob's");
  ASSERT_NE(bobs, nullptr);
  EXPECT_EQ(std::wstring(bobs->path), localPath(L"Top/Docs/Bob's"));
  ASSERT_EQ(bobs->files.size(), 1u);
  EXPECT_STREQ(bobs->files[0].name, L"a.txt");
  EXPECT_EQ(std::wstring(bobs->files[0].path), localPath(L"Top/Docs/Bob's/a.txt"));
  EXPECT_EQ(bobs->files[0].kind, 0);

  const auto* other = child(root->folders, L"Other");
  ASSERT_NE(other, nullptr);
  const auto* otherDocs = child(other->folders, L"Docs");
  ASSERT_NE(otherDocs, nullptr);
  ASSERT_EQ(otherDocs->files.size(), 1u);
  EXPECT_EQ(std::wstring(otherDocs->files[0].path), localPath(L"Other/Docs/b.txt"));
}

// Equal nodes (same kind, same first 766 characters of path) merge into the
// first equal node in list order: the nodes a caller's root already holds,
// duplicates among them, and leaves whose paths differ only after 766
// characters.
TEST_F(PathsTest, SourceTreeMergesIntoTheFirstEqualNodeInListOrder) {
  auto root = std::make_unique<_tag_ZELK_TREE_NODE>();
  for (const wchar_t* name : {L"first", L"second"}) {
    _tag_ZELK_TREE_NODE held{};
    held.kind = 1;
    std::wcscpy(held.name, name);
    std::wcscpy(held.path, L"Top");
    root->folders.push_back(std::move(held));
  }
  // Two leaves of Top whose paths ("Top" + separator + name) agree in their
  // first 766 characters and differ after them; the first by id comes first.
  const std::string longName(763, 'n');
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {40, 1, 0, longName + "1", "f-long1", 7}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {41, 1, 0, longName + "2", "f-long2", 7}));
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSrcTree(kTreeUidW, kTreeVersion, *root));

  ASSERT_EQ(root->folders.size(), 3u);  // first, second, Other
  const _tag_ZELK_TREE_NODE& first = root->folders[0];
  EXPECT_STREQ(first.name, L"first");
  EXPECT_STREQ(root->folders[1].name, L"second");
  EXPECT_TRUE(root->folders[1].files.empty());
  EXPECT_TRUE(root->folders[1].folders.empty());
  EXPECT_STREQ(root->folders[2].name, L"Other");
  // Top's items went into the first equal node: c.txt, one long leaf, Docs.
  ASSERT_EQ(first.files.size(), 2u);
  EXPECT_STREQ(first.files[0].name, L"c.txt");
  EXPECT_EQ(std::wstring(first.files[1].name), std::wstring(longName.begin(), longName.end()) + L"1");
  ASSERT_EQ(first.folders.size(), 1u);
  EXPECT_STREQ(first.folders[0].name, L"Docs");
  ASSERT_EQ(first.folders[0].folders.size(), 1u);
  EXPECT_EQ(first.folders[0].folders[0].files.size(), 1u);  // Bob's/a.txt
}

TEST_F(PathsTest, SourceTreeLeavesACallersTransactionOpen) {
  ASSERT_TRUE(NS_ZELK_DB::beginTaskTransaction(kTreeUidW));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {40, 1, 0, "new.txt", "f-new", 7}));
  auto root = std::make_unique<_tag_ZELK_TREE_NODE>();
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSrcTree(kTreeUidW, kTreeVersion, *root));
  // The caller's batch is still open: another connection does not see its
  // row until the caller commits.
  EXPECT_FALSE(peekCell(treeDbPath(), "select sName from file_1 where id=40").has_value());
  ASSERT_TRUE(NS_ZELK_DB::commitTaskTransaction(kTreeUidW, true));
  EXPECT_EQ(peekCell(treeDbPath(), "select sName from file_1 where id=40").value_or(""),
            "new.txt");
}

// A chunk's parent is its file, not a folder: chunks are not items of the
// tree, also when their file's id is also the id of some folder.
TEST_F(PathsTest, SourceTreeLeavesChunksOut) {
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {2, 1, 0, "big.bin", "f-big", 7}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {40, 2, 2, "big.bin.1", "c-big", 7}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {41, 14, 2, "c.txt.1", "c-c", 7}));
  auto root = std::make_unique<_tag_ZELK_TREE_NODE>();
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSrcTree(kTreeUidW, kTreeVersion, *root));
  std::vector<std::wstring> leaves;
  auto collect = [&leaves](const _tag_ZELK_TREE_NODE& node, auto& self) -> void {
    for (const auto& file : node.files) leaves.push_back(file.path);
    for (const auto& folder : node.folders) self(folder, self);
  };
  collect(*root, collect);
  std::sort(leaves.begin(), leaves.end());
  EXPECT_EQ(leaves,
            (std::vector<std::wstring>{localPath(L"Other/Docs/b.txt"),
                                       localPath(L"Top/Docs/Bob's/a.txt"),
                                       localPath(L"Top/big.bin"), localPath(L"Top/c.txt")}));
}

TEST_F(PathsTest, SourceTreeSkipsItemsWithABrokenChainAndTerminates) {
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {20, 21, "Loop1", "/l1", "t-l1"}));
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {21, 20, "Loop2", "/l2", "t-l2"}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {30, 20, 0, "loop.txt", "f-loop", 7}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {31, 999, 0, "lost.txt", "f-lost", 7}));
  auto root = std::make_unique<_tag_ZELK_TREE_NODE>();
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSrcTree(kTreeUidW, kTreeVersion, *root));
  EXPECT_EQ(root->folders.size(), 2u);
}

}  // namespace
}  // namespace zelkdb::testing
