// The folder exports of a backup version, against real task database files.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/TextUtils.h"
#include "support/BackupTreeFixture.h"
#include "support/LocalPath.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {
namespace {

using Folders = std::vector<_tag_ZELK_FOLDER_INFO>;

// Records are large (their texts are fixed arrays); keep them off the stack.
std::unique_ptr<_tag_ZELK_FOLDER_INFO> makeFolder(int id, int pid, const wchar_t* name,
                                                  ZELK_TASK_STATE state = ZELK_TASK_STATE_NONE) {
  // Value-initialised, so a test sets only the fields it cares about and the others don't hold
  // stray data.
  auto info = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  info->id = id;
  info->pid = pid;
  info->status = state;
  std::wcsncpy(info->sName, name, 766);
  std::wcsncpy(info->tName, name, 766);
  return info;
}

// Keeps the order of the list, so comparing its result checks the sequence of the records as well
// as which ones were returned.
std::vector<int> idsOf(const Folders& folders) {
  std::vector<int> ids;
  for (const auto& folder : folders) ids.push_back(folder.id);
  return ids;
}

// The tests count on seven folders from the fixture: 1 (Top) and 4 (Other) have parent -1, 2
// (Docs) lies in 1, 3 (Bob's) in 2, 5 (Docs) in 4, 6 (Drive) has parent 0 and 7 (Music) lies in 6.
// Changing that tree changes the expected ids below.
class FoldersTest : public BackupTreeTest {
 protected:
  // Reads one cell straight from the task file, past the exports, so a test sees the stored form
  // and not the decoded one. A cell without a value becomes "<null>", which keeps it distinct from
  // empty text.
  std::string stored(const std::string& sql) {
    return peekCell(treeDbPath(), sql).value_or("<null>");
  }
};

TEST_F(FoldersTest, RoundTripStoresApostropheEncodedAndCarriesNumbers) {
  auto folder = makeFolder(40, 1, L"Ann's", ZELK_TASK_STATE(7));
  std::wcsncpy(folder->sNode, L"/src/Ann's", 766);
  folder->fileid = 77;
  folder->guid = 9;
  folder->flag = 3;
  ASSERT_TRUE(NS_ZELK_DB::setBakFolderInfo(kTreeUidW, kTreeVersion, *folder));

  // The apostrophe is held as '?' in the row; the read further down must turn it back.
  EXPECT_EQ(stored("select sName from folder_1 where id=40"), "Ann?s");
  EXPECT_EQ(stored("select sNode from folder_1 where id=40"), "/src/Ann?s");
  // State 7 is stored as 2 and has to come back as 7, so the translation is checked in both
  // directions.
  EXPECT_EQ(stored("select status from folder_1 where id=40"), "2");

  auto read = std::make_unique<_tag_ZELK_FOLDER_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getBakFolderInfo(kTreeUidW, kTreeVersion, 40, *read));
  EXPECT_STREQ(read->sName, L"Ann's");
  EXPECT_STREQ(read->sNode, L"/src/Ann's");
  EXPECT_EQ(read->fileid, 77);
  EXPECT_EQ(read->guid, 9);
  EXPECT_EQ(read->flag, 3);
  EXPECT_EQ(read->status, 7);
  EXPECT_STREQ(read->fullPath, L"");
}

TEST_F(FoldersTest, SetForAnExistingIdReplacesEveryColumnAndEmptiesMsg) {
  // Gives the row a message first; otherwise an empty msg at the end would not show that the set
  // cleared it.
  ASSERT_TRUE(peekExecute(treeDbPath(), "update folder_1 set msg='note' where id=2"));
  auto folder = makeFolder(2, 4, L"Renamed", ZELK_TASK_STATE(3));
  ASSERT_TRUE(NS_ZELK_DB::setBakFolderInfo(kTreeUidW, kTreeVersion, *folder));
  // In SQLite, || gives null as soon as one operand is null, so this match also proves that msg is
  // empty text and not null. State 3 is stored as 1.
  EXPECT_EQ(stored("select pid||'|'||sName||'|'||status||'|'||msg from folder_1 where id=2"),
            "4|Renamed|1|");
}

TEST_F(FoldersTest, MissingIdReadsAsZerosWithItsId) {
  // Filled with junk beforehand, so the zeros and the empty name must come from the read itself.
  // The call still returns true for a missing id, so its result alone does not tell a caller that
  // the folder exists.
  auto read = makeFolder(0, 99, L"junk");
  ASSERT_TRUE(NS_ZELK_DB::getBakFolderInfo(kTreeUidW, kTreeVersion, 555, *read));
  EXPECT_EQ(read->id, 555);
  EXPECT_EQ(read->pid, 0);
  EXPECT_STREQ(read->sName, L"");
}

TEST_F(FoldersTest, LongNamesKeepWholeCharacters) {
  // 700 three-byte characters: 2100 bytes in UTF-8, more than a row holds.
  std::wstring name(700, L'\u20AC');
  auto folder = makeFolder(41, 1, name.c_str());
  ASSERT_TRUE(NS_ZELK_DB::setBakFolderInfo(kTreeUidW, kTreeVersion, *folder));
  const std::string sName = stored("select sName from folder_1 where id=41");
  // 341 * 3 = 1023 bytes; the other 359 characters are dropped.
  EXPECT_EQ(sName.size(), 1023u);  // 341 whole characters
  std::wstring wide;
  // The length alone would not show a character cut in half; the conversion checks that the text
  // is still readable.
  EXPECT_TRUE(toWide(sName, &wide));
}

TEST_F(FoldersTest, StateIsStoredTranslatedAndCodeAlwaysWritten) {
  // A code of 0 is written like any other value, and state 7 goes in as 2.
  ASSERT_TRUE(NS_ZELK_DB::setBakFolderState(kTreeUidW, kTreeVersion, 3, ZELK_TASK_STATE(7), 0));
  EXPECT_EQ(stored("select status||'|'||code from folder_1 where id=3"), "2|0");
  // The largest unsigned code reads back as -1, the same 32 bits taken as a signed number.
  ASSERT_TRUE(NS_ZELK_DB::setBakFolderState(kTreeUidW, kTreeVersion, 3, ZELK_TASK_STATE(8), 0xFFFFFFFFu));
  EXPECT_EQ(stored("select status||'|'||code from folder_1 where id=3"), "4|-1");
  ASSERT_TRUE(NS_ZELK_DB::setBakFolderFlag(kTreeUidW, kTreeVersion, 3, 6));
  EXPECT_EQ(stored("select flag from folder_1 where id=3"), "6");
}

TEST_F(FoldersTest, MovesEveryFolderOfOneStateToAnother) {
  // The fixture's folders are all stored 2 (state 7).
  ASSERT_TRUE(NS_ZELK_DB::updateBakfoldersStateByState(kTreeUidW, kTreeVersion, ZELK_TASK_STATE(7),
                                                       ZELK_TASK_STATE(8)));
  // The caller passes states 7 and 8, but the rows hold 2 and 4, so the export must translate both
  // before it matches and updates.
  EXPECT_EQ(stored("select count(*) from folder_1 where status=4"), "7");
}

TEST_F(FoldersTest, PagedListsAppendInIdOrder) {
  struct Case {
    const char* name;
    int count;
    int startId;
    std::vector<int> expected;
  };
  // The start id is included in the page, and a count of -1 means no limit. A start past the last
  // folder gives an empty page, not a failure.
  static const Case kCases[] = {
      {"two from 3", 2, 3, {3, 4}},
      {"all from 5", -1, 5, {5, 6, 7}},
      {"past the end", 5, 50, {}},
  };
  for (const Case& c : kCases) {
    Folders folders(1);  // lists append: the first record stays
    ASSERT_TRUE(NS_ZELK_DB::getBakFolders(kTreeUidW, kTreeVersion, c.count, c.startId, folders))
        << c.name;
    // Drops the placeholder; had the export cleared the list, this would remove a real row and the
    // ids would no longer match.
    folders.erase(folders.begin());
    EXPECT_EQ(idsOf(folders), c.expected) << c.name;
  }
  int count = 0;
  ASSERT_TRUE(NS_ZELK_DB::getBakFoldersNum(kTreeUidW, kTreeVersion, count));
  EXPECT_EQ(count, 7);
}

TEST_F(FoldersTest, ListsByParentTdidGuidAndNode) {
  Folders byParent;
  // Only parent -1 matches: Drive (6) is a top folder too, but its parent is 0, so it is not
  // listed.
  ASSERT_TRUE(NS_ZELK_DB::getBakFoldesByParentId(kTreeUidW, kTreeVersion, -1, 0, 10, byParent));
  EXPECT_EQ(idsOf(byParent), (std::vector<int>{1, 4}));

  Folders all;
  // Direct children only, and a null list is refused with false.
  ASSERT_TRUE(NS_ZELK_DB::getAllBakFolderByParentId(kTreeUidW, kTreeVersion, 2, &all));
  EXPECT_EQ(idsOf(all), (std::vector<int>{3}));
  EXPECT_FALSE(NS_ZELK_DB::getAllBakFolderByParentId(kTreeUidW, kTreeVersion, 2, nullptr));

  Folders byTdid;
  // Starts at id 6, so the earlier folders are left out.
  ASSERT_TRUE(NS_ZELK_DB::getBakFoldesByTdid(kTreeUidW, kTreeVersion, 0, 6, 10, byTdid));
  EXPECT_EQ(idsOf(byTdid), (std::vector<int>{6, 7}));

  Folders byGuid;
  // The limit of 2 ends the list after folders 1 and 2.
  ASSERT_TRUE(NS_ZELK_DB::getBakFoldesByByGuid(kTreeUidW, kTreeVersion, 0, 0, 2, byGuid));
  EXPECT_EQ(idsOf(byGuid), (std::vector<int>{1, 2}));

  // The source node is compared in its stored (quote-encoded) form.
  Folders byNode;
  ASSERT_TRUE(NS_ZELK_DB::getBakFoldersBysNode(kTreeUidW, kTreeVersion,
                                               localPath("/src/Top/Docs/Bob's"), 0, 10, byNode));
  EXPECT_EQ(idsOf(byNode), (std::vector<int>{3}));
  auto one = makeFolder(0, 0, L"untouched");
  ASSERT_TRUE(NS_ZELK_DB::getBakFolderBysNode(kTreeUidW, kTreeVersion,
                                              localPath("/src/Top/Docs/Bob's"), *one));
  EXPECT_STREQ(one->sName, L"Bob's");
  auto none = makeFolder(0, 0, L"untouched");
  // No match is still true, and the record stays as passed, unlike the read by id, which resets
  // it.
  ASSERT_TRUE(NS_ZELK_DB::getBakFolderBysNode(kTreeUidW, kTreeVersion, "/nowhere", *none));
  EXPECT_STREQ(none->sName, L"untouched");
}

// A parent of -1 (Top) or 0 (Drive) ends the climb.
TEST_F(FoldersTest, AncestorsOfAnItemClimbToTheTopFolder) {
  // Parent 0 puts this file outside every folder, for the "f-root" case.
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {18, 0, 0, "root.txt", "f-root", 2}));
  struct Case {
    const char* itemUid;
    std::vector<int> expected;
  };
  static const Case kCases[] = {
      {"f-a", {3, 2, 1}},     // a file: its folder and every folder above
      {"t-bob", {2, 1}},      // a folder: the folders above it
      {"t-top", {1}},         // a top folder: itself
      {"f-song", {7, 6}},     // up to a folder whose parent is 0
      {"t-music", {6}},
      {"t-drive", {6}},
      {"f-root", {}},         // a file with no folder above it
      {"missing", {-1}},      // nothing matches: one record as read starts
  };
  for (const Case& c : kCases) {
    Folders folders;
    ASSERT_TRUE(NS_ZELK_DB::getBakFoldeListsByItemUid(kTreeUidW, kTreeVersion, c.itemUid, folders))
        << c.itemUid;
    // Order matters: the nearest folder comes first and the top one last.
    EXPECT_EQ(idsOf(folders), c.expected) << c.itemUid;
  }
}

TEST_F(FoldersTest, AncestorWalkClimbsByParentIdNotByNode) {
  // Docs (2) shares its cloud identifier with Other (4): a climb by node
  // would continue above Other; the climb by parent id reaches Top.
  ASSERT_TRUE(peekExecute(treeDbPath(), "update folder_1 set tNode='t-other' where id=2"));
  Folders folders;
  ASSERT_TRUE(NS_ZELK_DB::getBakFoldeListsByItemUid(kTreeUidW, kTreeVersion, "f-a", folders));
  EXPECT_EQ(idsOf(folders), (std::vector<int>{3, 2, 1}));
}

TEST_F(FoldersTest, AncestorWalkFailsOnACycleOrAMissingParent) {
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {20, 21, "Loop1", "/l1", "t-l1"}));
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {21, 20, "Loop2", "/l2", "t-l2"}));
  // From folder 20 the climb goes to 21 and back to 20, never meeting 0 or -1, so the walk has to
  // notice the repeat to end at all.
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {30, 20, 0, "loop.txt", "f-loop", 2}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {31, 999, 0, "lost.txt", "f-lost", 2}));
  // Only 0 and -1 end a chain: a parent of -5 names a missing folder.
  ASSERT_TRUE(insertFolder(kTreeUid, kTreeVersion, {23, -5, "Odd", "/odd", "t-odd"}));
  ASSERT_TRUE(insertFile(kTreeUid, kTreeVersion, {32, 23, 0, "odd.txt", "f-odd", 2}));
  for (const char* itemUid : {"f-loop", "f-lost", "f-odd"}) {
    Folders folders;
    // A broken chain returns false, whereas an item uid that matches nothing returns true with one
    // record of id -1.
    EXPECT_FALSE(NS_ZELK_DB::getBakFoldeListsByItemUid(kTreeUidW, kTreeVersion, itemUid, folders))
        << itemUid;
  }
}

TEST_F(FoldersTest, CloudUidAndLastExecTimeAlwaysFails) {
  // Folder 1 exists in the tree, so the false does not come from a missing row.
  EXPECT_FALSE(NS_ZELK_DB::setBakFolderUidInCloudAndLastExecTime(kTreeUidW, kTreeVersion, 1,
                                                                 L"cloud", 5));
}

}  // namespace
}  // namespace zelkdb::testing
