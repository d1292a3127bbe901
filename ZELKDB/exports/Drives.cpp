// Drives of a backup version (table drive_N; version 0 uses drive_1) and the
// task's error items.
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"

using zelkdb::TaskInfoHelper;
using namespace zelkdb::exports;

// Dids are looked up with the bound they are stored with (259 characters), so
// that a long did finds its own row and not one sharing its first characters.
bool NS_ZELK_DB::getTaskCloudDefByCloudUid(const wchar_t* uid, const int& version,
                                           const wchar_t* did, _tag_ZELK_CLOUD_ITEM_DEF& cloud) {
  return withTaskInfoHelper(uid, version, false, [&](TaskInfoHelper& h) {
    return h.getCloudDefByDid(wideArg(did, kCloudUidUnits), cloud);
  });
}

bool NS_ZELK_DB::getTaskCloudDefByCloudUid(const wchar_t* uid, const int& version,
                                           const wchar_t* did, _tag_ZELK_DRIVE_ITEM& drive) {
  return withTaskInfoHelper(uid, version, false, [&](TaskInfoHelper& h) {
    return h.getDriveByDid(wideArg(did, kCloudUidUnits), drive);
  });
}

bool NS_ZELK_DB::updataTaskCloudDef(const wchar_t* uid, const int& version,
                                    const _tag_ZELK_DRIVE_ITEM& drive) {
  return withTaskInfoHelper(uid, version, false,
                            [&](TaskInfoHelper& h) { return h.updateDrive(drive); });
}

bool NS_ZELK_DB::getTaskCloudInfoById(const wchar_t* uid, const int& version, const int& id,
                                      _tag_ZELK_DRIVE_ITEM& drive) {
  return withTaskInfoHelper(uid, version, false,
                            [&](TaskInfoHelper& h) { return h.getDriveById(id, drive); });
}

bool NS_ZELK_DB::setFileErrorInfo(const wchar_t* uid, const _tag_ZELK_ERROR_INFO& info) {
  return withTaskInfoHelper(uid, 0, false,
                            [&](TaskInfoHelper& h) { return h.setFileErrorInfo(info); });
}

bool NS_ZELK_DB::getErrorItemsInfo(const wchar_t* uid, std::vector<_tag_ZELK_ERROR_INFO>& items) {
  return withTaskInfoHelper(uid, 0, false,
                            [&](TaskInfoHelper& h) { return h.getErrorItemsInfo(items); });
}
