// Cloud account exports (table "native_clouds") and the exports that reach
// the merge clouds of the main-database object.
#include "ZELKDB/MainDB/NativeCloudsTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

namespace zelkdb::exports {
namespace {

// This leaves room for 64 characters, so a user id of 70 characters is looked up by its first 64.
constexpr std::size_t kUserIdUnits = 65;

// The clouds table of the main database; `failure` when it is unavailable.
template <class R, class Op>
R withClouds(R failure, Op&& op) {
  // The helper lives just as long as this call, and the table is reached through it, so op must
  // not keep the reference it is given. `failure` covers a library that did not start, a helper
  // that could not be made and a null table alike, and its type sets the return type of the
  // export.
  return withNativeTables(failure, [&](NativeTablesHelper& h) {
    NativeCloudsTable* clouds = h.nativeClouds();
    return clouds != nullptr ? op(*clouds) : failure;
  });
}

// The row's clouduid is left unset: the writer passes the key beside the row. A value in
// info.clouduid is therefore ignored when a cloud is stored.
NativeCloudRow toRow(const _tag_ZELK_NATIVE_CLOUD_INFO& info) {
  NativeCloudRow row;
  // The two wide arrays need converting to UTF-8, bounded by their own sizes. The remaining fields
  // are assigned as they are.
  row.userid = wideArg(info.userid, std::size(info.userid));
  row.name = wideArg(info.name, std::size(info.name));
  row.account = info.account;
  row.destid = info.destid;
  row.destpath = info.destpath;
  row.sapcemag = info.sapcemag;
  row.cloudtype = info.cloudtype;
  row.errorcode = info.errorcode;
  row.totalspace = info.totalspace;
  row.totalbackupspace = info.totalbackupspace;
  row.usespace = info.usespace;
  row.usebackupspace = info.usebackupspace;
  row.limitspace = info.limitspace;
  row.updatetime = info.updatetime;
  return row;
}

// The reverse of toRow, except that it also fills clouduid. A reader has to make sure the row
// carries its cloud uid before calling this, or the record goes out with whatever the row held.
void fromRow(const NativeCloudRow& row, _tag_ZELK_NATIVE_CLOUD_INFO& info) {
  info.sapcemag = row.sapcemag;
  info.account = row.account;
  info.errorcode = row.errorcode;
  info.cloudtype = row.cloudtype;
  info.totalspace = row.totalspace;
  info.totalbackupspace = row.totalbackupspace;
  info.usespace = row.usespace;
  info.usebackupspace = row.usebackupspace;
  info.limitspace = row.limitspace;
  info.updatetime = row.updatetime;
  info.destid = row.destid;
  info.destpath = row.destpath;
  // The bounds are taken from the destination arrays, so resizing a field in the record changes
  // its limit here without further edits.
  toWideBounded(row.clouduid, info.clouduid, std::size(info.clouduid));
  toWideBounded(row.userid, info.userid, std::size(info.userid));
  toWideBounded(row.name, info.name, std::size(info.name));
}

// One read of a single row into the caller's record, which stays unchanged
// when there is no row.
template <class Read>
bool readInto(_tag_ZELK_NATIVE_CLOUD_INFO& info, Read&& read) {
  // A reader gives two answers: its return value says whether the read worked, and `found` says
  // whether there was a row. Both must be true before the caller's record is touched, which is why
  // the row is read into a local first.
  NativeCloudRow row;
  bool found = false;
  if (!read(&row, &found) || !found) return false;
  fromRow(row, info);
  return true;
}

// The single-column updates below all end here, so they share one way of failing. The value
// travels as 64 bits whatever the column; the int of updateSpaceMagByCloudUid is widened on the
// way in.
bool setFigure(const std::string& cloudUid, CloudFigure figure, std::int64_t value) {
  return withClouds(false,
                    [&](NativeCloudsTable& t) { return t.setFigure(cloudUid, figure, value); });
}

}  // namespace
}  // namespace zelkdb::exports

using zelkdb::CloudFigure;
using zelkdb::NativeCloudRow;
using zelkdb::NativeCloudsTable;
using zelkdb::ZELKDB;
using namespace zelkdb::exports;

bool NS_ZELK_DB::setNativeCloudInfo(const wchar_t* cloudUid,
                                    const _tag_ZELK_NATIVE_CLOUD_INFO& info) {
  const std::string key = wideArg(cloudUid, kCloudUidUnits);
  // The row is built inside the lambda, so the conversion happens after the table has been
  // reached. The key is the cloudUid argument cut to 259 characters.
  return withClouds(false, [&](NativeCloudsTable& t) { return t.write(key, toRow(info)); });
}

bool NS_ZELK_DB::getNativeCloudInfo(const wchar_t* cloudUid, _tag_ZELK_NATIVE_CLOUD_INFO& info) {
  const std::string key = wideArg(cloudUid, kCloudUidUnits);
  return withClouds(false, [&](NativeCloudsTable& t) {
    // The uid is set in the row even when `found` stays false. That does no harm, because readInto
    // then drops the row without copying it.
    return readInto(info, [&](NativeCloudRow* row, bool* found) {
      if (!t.readByUid(key, row, found)) return false;
      row->clouduid = key;  // the record names the row as the caller asked
      return true;
    });
  });
}

bool NS_ZELK_DB::getUsersNativeCloudInfo(const wchar_t* userId,
                                         _tag_ZELK_NATIVE_CLOUD_INFO& info) {
  // The user id has a tighter bound than the cloud uids in this file: 64 characters against 259.
  const std::string key = wideArg(userId, kUserIdUnits);
  return withClouds(false, [&](NativeCloudsTable& t) {
    return readInto(info, [&](NativeCloudRow* row, bool* found) {
      // The key is a user id here, so it cannot supply the cloud uid as in getNativeCloudInfo. The
      // record gets the clouduid that readByUserId leaves in the row.
      return t.readByUserId(key, row, found);
    });
  });
}

bool NS_ZELK_DB::getNativeClouds(std::vector<_tag_ZELK_NATIVE_CLOUD_INFO>& clouds) {
  return withClouds(false, [&](NativeCloudsTable& t) {
    // The rows are read in full before the first append, so a failed read leaves the caller's
    // vector unchanged. Earlier contents of the vector are kept and the new records follow them.
    std::vector<NativeCloudRow> rows;
    if (!t.readAll(&rows)) return false;
    for (const NativeCloudRow& row : rows) {
      // A fresh zeroed record for each row keeps the text of one cloud from showing up in the
      // next.
      _tag_ZELK_NATIVE_CLOUD_INFO info{};
      fromRow(row, info);
      clouds.push_back(std::move(info));
    }
    return true;
  });
}

// This returns a numeric code, not a success flag, so do not test it as a bool. kNameMissing is
// also the answer when the library cannot start or the table cannot be had.
unsigned int NS_ZELK_DB::getCloudNameByID(const wchar_t* cloudUid, std::string& name) {
  const std::string key = wideArg(cloudUid, kCloudUidUnits);
  return withClouds(NativeCloudsTable::kNameMissing,
                    [&](NativeCloudsTable& t) { return t.readName(key, &name); });
}

bool NS_ZELK_DB::delNativeCloud(const wchar_t* cloudUid) {
  const std::string key = wideArg(cloudUid, kCloudUidUnits);
  return withClouds(false, [&](NativeCloudsTable& t) { return t.remove(key); });
}

// The narrow uid is passed on at full length, whereas the exports that take a wide uid cut it to
// 259 characters. The two forms name the same row as long as the uid stays within that bound.
bool NS_ZELK_DB::updateNativeTotalSpaceByCloudUid(const std::string& cloudUid,
                                                  const std::int64_t& space) {
  return setFigure(cloudUid, CloudFigure::kTotalSpace, space);
}

bool NS_ZELK_DB::updateNativeTotalBackupSpaceByCloudUid(const std::string& cloudUid,
                                                        const std::int64_t& space) {
  return setFigure(cloudUid, CloudFigure::kTotalBackupSpace, space);
}

bool NS_ZELK_DB::updateNativeUseSpaceByCloudUid(const std::string& cloudUid,
                                                const std::int64_t& space) {
  return setFigure(cloudUid, CloudFigure::kUseSpace, space);
}

bool NS_ZELK_DB::updateNativeUseBackupSpaceByCloudUid(const std::string& cloudUid,
                                                      const std::int64_t& space) {
  return setFigure(cloudUid, CloudFigure::kUseBackupSpace, space);
}

bool NS_ZELK_DB::updateNativeLimitSpaceByCloudUid(const std::string& cloudUid,
                                                  const std::int64_t& space) {
  return setFigure(cloudUid, CloudFigure::kLimitSpace, space);
}

bool NS_ZELK_DB::updateSpaceMagByCloudUid(const std::string& cloudUid, const int& spaceMag) {
  return setFigure(cloudUid, CloudFigure::kSpaceMag, spaceMag);
}

bool NS_ZELK_DB::updateCloudInfoChangeTime(const wchar_t* cloudUid, const std::int64_t& time) {
  // This is the one figure whose export takes a wide uid, so the conversion and its bound are
  // applied here before the shared path.
  return setFigure(wideArg(cloudUid, kCloudUidUnits), CloudFigure::kUpdateTime, time);
}

bool NS_ZELK_DB::updateNativeItemUidInCloudByCloudUid(const std::string& cloudUid,
                                                      const std::string& destId,
                                                      const std::string& destPath) {
  // The id and the path of the destination go to the table in one call, so this export offers no
  // way to change one without giving the other.
  return withClouds(false, [&](NativeCloudsTable& t) {
    return t.setDestination(cloudUid, destId, destPath);
  });
}

bool NS_ZELK_DB::getCloudInfoChangeTime(const wchar_t* cloudUid, std::int64_t& time) {
  const std::string key = wideArg(cloudUid, kCloudUidUnits);
  return withClouds(false, [&](NativeCloudsTable& t) {
    bool found = false;
    // The order matters: `found` is looked at after a read that worked. A missing row and a failed
    // read both give false here, unlike getMergeCloudInfoChangeTime, where a missing group is a
    // valid answer.
    return t.readUpdateTime(key, &time, &found) && found;
  });
}

bool NS_ZELK_DB::delNativeMergeCloud(const std::string& groupId) {
  // Merge clouds are reached through the main-database object itself, without the tables helper.
  // Its methods answer with a code where 0 is success, hence the comparison that turns it into a
  // bool.
  return withMainDb(false, [&](ZELKDB& db) { return db.delMergeCloud(groupId) == 0; });
}

bool NS_ZELK_DB::getMergeCloudInfoChangeTime(const std::string& groupId, std::int64_t& time) {
  return withMainDb(false, [&](ZELKDB& db) {
    MergeCloudInfo cloud{};
    // Three outcomes follow. Code 0 gives the stored time and true, kCodeNoMergeCloud gives 0 and
    // true, and another code gives 0 and false. When the library or the main database is not
    // available, this line is not reached and the caller's time keeps its old value.
    const int code = db.getMergeCloud(groupId, cloud);
    // A missing group reads as time 0 and is an answer; a failed read is not.
    time = code == 0 ? cloud.update_time : 0;
    return code == 0 || code == zelkdb::kCodeNoMergeCloud;
  });
}

bool NS_ZELK_DB::updateMgrerCloudInfoChangeTime(const std::string& groupId,
                                                const std::int64_t& time) {
  // The time is written through the wide form of the id. Bytes that are not
  // UTF-8 name no group that form can reach (the sibling exports match the
  // narrow id byte for byte), so they are refused rather than turned into
  // another id such as "".
  std::wstring wideId;
  // The check comes before withMainDb, so a refused id does not even start the library.
  if (!zelkdb::toWide(groupId, &wideId)) return false;
  return withMainDb(false,
                    [&](ZELKDB& db) { return db.setMergeCloudChangeTimeW(wideId, time) == 0; });
}
