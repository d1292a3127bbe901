/*
 * Inserts the settings row of a computer once and afterwards changes it one column at a time. The
 * enum value of a setting is the index into an array of fixed update statements, so each array
 * must keep the order of its enum. insertIfMissing() has to come before the setters, because they
 * only update and do not create a row. Both ways of storing proxypass pass through
 * protectProxyPass() before the statement runs.
 */
#include "ZELKDB/MainDB/NativeConfigTable.h"

#include "ZELKDB/common/Log.h"
#include "ZELKDB/platform/SecretBox.h"

namespace zelkdb {

namespace {

// Every column is declared not null and none has a default, so kInsert must supply all fifteen
// values.
constexpr const char* kCreateColumns =
    "pcid varchar(65) not null,"
    "maxuploadspeed long long not null,"
    "maxdownloadspeed long long not null,"
    "cpu int not null,"
    "cachefullpath varchar(1024) not null,"
    "proxyservice varchar(1024) not null,"
    "proxyport varchar(65) not null,"
    "proxyaccount varchar(1024) not null,"
    "proxypass varchar(1024) not null,"
    "proxytype int not null,"
    "proxyoffaccount int not null,"
    "offspeed int not null,"
    "offcpu int not null,"
    "offcachepath int not null,"
    "offproxy int not null,"
    "PRIMARY KEY(pcid)";

constexpr const char* kExists = "select 1 from native_config where pcid = ? limit 1";
constexpr const char* kInsert =
    "insert into native_config(pcid,maxuploadspeed,maxdownloadspeed,cpu,cachefullpath,"
    "proxyservice,proxyport,proxyaccount,proxypass,proxytype,proxyoffaccount,offspeed,offcpu,"
    "offcachepath,offproxy) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// Indexed by ConfigNumber.
constexpr const char* kSetNumber[] = {
    "update native_config set maxuploadspeed = ? where pcid = ?",
    "update native_config set maxdownloadspeed = ? where pcid = ?",
    "update native_config set cpu = ? where pcid = ?",
    "update native_config set offspeed = ? where pcid = ?",
    "update native_config set offcpu = ? where pcid = ?",
    "update native_config set offcachepath = ? where pcid = ?",
    "update native_config set offproxy = ? where pcid = ?",
    "update native_config set proxyoffaccount = ? where pcid = ?",
    "update native_config set proxytype = ? where pcid = ?",
};

// Indexed by ConfigText.
constexpr const char* kSetText[] = {
    "update native_config set cachefullpath = ? where pcid = ?",
    "update native_config set proxyservice = ? where pcid = ?",
    "update native_config set proxyport = ? where pcid = ?",
    "update native_config set proxyaccount = ? where pcid = ?",
    "update native_config set proxypass = ? where pcid = ?",
};

std::int64_t flag(bool value) { return value ? 1 : 0; }

// The protected form of the proxy password. One that cannot be protected is
// never stored in clear: the write is refused with a log line naming no value.
bool protectProxyPass(const std::string& plain, std::string* sealed) {
  if (protectSecret(plain, sealed)) return true;
  ZELK_LOG_ERROR("[native_config]no key to protect the proxy password; not written");
  return false;
}

}  // namespace

bool NativeConfigTable::createTable() { return createWith(kCreateColumns, {}, kColumnList); }

bool NativeConfigTable::insertIfMissing(const NativeConfigRow& row) {
  if (handle() == nullptr) return false;
  {
    // The inner block releases the lookup statement before the insert is prepared.
    CachedStatement st = handle()->prepare(kExists);
    if (!st.bindAll({sqlText(row.pcid)})) return false;
    // An existing row ends the call before the password is handled, so this path succeeds even
    // when no protection key is available.
    if (st.step()) return true;
    // Having no row is the normal way on to the insert; a lookup that failed must not be taken for
    // it.
    if (!st.succeeded()) return false;
  }
  std::string proxypass;
  if (!protectProxyPass(row.proxypass, &proxypass)) return false;
  return handle()->execute(
      kInsert, {sqlText(row.pcid), sqlInt(row.maxuploadspeed), sqlInt(row.maxdownloadspeed),
                sqlInt(row.cpu), sqlText(row.cachefullpath), sqlText(row.proxyservice),
                sqlText(row.proxyport), sqlText(row.proxyaccount), sqlText(proxypass),
                sqlInt(row.proxytype), sqlInt(flag(row.proxyoffaccount)),
                sqlInt(flag(row.offspeed)), sqlInt(flag(row.offcpu)),
                sqlInt(flag(row.offcachepath)), sqlInt(flag(row.offproxy))});
}

bool NativeConfigTable::setNumber(const std::string& pcid, ConfigNumber column,
                                  std::int64_t value) {
  // kCpu, for example, is 2 and selects the third statement. The range test below keeps a number
  // cast from outside the enum from reading past the array.
  const auto index = static_cast<std::size_t>(column);
  if (handle() == nullptr || index >= std::size(kSetNumber)) return false;
  // The value is stored as given, without the 0 or 1 conversion that insertIfMissing() applies to
  // switches, so callers pass 0 or 1 for the off columns.
  return handle()->execute(kSetNumber[index], {sqlInt(value), sqlText(pcid)});
}

bool NativeConfigTable::setText(const std::string& pcid, ConfigText column,
                                const std::string& value) {
  const auto index = static_cast<std::size_t>(column);
  if (handle() == nullptr || index >= std::size(kSetText)) return false;
  // Every text but the password is stored unchanged. A new secret column would need to be excluded
  // here as well, or it would be written in clear.
  if (column != ConfigText::kProxyPass) {
    return handle()->execute(kSetText[index], {sqlText(value), sqlText(pcid)});
  }
  std::string sealed;
  if (!protectProxyPass(value, &sealed)) return false;
  return handle()->execute(kSetText[index], {sqlText(sealed), sqlText(pcid)});
}

}  // namespace zelkdb
