// The merge clouds of the main database: rows of "group_clouds", which has
// no table class, read and written in UTF-8 or UTF-16 statement texts, and
// the JSON text of their member lists.
#include <sqlite3.h>

#include <json/json.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZELKDB/MainDB/ZELKDB.h"
#include "ZELKDB/MainDB/ZELKDBStatements.h"
#include "ZELKDB/common/JsonText.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/sqlite/ResultCodes.h"
#include "ZELKDB/sqlite/Statement.h"

namespace zelkdb {

namespace {

using main_db::kFailed;
using main_db::kOk;
using main_db::runWrite;

// SQLite table names are case-insensitive; the stored spelling is returned.
constexpr const char* kTableNamedSql =
    "select name from sqlite_master where type = 'table' and name = ? collate nocase";

// Statement texts of the merge cloud operations, UTF-8 and UTF-16 forms.
#define ZELK_SQL_PAIR(name, text)            \
  constexpr std::string_view name = text;    \
  constexpr std::u16string_view name##W = u"" text

ZELK_SQL_PAIR(kSelectMergeCloud,
              "select group_cloud_id, group_cloud_name, cloudids, update_time from group_clouds "
              "where group_cloud_id = ?");
ZELK_SQL_PAIR(kSelectMergeClouds,
              "select group_cloud_id, group_cloud_name, cloudids from group_clouds");
ZELK_SQL_PAIR(kUpdateMergeCloud,
              "update group_clouds set group_cloud_name = ?, cloudids = ? where group_cloud_id = ?");
ZELK_SQL_PAIR(kInsertMergeCloud,
              "insert into group_clouds (group_cloud_id, group_cloud_name, cloudids, other, "
              "update_time) values (?, ?, ?, ?, ?)");
ZELK_SQL_PAIR(kUpdateMergeCloudTime,
              "update group_clouds set update_time = ? where group_cloud_id = ?");
ZELK_SQL_PAIR(kDeleteMergeCloud, "delete from group_clouds where group_cloud_id = ?");

#undef ZELK_SQL_PAIR

// UTF-8 to UTF-16 for statement texts prepared in their wide form.
std::u16string toUtf16(std::string_view utf8) {
  std::wstring wide;
  (void)toWideWin(utf8, &wide);  // an empty result is a valid (empty) text
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t unit : wide) {
    const auto cp = static_cast<std::uint32_t>(unit);
    if constexpr (sizeof(wchar_t) == 2) {
      out.push_back(static_cast<char16_t>(cp));
    } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
      const std::uint32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::wstring wideText(std::string_view utf8) {
  std::wstring out;
  (void)toWideWin(utf8, &out);  // bad bytes read as U+FFFD; empty stays empty
  return out;
}

bool prepareStatement(Statement& st, sqlite3* db, std::string_view sql,
                      std::u16string_view sqlW, bool wide) {
  if (db == nullptr) return false;
  const int rc = wide ? st.prepare16(db, sqlW) : st.prepare(db, sql);
  return rc == SQLITE_OK && st.valid();
}

}  // namespace

// ---- member text ---------------------------------------------------------------

std::string ZELKDB::membersToText(const std::vector<MergeCloudItem>& members) {
  Json::Value root;  // null: the stored form of an empty list
  if (!members.empty()) {
    root = Json::Value(Json::arrayValue);
    for (const MergeCloudItem& member : members) {
      Json::Value item(Json::objectValue);
      item["cloudId"] = member.cloudId;
      item["isExistData"] = member.isExistData;
      root.append(item);
    }
  }
  Json::FastWriter writer;
  return writer.write(root);
}

std::vector<MergeCloudItem> ZELKDB::membersFromText(const std::string& text) {
  std::vector<MergeCloudItem> members;
  // The column may have been written by another program: any JSON is read,
  // and whatever is not an array of objects is skipped rather than trusted.
  try {
    Json::Value root;
    if (!parseJsonText(text, &root)) return members;
    if (!root.isArray()) return members;
    for (const Json::Value& element : root) {
      if (!element.isObject()) continue;
      MergeCloudItem member{};
      const Json::Value& flag = element["isExistData"];
      member.isExistData = flag.isConvertibleTo(Json::booleanValue) ? flag.asBool() : false;
      const Json::Value& id = element["cloudId"];
      if (id.isConvertibleTo(Json::stringValue)) member.cloudId = id.asString();
      members.push_back(std::move(member));
    }
  } catch (const std::exception&) {
    members.clear();
  }
  return members;
}

namespace {

// Reads the first merge cloud of `id`; `noRowCode` when there is none.
int readMergeCloud(sqlite3* db, const std::string& id, bool wide, int noRowCode,
                   MergeCloudInfo* out) {
  Statement st;
  if (!prepareStatement(st, db, kSelectMergeCloud, kSelectMergeCloudW, wide)) return kFailed;
  if (!st.bindAll({sqlText(id)})) return kFailed;
  if (!st.step()) return st.succeeded() ? noRowCode : kFailed;
  out->group_cloud_id = st.string(0);
  out->group_cloud_name = st.string(1);
  out->members = ZELKDB::membersFromText(st.string(2));
  out->update_time = st.int64(3);
  return kOk;
}

// Appends every merge cloud with update_time 0. Rows read before a failing
// step are kept: the select was prepared, which is what the result reports.
int readMergeClouds(sqlite3* db, bool wide, std::vector<MergeCloudInfo>* out) {
  Statement st;
  if (!prepareStatement(st, db, kSelectMergeClouds, kSelectMergeCloudsW, wide)) return kFailed;
  while (st.step()) {
    MergeCloudInfo info{};
    info.update_time = 0;
    info.group_cloud_id = st.string(0);
    info.group_cloud_name = st.string(1);
    info.members = ZELKDB::membersFromText(st.string(2));
    out->push_back(std::move(info));
  }
  return kOk;
}

MergeCloudInfoW toWideInfo(const MergeCloudInfo& info) {
  MergeCloudInfoW wide{};
  wide.update_time = info.update_time;
  wide.group_cloud_name = wideText(info.group_cloud_name);
  wide.group_cloud_id = wideText(info.group_cloud_id);
  for (const MergeCloudItem& member : info.members) {
    MergeCloudItemW item{};
    item.isExistData = member.isExistData;
    item.cloudId = wideText(member.cloudId);
    wide.members.push_back(std::move(item));
  }
  return wide;
}

}  // namespace

// ---- merge clouds ----------------------------------------------------------------

int ZELKDB::writeMergeCloud(const std::string& id, const std::string& name,
                            const std::vector<MergeCloudItem>& members, std::int64_t updateTime,
                            bool wide) {
  sqlite3* db = handle();
  bool exists = false;
  {
    Statement select;
    if (!prepareStatement(select, db, kSelectMergeCloud, kSelectMergeCloudW, wide)) {
      return kFailed;
    }
    if (!select.bindAll({sqlText(id)})) return kFailed;
    exists = select.step();
    if (!exists && !select.succeeded()) return kFailed;
  }
  const std::string memberText = membersToText(members);
  Statement write;
  if (exists) {
    // The change time is the client's and is written only on its own.
    if (!prepareStatement(write, db, kUpdateMergeCloud, kUpdateMergeCloudW, wide)) {
      return kFailed;
    }
    return runWrite(write, {sqlText(name), sqlText(memberText), sqlText(id)});
  }
  if (!prepareStatement(write, db, kInsertMergeCloud, kInsertMergeCloudW, wide)) return kFailed;
  static const std::string kEmptyOther;
  return runWrite(write, {sqlText(id), sqlText(name), sqlText(memberText), sqlText(kEmptyOther),
                          sqlInt(updateTime)});
}

int ZELKDB::getMergeCloudW(const std::wstring& id, MergeCloudInfoW& info) {
  MergeCloudInfo narrow{};
  const int code = readMergeCloud(handle(), toUtf8(id), true, kCodeNoMergeCloudW, &narrow);
  if (code == kOk) info = toWideInfo(narrow);
  return code;
}

int ZELKDB::setMergeCloudW(const std::wstring& id, const MergeCloudInfoW& info) {
  std::vector<MergeCloudItem> members;
  members.reserve(info.members.size());
  for (const MergeCloudItemW& member : info.members) {
    MergeCloudItem item{};
    item.isExistData = member.isExistData;
    item.cloudId = toUtf8(member.cloudId);
    members.push_back(std::move(item));
  }
  return writeMergeCloud(toUtf8(id), toUtf8(info.group_cloud_name), members, info.update_time,
                         true);
}

int ZELKDB::setMergeCloudChangeTimeW(const std::wstring& id, const std::int64_t& updateTime) {
  Statement st;
  if (!prepareStatement(st, handle(), kUpdateMergeCloudTime, kUpdateMergeCloudTimeW, true)) {
    return kFailed;
  }
  const std::string key = toUtf8(id);
  return runWrite(st, {sqlInt(updateTime), sqlText(key)});
}

int ZELKDB::getMergeCloudsW(std::vector<MergeCloudInfoW>& clouds) {
  std::vector<MergeCloudInfo> narrow;
  const int code = readMergeClouds(handle(), true, &narrow);
  for (const MergeCloudInfo& info : narrow) clouds.push_back(toWideInfo(info));
  return code;
}

int ZELKDB::clearNamedTable(const std::string& tableName, bool wide) {
  sqlite3* db = handle();
  if (db == nullptr) return kFailed;
  // The name comes from the caller: accept only the name of an existing table
  // (in any letter case, as SQLite does), and put the table's stored name, as
  // a quoted identifier, into the statement text.
  std::string storedName;
  {
    Statement check;
    if (check.prepare(db, kTableNamedSql) != SQLITE_OK || !check.valid()) return kFailed;
    if (!check.bindAll({sqlText(tableName)})) return kFailed;
    if (!check.step()) return kFailed;  // no such table, or the check failed
    storedName = check.string(0);
  }
  const std::string sql = "delete from \"" + replaceAll(storedName, "\"", "\"\"") + "\"";
  Statement del;
  const int rc = wide ? del.prepare16(db, toUtf16(sql)) : del.prepare(db, sql);
  if (rc != SQLITE_OK || !del.valid()) return kFailed;
  return del.run() ? kOk : kFailed;
}

int ZELKDB::clearTableW(std::wstring tableName) { return clearNamedTable(toUtf8(tableName), true); }

int ZELKDB::clearMergeCloudsW() { return clearTableW(L"group_clouds"); }

int ZELKDB::delMergeCloudW(std::wstring id) {
  Statement st;
  if (!prepareStatement(st, handle(), kDeleteMergeCloud, kDeleteMergeCloudW, true)) {
    return kFailed;
  }
  const std::string key = toUtf8(id);
  return runWrite(st, {sqlText(key)});
}

int ZELKDB::getMergeCloud(const std::string& id, MergeCloudInfo& info) {
  MergeCloudInfo read{};
  const int code = readMergeCloud(handle(), id, false, kCodeNoMergeCloud, &read);
  if (code == kOk) info = std::move(read);
  return code;
}

int ZELKDB::setMergeCloud(const std::string& id, const MergeCloudInfo& info) {
  return writeMergeCloud(id, info.group_cloud_name, info.members, info.update_time, false);
}

int ZELKDB::getMergeClouds(std::vector<MergeCloudInfo>& clouds) {
  return readMergeClouds(handle(), false, &clouds);
}

int ZELKDB::clearTable(std::string tableName) { return clearNamedTable(tableName, false); }

int ZELKDB::clearMergeClouds() { return clearMergeCloudsW(); }

int ZELKDB::delMergeCloud(std::string id) {
  Statement st;
  if (!prepareStatement(st, handle(), kDeleteMergeCloud, kDeleteMergeCloudW, false)) {
    return kFailed;
  }
  return runWrite(st, {sqlText(id)});
}

int ZELKDB::getMergeCloudIdsOfCloud(std::string cloudId, std::vector<std::string>& ids) {
  std::vector<MergeCloudInfo> clouds;
  (void)getMergeClouds(clouds);  // a failed read simply finds nothing
  for (const MergeCloudInfo& cloud : clouds) {
    for (const MergeCloudItem& member : cloud.members) {
      if (member.cloudId == cloudId) ids.push_back(cloud.group_cloud_id);
    }
  }
  return kOk;
}

int ZELKDB::removeCloudFromMergeClouds(std::string cloudId) {
  std::vector<std::string> ids;
  (void)getMergeCloudIdsOfCloud(cloudId, ids);
  // An id listed twice comes twice, so a cloud listed twice loses both entries.
  for (const std::string& id : ids) {
    MergeCloudInfo cloud{};
    if (getMergeCloud(id, cloud) != kOk) continue;
    for (auto it = cloud.members.begin(); it != cloud.members.end(); ++it) {
      if (it->cloudId == cloudId) {
        cloud.members.erase(it);
        break;
      }
    }
    // Best effort per merge cloud: one failed write must not stop the others.
    (void)setMergeCloud(id, cloud);
  }
  return kOk;
}

}  // namespace zelkdb
