// Task database files whose files tables an older release made, with the
// cloud-id columns declared integer: once the library opens them, identifiers
// written through the exports are kept exactly, a look-up by one finds only
// its own rows, rows the older release wrote keep what they held, and the
// tables keep their indexes. Backup and sync version tables and the restore
// tables "file_0" of both kinds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"
#include "support/OlderFilesTables.h"
#include "support/SyncTestRecords.h"

namespace zelkdb::testing {
namespace {

constexpr int kVersion = 1;
constexpr int kFirstNewId = 100;

struct Kind {
  const char* uid;
  bool sync;
  bool restore;  // the table "file_0"
};
constexpr Kind kKinds[] = {
    {"olderbackup", false, false},
    {"oldersync", true, false},
    {"olderrestore", false, true},
    {"oldersyncrestore", true, true},
};

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string narrow(const wchar_t* text) {
  std::wstring w(text);
  return std::string(w.begin(), w.end());
}

class OlderFilesTablesTest : public LibraryTest {
 protected:
  std::string pathOf(const Kind& kind) const {
    return kind.sync ? syncTaskPath(kind.uid) : backupTaskPath(kind.uid);
  }
  static std::string tableOf(const Kind& kind) {
    return kind.restore ? "file_0" : "file_" + std::to_string(kVersion);
  }

  // The task file as an older release left it, before the library opens it:
  // the files table, and rows 1.. with every identifier of the table, the
  // first two given as "007" and "7" (both stored as 7).
  void writeOlderFile(const Kind& kind) {
    const std::string path = pathOf(kind);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string table = tableOf(kind);
    EXPECT_EQ(sqlite3_exec(db, olderFilesTableSql(table, kind.sync).c_str(), nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    int id = 0;
    for (const char* node : {"007", "7"}) {
      EXPECT_TRUE(insertOlderRow(db, table, kind.sync, ++id, node));
    }
    for (const MangledIdentifier& node : kMangledIdentifiers) {
      EXPECT_TRUE(insertOlderRow(db, table, kind.sync, ++id, node.given));
    }
    sqlite3_close(db);
  }

  // Writes a whole file with both identifiers `node` through the exports.
  bool write(const Kind& kind, int id, const std::string& node) {
    const std::wstring uid = wide(kind.uid);
    if (kind.sync) {
      _tag_ZELK_FILE_INFO_Sync info = syncFile(id, 0, L"n" + std::to_wstring(id));
      setWide(info.sNode, wide(node));
      setWide(info.tNode, wide(node));
      return kind.restore ? NS_ZELK_DB::setSyncRestoreFileInfo(uid.c_str(), kVersion, info)
                          : NS_ZELK_DB::setSyncFileInfo(uid.c_str(), kVersion, info);
    }
    auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
    info->id = id;
    info->type = ZELK_ITEM_TYPE_FILE;
    info->status = ZELK_TASK_STATE_WAITING;
    std::wcsncpy(info->sName2, (L"n" + std::to_wstring(id)).c_str(), 766);
    std::wcsncpy(info->sNode, wide(node).c_str(), 766);
    std::wcsncpy(info->tNode, wide(node).c_str(), 766);
    return kind.restore ? NS_ZELK_DB::setRestoreFileInfo(uid.c_str(), kVersion, *info)
                        : NS_ZELK_DB::setBakFileInfo(uid.c_str(), kVersion, *info);
  }

  // The ids of the rows the exports find by tNode `node` (the restore
  // look-ups give the first row only).
  std::vector<int> findByTNode(const Kind& kind, const std::string& node,
                               std::string* sNodeOfFirst) {
    const std::wstring uid = wide(kind.uid);
    std::vector<int> ids;
    sNodeOfFirst->clear();
    std::string given = node;
    if (kind.sync && kind.restore) {
      _tag_ZELK_FILE_INFO_Sync info{};
      if (NS_ZELK_DB::getSyncRestoreFileByTnode(uid.c_str(), kVersion, given, info)) {
        ids.push_back(info.id);
        *sNodeOfFirst = narrow(info.sNode);
      }
    } else if (kind.sync) {
      std::vector<_tag_ZELK_FILE_INFO_Sync> files;
      EXPECT_TRUE(NS_ZELK_DB::getSyncFilesByTnode(uid.c_str(), node, files, kVersion));
      for (const auto& file : files) ids.push_back(file.id);
      if (!files.empty()) *sNodeOfFirst = narrow(files[0].sNode);
    } else if (kind.restore) {
      auto info = std::make_unique<_tag_ZELK_FILE_INFO>();
      if (NS_ZELK_DB::getRestoreFileByTnode(uid.c_str(), kVersion, given, *info)) {
        ids.push_back(info->id);
        *sNodeOfFirst = narrow(info->sNode);
      }
    } else {
      std::vector<_tag_ZELK_FILE_INFO> files;
      EXPECT_TRUE(NS_ZELK_DB::getBakFilesByTnode(uid.c_str(), kVersion, node, files));
      for (const auto& file : files) ids.push_back(file.id);
      if (!files.empty()) *sNodeOfFirst = narrow(files[0].sNode);
    }
    return ids;
  }

  // How many rows of the table hold `node` as tNode, counted in the file.
  int countInFile(const Kind& kind, const std::string& node) {
    PeekCell count =
        peekCell(pathOf(kind), "select count(*) from " + tableOf(kind) + " where tNode=?", {node});
    return count ? std::stoi(*count) : -1;
  }
};

TEST_F(OlderFilesTablesTest, IdentifiersWrittenAfterOpeningAreKeptExactly) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.uid);
    writeOlderFile(kind);
    int id = kFirstNewId;
    for (const MangledIdentifier& node : kMangledIdentifiers) {
      SCOPED_TRACE(node.given);
      ASSERT_TRUE(write(kind, ++id, node.given));
      std::string sNode;
      const std::vector<int> found = findByTNode(kind, node.given, &sNode);
      // The restore look-ups give the first row: an older row that held the
      // same text comes first ("node-7" is not changed by the declaration).
      if (!found.empty() && found[0] < kFirstNewId) {
        EXPECT_STREQ(node.given, node.inOlderTable);
        EXPECT_EQ(countInFile(kind, node.given), 2);
        continue;
      }
      EXPECT_EQ(found, std::vector<int>{id});
      EXPECT_EQ(sNode, node.given);
      EXPECT_EQ(peekCell(pathOf(kind), "select tNode from " + tableOf(kind) + " where id=?",
                         {std::to_string(id)}),
                PeekCell(node.given));
    }
  }
}

TEST_F(OlderFilesTablesTest, A007FoundAfterOpeningIsOnlyTheFileWrittenAs007) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.uid);
    writeOlderFile(kind);
    ASSERT_TRUE(write(kind, kFirstNewId, "007"));
    ASSERT_TRUE(write(kind, kFirstNewId + 1, "7"));
    std::string sNode;
    EXPECT_EQ(findByTNode(kind, "007", &sNode), std::vector<int>{kFirstNewId});
    EXPECT_EQ(countInFile(kind, "007"), 1);
    // Rows the older release wrote keep what it stored: 7 for "007", "+7", "7".
    EXPECT_EQ(countInFile(kind, "7"), 5);  // ids 1, 2, 4 ("007"), 8 ("+7") and the new one
  }
}

TEST_F(OlderFilesTablesTest, OlderRowsKeepTheirStoredValuesAndTheTableItsIndexes) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.uid);
    writeOlderFile(kind);
    const std::string path = pathOf(kind);
    const std::string table = tableOf(kind);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::vector<std::string> before = storedRows(db, table);
    sqlite3_close(db);

    ASSERT_TRUE(write(kind, kFirstNewId, "first-new"));  // opens the file
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::vector<std::string> after = storedRows(db, table);
    sqlite3_close(db);
    ASSERT_EQ(after.size(), before.size() + 1);
    after.pop_back();
    EXPECT_EQ(after, before);
    int id = 2;
    for (const MangledIdentifier& node : kMangledIdentifiers) {
      EXPECT_EQ(peekCell(path, "select tNode from " + table + " where id=?", {std::to_string(++id)}),
                PeekCell(node.inOlderTable))
          << node.given;
    }
    EXPECT_EQ(peekCell(path,
                       "select group_concat(lower(type), ',') from pragma_table_info(?) where "
                       "name in ('sNode','tNode')",
                       {table}),
              PeekCell("text,text"));
    for (const char* index : {"pssIndex", "statusIndex", "ptsIndex", "pidCodeIndex", "tNodeIndex"}) {
      EXPECT_EQ(peekCell(path, "select tbl_name from sqlite_master where type='index' and name=?",
                         {index}),
                PeekCell(table))
          << index;
    }
    EXPECT_EQ(peekCell(path, "PRAGMA integrity_check"), PeekCell("ok"));
  }
}

}  // namespace
}  // namespace zelkdb::testing
