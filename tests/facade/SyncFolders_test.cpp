/*
 * Exercises the folder side of a sync task: folder rows, paging, and the calls that walk from a
 * file or folder up through its parents to build or match a path. writeTree() lays down three
 * nested folders with a file at the bottom, and several tests then bend that chain with raw SQL,
 * giving it a loop, a missing parent or a special marker. The walks follow pid from row to row, so
 * one changed pid affects ancestor lists, built paths and path searches alike. Rows are linked by
 * id only, and a parent can be named without existing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/LocalPath.h"
#include "support/MainDbPeek.h"
#include "support/SyncTestRecords.h"

namespace zelkdb::testing {
namespace {

constexpr const wchar_t* kUid = L"sync-folders";

class SyncFoldersTest : public LibraryTest {
 protected:
  std::string taskFile() const { return syncTaskPath("sync-folders"); }
  std::string cell(const std::string& sql) const {
    return peekCell(taskFile(), sql).value_or("<null>");
  }
  static std::vector<int> ids(const std::vector<_tag_ZELK_FOLDER_INFO_Sync>& list) {
    std::vector<int> out;
    for (const auto& item : list) out.push_back(item.id);
    return out;
  }
  // T (top, pid -1) > A > B; file 10 lies in B.
  void writeTree() {
    // A failing ASSERT leaves only this helper, not the test that called it; the failure is
    // recorded, but the test then runs on with an incomplete tree.
    ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(1, -1, L"T", L"t-node"), 1));
    ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(2, 1, L"A", L"a-node"), 1));
    // The name and the source node of folder 3 differ, so a test can tell which one a path was
    // built from: names joined give T/A/B's, the node gives /data/it's.
    ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(
        kUid, syncFolder(3, 2, L"B's", L"b-node", localPath(L"/data/it's")), 1));
    auto file = syncFile(10, 3, L"a'.txt");
    setWide(file.tNode, L"f-node");
    ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, file, 1));
  }
};

TEST_F(SyncFoldersTest, FolderRoundTripStatesAndMissingIds) {
  auto folder = syncFolder(4, -1, L"it's", L"node'4");
  folder.fileid = 99;
  folder.status = ZELK_TASK_STATE_PREPARED;
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, folder, 1));
  // Folder names are encoded like file names, and PREPARED is stored as 0, which is why it reads
  // back as NONE below.
  EXPECT_EQ(cell("select sName || '|' || status || '|' || fileid from folder_1 where id=4"),
            "it?s|0|99");
  _tag_ZELK_FOLDER_INFO_Sync back{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderInfo(kUid, 4, back, 1));
  EXPECT_EQ(std::wstring(back.sName), L"it's");
  EXPECT_EQ(back.fileid, 99);
  EXPECT_EQ(back.status, ZELK_TASK_STATE_NONE);

  ASSERT_TRUE(NS_ZELK_DB::setSyncFolderState(kUid, 1, 4, ZELK_TASK_STATE_FINISHED, 0));
  EXPECT_EQ(cell("select status || ',' || code from folder_1 where id=4"), "1,0");

  // An id without a row reads as success with that id and zeros.
  _tag_ZELK_FOLDER_INFO_Sync missing{};
  // getSyncFileInfo returns false in the same situation, so for folders the result alone does not
  // tell a caller whether the row exists.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderInfo(kUid, 40, missing, 1));
  EXPECT_EQ(missing.id, 40);
  EXPECT_EQ(missing.pid, 0);
  EXPECT_EQ(std::wstring(missing.sName), L"");

  // Look-ups by node take the plain text.
  _tag_ZELK_FOLDER_INFO_Sync bySNode{};
  // The row gets the encoded form s?n directly, so the look-up for s'n succeeds only if it encodes
  // its argument first.
  ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set sNode='s?n' where id=4"));
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderBysNode(kUid, "s'n", bySNode, 1));
  EXPECT_EQ(bySNode.id, 4);
  int count = 0;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFoldersNum(kUid, count, 1));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(NS_ZELK_DB::delSyncFolderInfo(kUid, 1, 4));
  ASSERT_TRUE(NS_ZELK_DB::getSyncFoldersNum(kUid, count, 1));
  EXPECT_EQ(count, 0);
}

TEST_F(SyncFoldersTest, LongNamesAreCutAtACharacterBoundary) {
  // 600 two-byte characters fit the record (766) but not the row's 1023 bytes.
  const std::wstring name(600, L'\u00e9');
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(1, -1, name), 1));
  // SQLite's length() counts characters for text and bytes for a blob. 511 characters of two bytes
  // make 1022; the 512th would need byte 1024, so it is dropped whole instead of being cut in
  // half.
  EXPECT_EQ(cell("select length(sName) || ',' || length(CAST(sName AS BLOB)) from folder_1"),
            "511,1022");
  _tag_ZELK_FOLDER_INFO_Sync back{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderInfo(kUid, 1, back, 1));
  EXPECT_EQ(std::wstring(back.sName), name.substr(0, 511));
}

TEST_F(SyncFoldersTest, ListsPageInIdOrder) {
  for (int id = 1; id <= 12; ++id) {
    // Odd ids get parent 1 and even ids parent 0, six folders each.
    auto folder = syncFolder(id, id % 2, L"f");
    folder.guid = 7;
    folder.tDid = 3;
    ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, folder, 1));
  }
  std::vector<_tag_ZELK_FOLDER_INFO_Sync> list;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolders(kUid, 2, 10, list, 1));
  EXPECT_EQ(ids(list), (std::vector<int>{10, 11}));
  list.clear();
  // Start comes before count here, the reverse of getSyncFolders above. The start is a lowest id
  // that need not match itself: from 4 on, the first two children of parent 1 are 5 and 7.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFoldesByParentId(kUid, 1, 4, 2, list, 1));
  EXPECT_EQ(ids(list), (std::vector<int>{5, 7}));
  list.clear();
  ASSERT_TRUE(NS_ZELK_DB::getAllSyncFolderByParentId(kUid, 1, 0, list));
  EXPECT_EQ(list.size(), 6u);
  list.clear();
  // Five are asked for from id 11 on, but only 11 and 12 are left.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFoldesByByGuid(kUid, 1, 7, 11, 5, list));
  EXPECT_EQ(ids(list), (std::vector<int>{11, 12}));
  ASSERT_TRUE(NS_ZELK_DB::getSyncFoldesByTdid(kUid, 3, 0, 1, list, 1));
  EXPECT_EQ(list.size(), 3u);  // appended
}

TEST_F(SyncFoldersTest, AncestorsOfAnItem) {
  writeTree();
  struct Case {
    const char* itemUid;
    std::vector<int> folders;
  };
  // The list runs from the nearest folder to the top. A file starts with its own folder and a
  // folder with its parent, but a top folder lists itself. An unknown uid is no failure: it gives
  // one record with id -1.
  static const Case kCases[] = {
      {"f-node", {3, 2, 1}},
      {"b-node", {2, 1}},
      {"t-node", {1}},
      {"nothing", {-1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.itemUid);
    std::vector<_tag_ZELK_FOLDER_INFO_Sync> list;
    ASSERT_TRUE(NS_ZELK_DB::getSyncFoldeListsByItemUid(kUid, 1, c.itemUid, list));
    EXPECT_EQ(ids(list), c.folders);
  }
  // A chain that loops, or that names a missing parent, fails.
  ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set pid=3 where id=1"));
  std::vector<_tag_ZELK_FOLDER_INFO_Sync> looping;
  EXPECT_FALSE(NS_ZELK_DB::getSyncFoldeListsByItemUid(kUid, 1, "f-node", looping));
  ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set pid=50 where id=1"));
  std::vector<_tag_ZELK_FOLDER_INFO_Sync> broken;
  EXPECT_FALSE(NS_ZELK_DB::getSyncFoldeListsByItemUid(kUid, 1, "f-node", broken));
}

// A parent of -1 or 0 ends every walk up the folders; any other parent id
// must name a folder.
TEST_F(SyncFoldersTest, WalksEndAtAParentOfZeroOrMinusOne) {
  writeTree();
  struct Case {
    int topParent;
    bool ok;
  };
  // -5 shows that being negative is not enough to end a walk: it is looked up like any other id
  // and not found.
  static const Case kCases[] = {{-1, true}, {0, true}, {-5, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.topParent);
    ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set pid=? where id=1",
                            {std::to_string(c.topParent)}));
    std::vector<_tag_ZELK_FOLDER_INFO_Sync> ofFile;
    EXPECT_EQ(NS_ZELK_DB::getSyncFoldeListsByItemUid(kUid, 1, "f-node", ofFile), c.ok);
    std::vector<_tag_ZELK_FOLDER_INFO_Sync> ofTop;
    EXPECT_EQ(NS_ZELK_DB::getSyncFoldeListsByItemUid(kUid, 1, "t-node", ofTop), c.ok);
    std::string path;
    EXPECT_EQ(NS_ZELK_DB::getSyncFloderFullPathById(kUid, 1, 3, path), c.ok);
    std::string inDest;
    EXPECT_EQ(NS_ZELK_DB::getSyncFloderFullPathInDestById(kUid, 1, 3, inDest), c.ok);
    _tag_ZELK_FILE_INFO_Sync file{};
    _tag_ZELK_FOLDER_INFO_Sync folder{};
    // The path has one component, x, more than the chain has folders. The walk therefore has to go
    // past T and look at its parent, where a shorter path could end earlier.
    EXPECT_EQ(NS_ZELK_DB::getSyncFileByFullPath(kUid, L"/x/T/A/B's/a'.txt", file, folder, 1),
              c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(ids(ofFile), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(ids(ofTop), std::vector<int>{1});
    EXPECT_EQ(path, localPath("T/A/B's"));
    EXPECT_EQ(inDest, localPath("T/A/B's"));
    EXPECT_EQ(file.id, 10);
    EXPECT_EQ(folder.id, 1);
  }
}

TEST_F(SyncFoldersTest, FolderPathsJoinDecodedNamesTopFirst) {
  writeTree();
  std::string path;
  ASSERT_TRUE(NS_ZELK_DB::getSyncFloderFullPathById(kUid, 1, 3, path));
  EXPECT_EQ(path, localPath("T/A/B's"));
  // A top folder whose sDid is -1 restarts the path below it.
  ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set sDid=-1 where id=1"));
  path.clear();
  ASSERT_TRUE(NS_ZELK_DB::getSyncFloderFullPathById(kUid, 1, 3, path));
  EXPECT_EQ(path, localPath("A/B's"));
  path.clear();
  // The path in the destination takes no notice of sDid, so T stays in it.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFloderFullPathInDestById(kUid, 1, 3, path));
  EXPECT_EQ(path, localPath("T/A/B's"));

  // The shortest possible loop, a folder that is its own parent, has to fail as well.
  ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set pid=2 where id=2"));
  EXPECT_FALSE(NS_ZELK_DB::getSyncFloderFullPathById(kUid, 1, 3, path));
}

TEST_F(SyncFoldersTest, FilePathByIdJoinsFolderNodeAndName) {
  writeTree();
  std::string fullPath;
  std::string topName = "kept";
  // The folder part comes from the source node of folder 3, not from the joined folder names.
  // topName is left as it was.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileOrFloderFullPathById(kUid, 1, 10, fullPath, topName));
  EXPECT_EQ(fullPath, localPath("/data/it's/a'.txt"));
  EXPECT_EQ(topName, "kept");

  // Folder 77 does not exist. This call does not fail on that, unlike the walks, and gives the
  // bare file name.
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, syncFile(11, 77, L"alone.txt"), 1));
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileOrFloderFullPathById(kUid, 1, 11, fullPath, topName));
  EXPECT_EQ(fullPath, "alone.txt");

  fullPath = "untouched";
  EXPECT_FALSE(NS_ZELK_DB::getSyncFileOrFloderFullPathById(kUid, 1, 12, fullPath, topName));
  EXPECT_EQ(fullPath, "untouched");
}

TEST_F(SyncFoldersTest, LookUpsByFullPath) {
  writeTree();
  _tag_ZELK_FILE_INFO_Sync file{};
  _tag_ZELK_FOLDER_INFO_Sync folder{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileByFullPath(kUid, L"T/A/B's/a'.txt", file, folder, 1));
  EXPECT_EQ(file.id, 10);
  EXPECT_EQ(folder.id, 1);
  // The path only has to match the end of the chain.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFileByFullPath(kUid, L"A/B's/a'.txt", file, folder, 1));
  EXPECT_EQ(folder.id, 2);
  // X stands against A in the middle of the path, and a mismatch there rules the file out.
  EXPECT_FALSE(NS_ZELK_DB::getSyncFileByFullPath(kUid, L"T/X/B's/a'.txt", file, folder, 1));

  _tag_ZELK_FOLDER_INFO_Sync found{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, L"T/A/B's", found, 1));
  EXPECT_EQ(found.id, 3);
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, L"T", found, 1));
  EXPECT_EQ(found.id, 1);
  // Q is compared with A while T is still to come, so this fails. In the next case Q stands at the
  // top, after B's and A have matched folders 3 and 2.
  EXPECT_FALSE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, L"T/Q/B's", found, 1));
  // No folder matches every component: a differing topmost component is
  // then accepted once the path is used up.
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, L"Q/A/B's", found, 1));
  EXPECT_EQ(found.id, 3);

  // A file in a finished folder found by the folder's source node.
  ASSERT_TRUE(peekExecute(taskFile(), "update folder_1 set status=2 where id=3"));
  ASSERT_TRUE(peekExecute(taskFile(), "update file_1 set status=2 where id=10"));
  _tag_ZELK_FILE_INFO_Sync done{};
  // The id -5 marks a record nobody has written. In the second look-up below it survives although
  // the call returns true, so a caller has to look at the id to know whether a file was found.
  done.id = -5;
  _tag_ZELK_FOLDER_INFO_Sync unused{};
  ASSERT_TRUE(NS_ZELK_DB::getSyncSuccFileBysNode(kUid, localPath(L"/data/it's/a'.txt").c_str(),
                                                 done, unused, 1));
  EXPECT_EQ(done.id, 10);
  _tag_ZELK_FILE_INFO_Sync none{};
  none.id = -5;
  ASSERT_TRUE(NS_ZELK_DB::getSyncSuccFileBysNode(kUid, localPath(L"/data/other/a'.txt").c_str(),
                                                 none, unused, 1));
  EXPECT_EQ(none.id, -5);
}

TEST_F(SyncFoldersTest, FullPathPrefersTheFolderWhoseEveryNameMatches) {
  writeTree();
  // A second chain U > A > B's, whose ids come after those of T > A > B's.
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(20, -1, L"U"), 1));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(21, 20, L"A"), 1));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(22, 21, L"B's"), 1));
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemInfo(kUid, syncFile(30, 22, L"a'.txt"), 1));
  struct Case {
    const wchar_t* path;
    int folder;
  };
  // U/A/B's also fits folder 3 if the topmost component may differ, and 3 comes first by id.
  // Getting 22 shows that a complete match is preferred over an earlier partial one.
  static const Case kFolders[] = {{L"U/A/B's", 22}, {L"T/A/B's", 3}, {L"U/A", 21}};
  for (const Case& c : kFolders) {
    _tag_ZELK_FOLDER_INFO_Sync found{};
    ASSERT_TRUE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, c.path, found, 1));
    EXPECT_EQ(found.id, c.folder);
  }
  // Files: the candidate whose chain matches the most components wins.
  struct FileCase {
    const wchar_t* path;
    int file;
    int folder;  // highest folder compared
  };
  // Both files have the same name, so only the folders above them can decide: the chain of file 30
  // reaches U, which is folder 20, and that of file 10 reaches T, folder 1.
  static const FileCase kFiles[] = {{L"U/A/B's/a'.txt", 30, 20}, {L"T/A/B's/a'.txt", 10, 1}};
  for (const FileCase& c : kFiles) {
    _tag_ZELK_FILE_INFO_Sync file{};
    _tag_ZELK_FOLDER_INFO_Sync folder{};
    ASSERT_TRUE(NS_ZELK_DB::getSyncFileByFullPath(kUid, c.path, file, folder, 1));
    EXPECT_EQ(file.id, c.file);
    EXPECT_EQ(folder.id, c.folder);
  }
}

TEST_F(SyncFoldersTest, FullPathSearchEndsAtTheLargestId) {
  // The only folder of that name has the largest id and no parent row: the
  // search reads its page once and ends without a match.
  ASSERT_TRUE(NS_ZELK_DB::setSyncItemFolderInfo(kUid, syncFolder(2147483647, 99, L"x"), 1));
  _tag_ZELK_FOLDER_INFO_Sync found{};
  found.id = -7;
  // x matches, but P would have to be compared with folder 99, which has no row. The search fails
  // and leaves the record alone, while the single component x below needs no parent.
  EXPECT_FALSE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, L"P/x", found, 1));
  EXPECT_EQ(found.id, -7);
  ASSERT_TRUE(NS_ZELK_DB::getSyncFolderByFullPath(kUid, L"x", found, 1));
  EXPECT_EQ(found.id, 2147483647);
}

}  // namespace
}  // namespace zelkdb::testing
