// The progress record of a version: both written shapes, reading them back,
// records that are not what the writers make, the success figures of the
// files table and the drive lists of row 0.
#include <gtest/gtest.h>

#include <string>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/VersionsSupport.h"

namespace zelkdb::testing {
namespace {

class ProgressTest : public LibraryTest {
 protected:
  const wchar_t* uid = L"prog";
  std::string taskPath() const { return backupTaskPath("prog"); }

  void SetUp() override {
    LibraryTest::SetUp();
    auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "s", "n"}},
                                                         {XR_CLOUD_TYPE_FTP, "d", "n"});
    ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, 1, info));
  }

  std::string storedDiff() const {
    return peekCell(taskPath(), "select diffjson from version where id=1").value_or("<null>");
  }
};

TEST_F(ProgressTest, FirstShapeRoundTrip) {
  ASSERT_TRUE(NS_ZELK_DB::updateVersionSuccessFileInfo(uid, 1, 3, 1024, 5, 4096, false));
  EXPECT_EQ(
      storedDiff(),
      "{\"size\":1024,\"count\":3,\"totalfile\":5,\"totalsize\":4096,\"bIsExistErrorList\":0}");
  std::int64_t size = 0, count = 0, totalfile = 0, totalsize = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSizeInCloud(uid, 1, size, count, totalfile, totalsize));
  EXPECT_EQ(size, 1024);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(totalfile, 5);
  EXPECT_EQ(totalsize, 4096);
}

TEST_F(ProgressTest, SecondShapeKeepsFiguresAndAddsErrorCode) {
  ASSERT_TRUE(
      NS_ZELK_DB::updateVersionSuccessFileInfo(uid, 1, 2, 5000000000LL, 9, 6000000000LL, true));
  ASSERT_TRUE(NS_ZELK_DB::updateBakVersionErrorCode(uid, 1, 7));
  EXPECT_EQ(storedDiff(),
            "{\"size\":5000000000,\"count\":2,\"totalfile\":9,\"totalsize\":6000000000,"
            "\"bIsExistErrorList\":1,\"errCode\":7}");
  unsigned int code = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakVersionErrorCode(uid, 1, code));
  EXPECT_EQ(code, 7u);
  std::int64_t size = 0, count = 0, totalfile = 0, totalsize = 0;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSizeInCloud(uid, 1, size, count, totalfile, totalsize));
  EXPECT_EQ(size, 5000000000LL);
  EXPECT_EQ(totalsize, 6000000000LL);

  // The first shape written afterwards drops the code again.
  ASSERT_TRUE(NS_ZELK_DB::updateVersionSuccessFileInfo(uid, 1, 2, 1, 9, 1, false));
  code = 99;
  EXPECT_TRUE(NS_ZELK_DB::getBakVersionErrorCode(uid, 1, code));
  EXPECT_EQ(code, 99u);
}

TEST_F(ProgressTest, RecordsTheWritersDoNotMake) {
  struct Case {
    const char* stored;
    std::int64_t size, count, totalfile, totalsize;
  };
  // Outputs start at 11 each: a member that is not decimal text keeps it; an
  // unreadable record reads as zeros.
  static const Case kCases[] = {
      {"", 0, 0, 0, 0},
      {"{", 0, 0, 0, 0},
      {"not json", 0, 0, 0, 0},
      {"[1,2]", 0, 0, 0, 0},
      {"5", 0, 0, 0, 0},
      {"\"text\"", 0, 0, 0, 0},
      {"{\"size\":{\"a\":1},\"count\":4}", 0, 0, 0, 0},
      {"{\"size\":[1],\"count\":4}", 0, 0, 0, 0},
      {"{\"size\":-5}", -5, 0, 0, 0},
      {"{\"size\":7,\"count\":\"12a\",\"totalfile\":\"8\",\"totalsize\":1.5}", 7, 11, 8, 11},
      {"{\"size\":true,\"count\":null}", 11, 0, 0, 0},
      {"{}", 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(peekExecute(taskPath(), "update version set diffjson=? where id=1", {c.stored}));
    std::int64_t size = 11, count = 11, totalfile = 11, totalsize = 11;
    EXPECT_TRUE(NS_ZELK_DB::getBakTaskSizeInCloud(uid, 1, size, count, totalfile, totalsize))
        << c.stored;
    EXPECT_EQ(size, c.size) << c.stored;
    EXPECT_EQ(count, c.count) << c.stored;
    EXPECT_EQ(totalfile, c.totalfile) << c.stored;
    EXPECT_EQ(totalsize, c.totalsize) << c.stored;
    unsigned int code = 42;
    EXPECT_TRUE(NS_ZELK_DB::getBakVersionErrorCode(uid, 1, code)) << c.stored;
    EXPECT_EQ(code, 42u) << c.stored;
    // The writer of the second shape starts from what it could read.
    EXPECT_TRUE(NS_ZELK_DB::updateBakVersionErrorCode(uid, 1, 3)) << c.stored;
  }
}

TEST_F(ProgressTest, DeeplyNestedRecordIsUnreadableNotACrash) {
  std::string nested(100000, '[');
  ASSERT_TRUE(peekExecute(taskPath(), "update version set diffjson=? where id=1", {nested}));
  std::int64_t size = 1, count = 1, totalfile = 1, totalsize = 1;
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSizeInCloud(uid, 1, size, count, totalfile, totalsize));
  EXPECT_EQ(size, 0);
}

TEST_F(ProgressTest, MissingRowLeavesOutputs) {
  std::int64_t size = 1, count = 2, totalfile = 3, totalsize = 4;
  EXPECT_FALSE(NS_ZELK_DB::getBakTaskSizeInCloud(uid, 9, size, count, totalfile, totalsize));
  EXPECT_EQ(size + count + totalfile + totalsize, 10);
  unsigned int code = 5;
  EXPECT_FALSE(NS_ZELK_DB::getBakVersionErrorCode(uid, 9, code));
  EXPECT_EQ(code, 5u);
  // Writers report the update's success although no row changed.
  EXPECT_TRUE(NS_ZELK_DB::updateVersionSuccessFileInfo(uid, 9, 1, 1, 1, 1, false));
}

TEST_F(ProgressTest, SuccessFiguresOfTheFilesTable) {
  std::int64_t size = -1, count = -1;
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSuccessSizeInCloud(uid, 1, size, count));  // creates file_1
  EXPECT_EQ(size, 0);
  EXPECT_EQ(count, 0);
  // Two successful files (stored status 2), one without a cloud identifier,
  // one failed file and one successful chunk.
  ASSERT_TRUE(peekExecute(taskPath(),
                          "insert into file_1(id,pid,type,status,size,tNode,sName,tName,md5,msg,"
                          "uploadSize) values"
                          "(1,0,0,2,100,'t1','a','a','','',''),"
                          "(2,0,0,2,40,'','b','b','','',''),"
                          "(3,0,0,4,7,'t3','c','c','','',''),"
                          "(4,1,2,2,9,'t4','d','d','','','')"));
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSuccessSizeInCloud(uid, 1, size, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 100);
  // Version 0 does not look at the cloud identifier.
  ASSERT_TRUE(NS_ZELK_DB::getBakTaskSuccessSizeInCloud(uid, 0, size, count));
  ASSERT_TRUE(peekExecute(taskPath(),
                          "insert into file_0(id,pid,type,status,size,tNode,sName,tName,md5,msg,"
                          "uploadSize) values(1,0,0,2,100,'t1','a','a','','',''),"
                          "(2,0,0,2,40,'','b','b','','','')"));
  EXPECT_TRUE(NS_ZELK_DB::getBakTaskSuccessSizeInCloud(uid, 0, size, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 140);
}

TEST_F(ProgressTest, DriveListsAlwaysGoToRowZero) {
  auto info = makeTaskInfo<_tag_ZELK_BACKUP_TASK_INFO>({{XR_CLOUD_TYPE_FTP, "s", "n"}},
                                                       {XR_CLOUD_TYPE_FTP, "d", "n"});
  // Row 0 as a recovery version, then the lists written through version 5.
  ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, 0, info));
  EXPECT_EQ(peekCell(taskPath(), "select type from version where id=0"), "recovery");
  ASSERT_TRUE(NS_ZELK_DB::updateFromAndToJsonInfo(uid, 5, "a,b", "c"));
  EXPECT_EQ(peekCell(taskPath(), "select fromjson from version where id=0"), "[\"a,b\"]");
  EXPECT_EQ(peekCell(taskPath(), "select tojson from version where id=0"), "[\"c\"]");
  EXPECT_EQ(peekCell(taskPath(), "select fromjson from version where id=1"), "[\"s\"]");
  // Writing row 0 again now fills its lists; a negative id is inserted once.
  ASSERT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, 0, info));
  EXPECT_EQ(peekCell(taskPath(), "select tojson from version where id=0"), "[\"d\"]");
  EXPECT_TRUE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, -2, info));
  EXPECT_FALSE(NS_ZELK_DB::setBakTaskInfoInTaskDB(uid, -2, info));
}

}  // namespace
}  // namespace zelkdb::testing
