// Task settings and restore parameters against a real main database.
#include <gtest/gtest.h>

#include <array>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBConsole.h"
#include "support/LibraryFixture.h"
#include "support/TasksRawSql.h"

namespace zelkdb::testing {
namespace {

// Deduces N from the destination array, so the copy is bounded by the real field size. wcsncpy
// writes no terminator when the text has N - 1 characters or more, which is why the last element
// is set by hand. Longer text is cut silently.
template <std::size_t N>
void put(wchar_t (&field)[N], const wchar_t* text) {
  std::wcsncpy(field, text, N - 1);
  field[N - 1] = L'\0';
}

// N has to be written out by the caller because nothing in the argument gives it. The array starts
// zeroed and at most N - 1 characters are copied, so the last element stays zero and the text is
// terminated.
template <std::size_t N>
std::array<wchar_t, N> entry(const wchar_t* text) {
  std::array<wchar_t, N> out{};
  std::wcsncpy(out.data(), text, N - 1);
  return out;
}

// Reads each array up to its first null, so expected lists compare by text and not by the padding
// behind it. Relies on each entry being terminated.
template <std::size_t N>
std::vector<std::wstring> texts(const std::vector<std::array<wchar_t, N>>& entries) {
  std::vector<std::wstring> out;
  for (const auto& e : entries) out.emplace_back(e.data());
  return out;
}

// Each text field gets a different value, so two columns swapped in the write or the read would
// fail the round trip. The caller owns the record and may change it before saving.
std::unique_ptr<_tag_ZELK_WEB_TASK_SETTING_INFO> backupSettings() {
  auto info = std::make_unique<_tag_ZELK_WEB_TASK_SETTING_INFO>();
  info->notice = true;
  info->delitem = true;
  put(info->zone, L"zone-1");
  put(info->email, L"me@example.org");
  put(info->way, L"full");
  put(info->type, L"daily");
  put(info->clean, L"keep-3");
  info->srcinfo = {entry<767>(L"/home/a"), entry<767>(L"/home/b")};
  info->destinfo = {entry<767>(L"cloud-1")};
  // The second pattern contains ":", the character that joins entries in the items column.
  info->items = {entry<100>(L"*.tmp"), entry<100>(L"c:cache")};
  return info;
}

class SettingsTest : public LibraryTest {
 protected:
  // Queries the database file with raw SQL, so a check sees the stored text and not the library's
  // own reading of it. A NULL result never equals an expected string.
  std::optional<std::string> cell(const std::string& sql) { return rawScalar(mainDbPath(), sql); }
};

TEST_F(SettingsTest, BackupSettingsRoundTrip) {
  ASSERT_TRUE(NS_ZELK_DB::setBakSettingParams(L"t1", ZELK_TASK_TYPE_BACKUP, *backupSettings()));
  EXPECT_EQ(cell("select srcinfo from backup_setting"), "/home/a,/home/b");
  EXPECT_EQ(cell("select items from backup_setting"), "*.tmp:c:cache");
  // A backup write fills the three restore columns with 0, 0 and empty text. In SQL, joining with
  // NULL gives NULL, so this comparison also shows that none of them was left NULL.
  EXPECT_EQ(cell("select date || '|' || vid || '|' || path from backup_setting"), "0|0|");

  auto read = std::make_unique<_tag_ZELK_WEB_TASK_SETTING_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getSettingParams(L"t1", ZELK_TASK_TYPE_BACKUP, *read));
  EXPECT_TRUE(read->notice);
  EXPECT_TRUE(read->delitem);
  EXPECT_STREQ(read->zone, L"zone-1");
  EXPECT_STREQ(read->email, L"me@example.org");
  EXPECT_STREQ(read->way, L"full");
  EXPECT_STREQ(read->type, L"daily");
  EXPECT_STREQ(read->clean, L"keep-3");
  EXPECT_EQ(texts(read->srcinfo), (std::vector<std::wstring>{L"/home/a", L"/home/b"}));
  EXPECT_EQ(texts(read->destinfo), (std::vector<std::wstring>{L"cloud-1"}));
  // An entry holding the separator comes back as two entries.
  EXPECT_EQ(texts(read->items), (std::vector<std::wstring>{L"*.tmp", L"c", L"cache"}));
}

// An empty list must come back with no entries, not with one empty entry as a plain split of empty
// text would give.
TEST_F(SettingsTest, EmptyListsReadBackWithoutEntries) {
  auto info = backupSettings();
  info->srcinfo.clear();
  info->destinfo.clear();
  info->items.clear();
  ASSERT_TRUE(NS_ZELK_DB::setBakSettingParams(L"t1", ZELK_TASK_TYPE_BACKUP, *info));
  auto read = std::make_unique<_tag_ZELK_WEB_TASK_SETTING_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getSettingParams(L"t1", ZELK_TASK_TYPE_BACKUP, *read));
  EXPECT_TRUE(read->srcinfo.empty());
  EXPECT_TRUE(read->destinfo.empty());
  EXPECT_TRUE(read->items.empty());
}

// Task id and type together select the row: saving the same pair again replaces it, while another
// type adds a second one.
TEST_F(SettingsTest, OneRowPerTaskAndType) {
  auto info = backupSettings();
  ASSERT_TRUE(NS_ZELK_DB::setBakSettingParams(L"t1", ZELK_TASK_TYPE_BACKUP, *info));
  info->notice = false;
  ASSERT_TRUE(NS_ZELK_DB::setBakSettingParams(L"t1", ZELK_TASK_TYPE_BACKUP, *info));
  EXPECT_EQ(cell("select count(*) from backup_setting"), "1");
  // Starts as true so that the false expected below can only come from the replaced row.
  bool send = true;
  ASSERT_TRUE(NS_ZELK_DB::getIsSendMail(L"t1", ZELK_TASK_TYPE_BACKUP, send));
  EXPECT_FALSE(send);

  ASSERT_TRUE(NS_ZELK_DB::setBakSettingParams(L"t1", ZELK_TASK_TYPE_SYNC, *backupSettings()));
  EXPECT_EQ(cell("select count(*) from backup_setting"), "2");
  ASSERT_TRUE(NS_ZELK_DB::getIsSendMail(L"t1", ZELK_TASK_TYPE_SYNC, send));
  EXPECT_TRUE(send);

  // Takes the task id alone and so removes the backup row and the sync row together.
  ASSERT_TRUE(NS_ZELK_DB::delSettingParams(L"t1"));
  EXPECT_EQ(cell("select count(*) from backup_setting"), "0");
}

// A failed read must leave the caller's output as it was. Each output is seeded with a value that
// a reset to zero or false would change.
TEST_F(SettingsTest, MissingSettingsReadAsAbsent) {
  bool send = true;
  EXPECT_FALSE(NS_ZELK_DB::getIsSendMail(L"none", 1, send));
  EXPECT_TRUE(send);
  auto read = std::make_unique<_tag_ZELK_WEB_TASK_SETTING_INFO>();
  read->notice = true;
  EXPECT_FALSE(NS_ZELK_DB::getSettingParams(L"none", ZELK_TASK_TYPE_BACKUP, *read));
  EXPECT_TRUE(read->notice);
  unsigned int count = 9;
  EXPECT_FALSE(NS_ZELK_DB::getItemCount("none", count));
  EXPECT_EQ(count, 9u);
}

TEST_F(SettingsTest, RestoreSettingsRoundTrip) {
  auto info = std::make_unique<_tag_ZELK_WEB_RESTORY_SETTING_INFO>();
  info->notice = true;
  put(info->zone, L"z");
  // The quote and bracket would end the statement early if the text were pasted into it. It has to
  // come back character for character.
  put(info->email, L"x'); DROP TABLE backup_setting;--");
  put(info->way, L"overwrite");
  // A restore holds its items in one text field, not a list, so "a:b" is not split at the
  // separator.
  put(info->items, L"a:b");
  info->vid = 4;
  // Too large for 32 bits, so a narrowing anywhere on the way would show in the read.
  info->date = 1700000000000;
  put(info->path, L"/restore/here");
  ASSERT_TRUE(NS_ZELK_DB::setRestorySettingParams(L"r1", ZELK_TASK_TYPE_RESTORE, *info));
  // Restores share the table with backups. The four text columns they don't use must be empty and
  // delitem 0, giving "0"; a single NULL would turn the whole result into NULL.
  EXPECT_EQ(cell("select type || clean || srcinfo || destinfo || delitem from backup_setting"),
            "0");

  auto read = std::make_unique<_tag_ZELK_WEB_RESTORY_SETTING_INFO>();
  ASSERT_TRUE(NS_ZELK_DB::getRestorySettingParams(L"r1", ZELK_TASK_TYPE_RESTORE, *read));
  EXPECT_TRUE(read->notice);
  EXPECT_STREQ(read->zone, L"z");
  EXPECT_STREQ(read->email, L"x'); DROP TABLE backup_setting;--");
  EXPECT_STREQ(read->way, L"overwrite");
  EXPECT_STREQ(read->items, L"a:b");
  EXPECT_EQ(read->vid, 4);
  EXPECT_EQ(read->date, 1700000000000);
  EXPECT_STREQ(read->path, L"/restore/here");
}

// The announced itemcount and the real number of entries are set separately, so a test can make
// them disagree. Entry i is named "f" plus i and has type i: three entries give f0, f1, f2 with
// types 0, 1, 2.
std::unique_ptr<_tag_ZELK_RESTORE_UI_TASK_INFO> restoreParams(int itemcount,
                                                              std::size_t entries) {
  auto info = std::make_unique<_tag_ZELK_RESTORE_UI_TASK_INFO>();
  put(info->tid, L"tid-1");
  info->iversion = 3;
  put(info->destid, L"dest");
  info->isroot = true;
  put(info->path, L"/target");
  info->type = 1;
  info->strategy = 2;
  put(info->srcid, L"src");
  info->itemcount = itemcount;
  for (std::size_t i = 0; i < entries; ++i) {
    _tag_ZELK_RESTORE_UI_ITEM item{};
    item.itemtype = static_cast<std::int32_t>(i);
    put(item.itemname, (L"f" + std::to_wstring(i)).c_str());
    info->items.push_back(item);
  }
  return info;
}

// The number of items written is itemcount, raised to 0 if negative and capped at the entries
// present. Asking for 5 with 2 entries stores f0|f1 and the count 2, not 5.
TEST_F(SettingsTest, RestoreParamsStoreTheChosenItems) {
  static const struct {
    int itemcount;
    std::size_t entries;
    const char* files;
    const char* filetypes;
    const char* stored;
  } kCases[] = {
      {0, 0, "", "", "0"},
      {2, 3, "f0|f1", "0|1", "2"},
      {5, 2, "f0|f1", "0|1", "2"},  // never past the entries the record holds
      {-1, 2, "", "", "0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "itemcount " << c.itemcount << " entries " << c.entries);
    // All cases use the same tid, so each save has to overwrite the row of the case before,
    // including clearing it for the last one.
    ASSERT_TRUE(NS_ZELK_DB::saveRestorParmsInfo(*restoreParams(c.itemcount, c.entries)));
    EXPECT_EQ(cell("select files from restore_params where tid = 'tid-1'"), c.files);
    EXPECT_EQ(cell("select filetypes from restore_params where tid = 'tid-1'"), c.filetypes);
    EXPECT_EQ(cell("select itemcount from restore_params where tid = 'tid-1'"), c.stored);
  }
  EXPECT_EQ(cell("select count(*) from restore_params"), "1");
  // In order: isroot 1, iversion 3, type 1, strategy 2, then srcid, destid and path. Neighbouring
  // values differ, so a swap of two columns changes the text.
  EXPECT_EQ(cell("select isroot || iversion || type || strategy || srcid || destid || path "
                 "from restore_params"),
            "1312srcdest/target");
  ASSERT_TRUE(NS_ZELK_DB::delRestorParmsInfo("tid-1"));
  EXPECT_EQ(cell("select count(*) from restore_params"), "0");
}

}  // namespace
}  // namespace zelkdb::testing
