// Task settings exports ("backup_setting", keyed by task uid and task type)
// and the restore parameters prepared in the user interface
// ("restore_params", keyed by tid).
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ZELKDB/MainDB/RestoreParmsTable.h"
#include "ZELKDB/MainDB/SettingTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/NativeTableShape.h"

using zelkdb::NativeTablesHelper;
using zelkdb::RestoreParamsRow;
using zelkdb::RestoreParmsTable;
using zelkdb::SettingRow;
using zelkdb::SettingTable;
using namespace zelkdb::exports;

namespace {

// These two constants tell withNativeTable which table of the helper to hand to the operation. The
// parameter type of each lambda below has to match the table that its constant selects.
constexpr auto kSettings = &NativeTablesHelper::backupSetting;
constexpr auto kRestoreParams = &NativeTablesHelper::restoreParams;

// N is deduced from the array itself, so the bound follows the declared size of the field and no
// length is passed by hand. A plain pointer does not bind to this parameter, which keeps fields of
// unknown size out.
template <std::size_t N>
std::string narrow(const wchar_t (&field)[N]) {
  return zelkdb::toUtf8Bounded(field, N);
}

template <std::size_t N>
void widen(const std::string& text, wchar_t (&field)[N]) {
  zelkdb::toWideBounded(text, field, N);
}

// The entries of a settings list joined with `separator`.
template <std::size_t N>
std::string joinEntries(const std::vector<std::array<wchar_t, N>>& entries, const char* separator) {
  // The separator goes before every entry but the first, so entries "a" and "b" with "," give
  // "a,b", a single entry gives just itself, and an empty list gives the empty text that
  // appendEntries reads back as no entry.
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) joined += separator;
    joined += zelkdb::toUtf8Bounded(entries[i].data(), N);
  }
  return joined;
}

// Appends the pieces of a stored list. The empty text holds no entry (a
// split would give one empty piece, which the page would show as a blank).
template <std::size_t N>
void appendEntries(const std::string& text, const char* separator,
                   std::vector<std::array<wchar_t, N>>* entries) {
  if (text.empty()) return;
  for (const std::string& piece : zelkdb::splitText(text, separator)) {
    // The array starts zeroed, so the units that a short piece does not fill are not left with
    // stray values.
    std::array<wchar_t, N> entry{};
    zelkdb::toWideBounded(piece, entry.data(), N);
    entries->push_back(entry);
  }
}

}  // namespace

bool NS_ZELK_DB::setBakSettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                     _tag_ZELK_WEB_TASK_SETTING_INFO info) {
  // Only the backup fields are filled in; vid, date and path, which belong to the restore
  // settings, go to writeRow with the defaults of SettingRow. setRestorySettingParams uses the
  // same table and the same uid and type key, so the type is what keeps the two kinds of settings
  // apart.
  SettingRow row;
  row.taskid = uidKey(uid);
  row.tasktype = type;
  row.notice = info.notice ? 1 : 0;
  row.delitem = info.delitem;
  row.type = narrow(info.type);
  row.way = narrow(info.way);
  row.clean = narrow(info.clean);
  row.zone = narrow(info.zone);
  row.email = narrow(info.email);
  // The separators must stay the same as those in getSettingParams: "," for srcinfo and destinfo,
  // ":" for items. Changing one side alone would make stored lists come back as one entry or split
  // in the wrong places.
  row.srcinfo = joinEntries(info.srcinfo, ",");
  row.destinfo = joinEntries(info.destinfo, ",");
  row.items = joinEntries(info.items, ":");
  return withNativeTable(kSettings, [&](SettingTable& t) { return t.writeRow(row); });
}

bool NS_ZELK_DB::getSettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                  _tag_ZELK_WEB_TASK_SETTING_INFO& info) {
  const std::string key = uidKey(uid);
  return withNativeTable(kSettings, [&](SettingTable& t) {
    SettingRow row;
    // Leaving before the first assignment keeps info exactly as the caller passed it when no row
    // can be read.
    if (!t.getRow(key, type, &row)) return false;
    info.notice = row.notice != 0;
    info.delitem = row.delitem;
    widen(row.type, info.type);
    widen(row.way, info.way);
    widen(row.clean, info.clean);
    widen(row.zone, info.zone);
    widen(row.email, info.email);
    // The lists are appended to, not replaced, so entries that info already holds stay in front. A
    // caller that reuses a record should clear its three lists first, or a second read doubles
    // them.
    appendEntries(row.srcinfo, ",", &info.srcinfo);
    appendEntries(row.destinfo, ",", &info.destinfo);
    appendEntries(row.items, ":", &info.items);
    return true;
  });
}

bool NS_ZELK_DB::setRestorySettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                         _tag_ZELK_WEB_RESTORY_SETTING_INFO info) {
  SettingRow row;
  row.taskid = uidKey(uid);
  row.tasktype = type;
  row.notice = info.notice ? 1 : 0;
  row.way = narrow(info.way);
  row.zone = narrow(info.zone);
  row.email = narrow(info.email);
  // In the restore settings items is one text field, so it is stored as it is, without the ":"
  // joining that the backup settings use for their list.
  row.items = narrow(info.items);
  row.vid = info.vid;
  row.date = info.date;
  row.path = narrow(info.path);
  return withNativeTable(kSettings, [&](SettingTable& t) { return t.writeRow(row); });
}

bool NS_ZELK_DB::getRestorySettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                         _tag_ZELK_WEB_RESTORY_SETTING_INFO& info) {
  const std::string key = uidKey(uid);
  return withNativeTable(kSettings, [&](SettingTable& t) {
    SettingRow row;
    if (!t.getRow(key, type, &row)) return false;
    info.notice = row.notice != 0;
    info.vid = row.vid;
    info.date = row.date;
    widen(row.path, info.path);
    widen(row.way, info.way);
    widen(row.zone, info.zone);
    widen(row.email, info.email);
    widen(row.items, info.items);
    return true;
  });
}

// Reads just the notice flag instead of the whole row; any nonzero value means true. When it
// cannot be read, the result is false and send is not touched, so false must not be taken as "do
// not send".
bool NS_ZELK_DB::getIsSendMail(const wchar_t* uid, int taskType, bool& send) {
  const std::string key = uidKey(uid);
  return withNativeTable(kSettings, [&](SettingTable& t) {
    int notice = 0;
    if (!t.getNotice(key, taskType, &notice)) return false;
    send = notice != 0;
    return true;
  });
}

// Takes no task type, unlike the reads and writes above, which name one row by uid and type.
bool NS_ZELK_DB::delSettingParams(const wchar_t* uid) {
  const std::string key = uidKey(uid);
  return withNativeTable(kSettings, [&](SettingTable& t) { return t.deleteTask(key); });
}

bool NS_ZELK_DB::saveRestorParmsInfo(const _tag_ZELK_RESTORE_UI_TASK_INFO& info) {
  RestoreParamsRow row;
  row.tid = narrow(info.tid);
  row.isroot = info.isroot ? 1 : 0;
  row.iversion = info.iversion;
  row.type = info.type;
  row.strategy = info.strategy;
  row.srcid = narrow(info.srcid);
  row.destid = narrow(info.destid);
  row.path = narrow(info.path);
  // Only entries the record really holds are read; the stored count is the
  // number of entries written, so that files and itemcount agree.
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(info.itemcount, 0)),
                            info.items.size());
  // A negative itemcount is raised to 0 before the cast, since it would otherwise turn into a huge
  // unsigned number. With itemcount 5 and 3 entries present the row stores 3; with itemcount -1 it
  // stores 0 and both lists stay empty.
  row.itemcount = static_cast<std::int32_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    // files and filetypes grow in step, so the piece at one position in each describes the same
    // item. Items "a" of type 1 and "b" of type 2 give "a|b" and "1|2".
    if (i != 0) {
      row.files += "|";
      row.filetypes += "|";
    }
    row.files += narrow(info.items[i].itemname);
    row.filetypes += std::to_string(info.items[i].itemtype);
  }
  return withNativeTable(kRestoreParams, [&](RestoreParmsTable& t) { return t.writeRow(row); });
}

// The tid is passed on as it stands, so it has to be the same text that saveRestorParmsInfo
// produced by narrowing info.tid.
bool NS_ZELK_DB::delRestorParmsInfo(std::string tid) {
  return withNativeTable(kRestoreParams, [&](RestoreParmsTable& t) { return t.deleteRow(tid); });
}

bool NS_ZELK_DB::getItemCount(std::string /*tid*/, unsigned int& /*count*/) {
  // Kept for the client's interface: the count is never read from here.
  return false;
}
