/*
 * Checks the tables that turn task states, stages and cloud types into stored numbers or texts and
 * back. The round trips state both the stored form and the value read back, because several
 * conversions lose information. Backup and sync items have separate number tables, so a stored
 * number has to be read with the function of the same family.
 */
#include "ZELKDB/common/StoredStatus.h"

#include <gtest/gtest.h>

namespace zelkdb {
namespace {

// States without a stored number of their own, such as 2, 10 or -1, are stored as 0 and cannot be
// told apart afterwards.
TEST(StoredStatusTest, BackupStatusRoundTrip) {
  struct Case {
    int state;
    int stored;
    int readBack;
  };
  // Every item table of a backup task (files, folders, restore files) uses
  // these numbers; a folder written with state 2 is stored as 0 like a file.
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 3}, {4, 7, 4},  {5, 5, 5},    {6, 9, 6},
      {7, 2, 7}, {8, 4, 8}, {9, 3, 9}, {10, 0, 0}, {-1, 0, 0}, {1000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toStoredStatus(c.state), c.stored) << "state " << c.state;
    EXPECT_EQ(fromStoredStatus(toStoredStatus(c.state)), c.readBack) << "state " << c.state;
  }
}

TEST(StoredStatusTest, BackupStoredNumbersOutsideTheTableReadAsZero) {
  for (int stored : {0, 6, 8, 10, -1, 255}) {
    EXPECT_EQ(fromStoredStatus(stored), 0) << "stored " << stored;
  }
}

// State 6 shares stored number 1 with state 3 here, so it reads back as 3; the backup table gives
// it 9.
TEST(StoredStatusTest, SyncStatusDiffersForSixAndNine) {
  struct Case {
    int state;
    int stored;
    int readBack;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 3}, {4, 7, 4}, {5, 5, 5}, {6, 1, 3},
      {7, 2, 7}, {8, 4, 8}, {9, 3, 9}, {11, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toSyncStoredStatus(c.state), c.stored) << "state " << c.state;
    EXPECT_EQ(fromSyncStoredStatus(toSyncStoredStatus(c.state)), c.readBack)
        << "state " << c.state;
  }
  // Stored 9 belongs to the backup table alone: the sync reader answers 0 for it, the backup
  // reader 6.
  EXPECT_EQ(fromSyncStoredStatus(9), 0);
  EXPECT_EQ(fromStoredStatus(9), 6);
}

TEST(StoredStatusTest, StageTexts) {
  struct Case {
    int stage;
    std::uint32_t code;
    const char* text;
    int readBack;
  };
  // Stages -1, 2, 3 and 8 share one text, which reads back as 3. The cancel code changes the text
  // of stage 6, while stage 7 stays "fail" with it.
  const Case cases[] = {
      {-1, 0, "create", 3}, {0, 0, "", -1},         {1, 0, "", -1},
      {2, 0, "create", 3},  {3, 0, "create", 3},    {4, 0, "parse", 4},
      {5, 0, "init", 5},    {6, 0, "success", 6},   {6, kCancelledCode, "canceld", 6},
      {6, 20491, "success", 6}, {7, kCancelledCode, "fail", 7}, {8, 0, "create", 3},
      {9, 0, "", -1},       {-2, 0, "", -1},
  };
  for (const Case& c : cases) {
    const std::string text = stageToStatusText(c.stage, c.code);
    EXPECT_EQ(text, c.text) << "stage " << c.stage << " code " << c.code;
    EXPECT_EQ(statusTextToStage(text), c.readBack) << "stage " << c.stage;
  }
}

TEST(StoredStatusTest, StatusTextsCompareExactly) {
  for (const char* text : {"Success", "CREATE", "cancelled", " fail", "init ", "unknown"}) {
    EXPECT_EQ(statusTextToStage(text), -1) << text;
  }
}

TEST(StoredStatusTest, CloudTypeNames) {
  struct Case {
    int type;
    const char* name;
  };
  const Case cases[] = {
      {3, "GoogleDrive"}, {4, "OneDrive"}, {8, "Dropbox"}, {9, "FTP"}, {12, "Velmora Cloud"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cloudTypeName(c.type), c.name);
    EXPECT_EQ(cloudTypeFromName(c.name), c.type) << c.name;
  }
  for (int other : {0, 1, 5, 13, -1}) EXPECT_EQ(cloudTypeName(other), "") << other;

  struct ReadCase {
    const char* name;
    int type;
  };
  // The empty name reads as type 0 and an unknown one as -1; case and blanks count.
  const ReadCase reads[] = {
      {"", 0}, {"dropbox", -1}, {"Velmora", -1}, {"FTP ", -1}, {"S3", -1},
  };
  for (const ReadCase& c : reads) EXPECT_EQ(cloudTypeFromName(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace zelkdb
