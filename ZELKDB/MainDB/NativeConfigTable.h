// The table "native_config" of the main database: the client's settings per
// computer (speed and CPU limits, cache folder, proxy with its protected
// password, and the switches that turn each setting group off).
//
// The main-database object owns the one instance and attaches it as
// "native_config" on the main connection. proxypass is stored only in its
// protected form (protectSecret) and never logged; a write that cannot
// protect it fails and stores nothing.
#ifndef ZELKDB_MAINDB_NATIVECONFIGTABLE_H_
#define ZELKDB_MAINDB_NATIVECONFIGTABLE_H_

#include <cstdint>
#include <string>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One row of native_config in memory (proxypass in clear).
struct NativeConfigRow {
  bool offspeed = false;
  bool offcpu = false;
  bool offcachepath = false;
  bool offproxy = false;
  std::string pcid;
  std::int64_t maxuploadspeed = 0;
  std::int64_t maxdownloadspeed = 0;
  std::int32_t cpu = 0;
  std::string cachefullpath;
  bool proxyoffaccount = false;
  std::int32_t proxytype = 0;
  std::string proxyservice;
  std::string proxyport;
  std::string proxyaccount;
  std::string proxypass;
};

// The number columns that the single-setting writes address.
enum class ConfigNumber {
  kMaxUploadSpeed,
  kMaxDownloadSpeed,
  kCpu,
  kOffSpeed,
  kOffCpu,
  kOffCachePath,
  kOffProxy,
  kProxyOffAccount,
  kProxyType,
};

// The text columns that the single-setting writes address.
enum class ConfigText {
  kCacheFullPath,
  kProxyService,
  kProxyPort,
  kProxyAccount,
  kProxyPass,  // protected before it is stored
};

class NativeConfigTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "native_config";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "pcid,maxuploadspeed,maxdownloadspeed,cpu,cachefullpath,proxyservice,proxyport,proxyaccount,proxypass,proxytype,proxyoffaccount,offspeed,offcpu,offcachepath,offproxy";

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // ---- row operations (keys and texts bound as parameters) -------------------
  // Inserts `row` (keyed by row.pcid) unless a row of that pcid exists, which
  // is left as it is; true in both cases when the statements ran.
  [[nodiscard]] bool insertIfMissing(const NativeConfigRow& row);
  // One setting of the row of `pcid`; no row means nothing changes (true).
  [[nodiscard]] bool setNumber(const std::string& pcid, ConfigNumber column, std::int64_t value);
  [[nodiscard]] bool setText(const std::string& pcid, ConfigText column, const std::string& value);
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_NATIVECONFIGTABLE_H_
