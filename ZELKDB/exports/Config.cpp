// Client configuration exports (table "native_config"), keyed by the
// computer id.
#include "ZELKDB/MainDB/NativeConfigTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/exports/ExportShape.h"

namespace zelkdb::exports {
namespace {

// The computer id is bounded like a task uid (64 characters).
constexpr std::size_t kPcidUnits = kUidUnits;
// Other wide settings are bounded at 259 characters.
constexpr std::size_t kSettingUnits = kCloudUidUnits;

// The setters and setConfigInfo go through here, so the computer id is bounded in one place and op
// receives the finished key. The result is false when the library does not start, the helper
// cannot be made or the table is null; otherwise it is the answer of op.
template <class Op>
bool withConfig(const wchar_t* pcid, Op&& op) {
  const std::string key = wideArg(pcid, kPcidUnits);
  return withNativeTables(false, [&](NativeTablesHelper& h) {
    NativeConfigTable* config = h.nativeConfig();
    // The null test must stay on the left, since op is handed a dereferenced pointer.
    return config != nullptr && op(*config, key);
  });
}

// Numeric settings share this path as 64-bit values. The switches below pass 1 or 0, and the int
// settings are widened.
bool setNumber(const wchar_t* pcid, ConfigNumber column, std::int64_t value) {
  return withConfig(pcid, [&](NativeConfigTable& t, const std::string& key) {
    return t.setNumber(key, column, value);
  });
}

bool setText(const wchar_t* pcid, ConfigText column, const wchar_t* value) {
  // A null value becomes "" and is handed to the table as such, so passing null does not mean
  // leaving the setting alone. A text of 300 characters is cut to its first 259.
  const std::string text = wideArg(value, kSettingUnits);
  return withConfig(pcid, [&](NativeConfigTable& t, const std::string& key) {
    return t.setText(key, column, text);
  });
}

// The pcid is the bounded key made by withConfig, so the new row is found again by the setters,
// which derive their key the same way.
NativeConfigRow toRow(const std::string& pcid, const _tag_ZELK_PARAM_DETAIL& info) {
  NativeConfigRow row;
  row.pcid = pcid;
  row.offspeed = info.offspeed;
  row.offcpu = info.offcpu;
  row.offcachepath = info.offcachepath;
  row.offproxy = info.offproxy;
  row.proxyoffaccount = info.proxyoffaccount;
  row.proxytype = info.proxytype;
  row.maxuploadspeed = info.maxuploadspeed;
  row.maxdownloadspeed = info.maxdownloadspeed;
  row.cpu = info.cpu;
  row.proxyservice = info.proxyservice;
  row.proxyport = info.proxyport;
  row.proxyaccount = info.proxyaccount;
  row.proxypass = info.proxypass;
  // The cache path is the one field converted here, and its bound is the size of the array in the
  // record. setCacheFullPath uses kSettingUnits instead, so keep the two in step if either
  // changes.
  row.cachefullpath = wideArg(info.cachefullpath, std::size(info.cachefullpath));
  return row;
}

}  // namespace
}  // namespace zelkdb::exports

using zelkdb::ConfigNumber;
using zelkdb::ConfigText;
using zelkdb::NativeConfigTable;
using namespace zelkdb::exports;

bool NS_ZELK_DB::setConfigInfo(const wchar_t* pcid, const _tag_ZELK_PARAM_DETAIL& info) {
  // This hands the table a complete row through insertIfMissing. The setters below pass a single
  // column, which is the way to change one setting and leave the others out of it.
  return withConfig(pcid, [&](NativeConfigTable& t, const std::string& key) {
    return t.insertIfMissing(toRow(key, info));
  });
}

// The settings are only ever written by the library; reading them back is the
// client's own business, so this answers whether the table is reachable.
bool NS_ZELK_DB::getConfigInfo(const wchar_t* /*pcid*/, _tag_ZELK_PARAM_DETAIL& /*info*/) {
  // True means that the library started and a tables helper could be made. The caller's record is
  // left untouched, so its contents say nothing about stored settings.
  return withNativeTables(false, [](zelkdb::NativeTablesHelper&) { return true; });
}

bool NS_ZELK_DB::setMaxUploadSpeed(const wchar_t* pcid, std::int64_t speed) {
  return setNumber(pcid, ConfigNumber::kMaxUploadSpeed, speed);
}

bool NS_ZELK_DB::setMaxDownloadSpeed(const wchar_t* pcid, std::int64_t speed) {
  return setNumber(pcid, ConfigNumber::kMaxDownloadSpeed, speed);
}

bool NS_ZELK_DB::setcpu(const wchar_t* pcid, int cpu) {
  return setNumber(pcid, ConfigNumber::kCpu, cpu);
}

bool NS_ZELK_DB::setCacheFullPath(const wchar_t* pcid, const wchar_t* path) {
  return setText(pcid, ConfigText::kCacheFullPath, path);
}

bool NS_ZELK_DB::setOffSpeed(const wchar_t* pcid, bool off) {
  // The switch becomes 1 or 0 because it shares the numeric path. The argument says whether the
  // limit is off, so true gives 1.
  return setNumber(pcid, ConfigNumber::kOffSpeed, off ? 1 : 0);
}

bool NS_ZELK_DB::setOffCpu(const wchar_t* pcid, bool off) {
  return setNumber(pcid, ConfigNumber::kOffCpu, off ? 1 : 0);
}

bool NS_ZELK_DB::setOffCachePath(const wchar_t* pcid, bool off) {
  return setNumber(pcid, ConfigNumber::kOffCachePath, off ? 1 : 0);
}

bool NS_ZELK_DB::setOffProxy(const wchar_t* pcid, bool off) {
  return setNumber(pcid, ConfigNumber::kOffProxy, off ? 1 : 0);
}

bool NS_ZELK_DB::setOffProxyAccount(const wchar_t* pcid, bool off) {
  return setNumber(pcid, ConfigNumber::kProxyOffAccount, off ? 1 : 0);
}

bool NS_ZELK_DB::setProxyType(const wchar_t* pcid, int type) {
  return setNumber(pcid, ConfigNumber::kProxyType, type);
}

bool NS_ZELK_DB::setProxyServei(const wchar_t* pcid, const wchar_t* server) {
  return setText(pcid, ConfigText::kProxyService, server);
}

bool NS_ZELK_DB::setProxyPost(const wchar_t* pcid, const wchar_t* port) {
  // The port is handled as text, not as a number, and is not checked here for being numeric.
  return setText(pcid, ConfigText::kProxyPort, port);
}

bool NS_ZELK_DB::setProxyAccount(const wchar_t* pcid, const wchar_t* account) {
  return setText(pcid, ConfigText::kProxyAccount, account);
}

bool NS_ZELK_DB::setProxyPass(const wchar_t* pcid, const wchar_t* password) {
  return setText(pcid, ConfigText::kProxyPass, password);
}
