/*
 * Writes settings through the configuration exports and checks them with direct queries on
 * native_config. The detour is needed because getConfigInfo reports success without filling the
 * record, so a round trip through the exports would show nothing. Tests that expect stored values
 * call setConfigInfo for pc1 first, since the single-setting writers change an existing row and do
 * not create one. The proxy password is checked apart from the other columns, through
 * isProtectedSecret and unprotectSecret.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/platform/SecretBox.h"
#include "support/LibraryFixture.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {
namespace {

class ConfigTest : public LibraryTest {
 protected:
  // The numbers differ from one another and so do the texts, so two of them swapped between
  // columns would fail the comparison.
  static _tag_ZELK_PARAM_DETAIL record() {
    _tag_ZELK_PARAM_DETAIL info{};
    info.proxyoffaccount = true;
    info.proxyservice = "proxy.local";
    info.proxyport = "3128";
    info.proxyaccount = "proxy-user";
    info.proxypass = "proxy-secret";
    info.proxytype = 2;
    info.offspeed = true;
    info.offcpu = false;
    info.offcachepath = true;
    info.offproxy = false;
    // 1 << 20 is 1048576 and 1 << 21 is 2097152, the texts expected in kCases below.
    info.maxuploadspeed = 1 << 20;
    info.maxdownloadspeed = 1 << 21;
    info.cpu = 50;
    std::wcscpy(info.cachefullpath, L"/var/cache/zelk");
    return info;
  }

  // SQL cannot bind a column name, so it is joined into the text; the computer id is bound.
  PeekCell column(const std::string& name, const std::string& pcid = "pc1") const {
    return peekCell(mainDbPath(), "select " + name + " from native_config where pcid = ?", {pcid});
  }
};

TEST_F(ConfigTest, FirstWriteInsertsAndSecondChangesNothing) {
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc1", record()));
  _tag_ZELK_PARAM_DETAIL other = record();
  other.cpu = 99;
  other.proxyservice = "other";
  // True here does not mean the values were taken: the row keeps cpu 50 and proxy.local, not 99
  // and other.
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc1", other));

  struct Case {
    const char* column;
    const char* stored;
  };
  static const Case kCases[] = {
      {"maxuploadspeed", "1048576"}, {"maxdownloadspeed", "2097152"}, {"cpu", "50"},
      {"cachefullpath", "/var/cache/zelk"}, {"proxyservice", "proxy.local"},
      {"proxyport", "3128"}, {"proxyaccount", "proxy-user"}, {"proxytype", "2"},
      {"proxyoffaccount", "1"}, {"offspeed", "1"}, {"offcpu", "0"}, {"offcachepath", "1"},
      {"offproxy", "0"},
  };
  for (const Case& c : kCases) EXPECT_EQ(column(c.column), c.stored) << c.column;
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_config"), "1");
  const PeekCell pass = column("proxypass");
  ASSERT_TRUE(pass.has_value());
  EXPECT_TRUE(isProtectedSecret(*pass));
  EXPECT_EQ(unprotectSecret(*pass), "proxy-secret");
}

TEST_F(ConfigTest, SingleSettingWritesStoreTheirColumn) {
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc1", record()));
  struct Case {
    bool (*write)();
    const char* column;
    const char* stored;
  };
  // Every write differs from the value already in the row, so one that stored nothing would fail.
  // That is why setOffProxy runs with true before false: record() already leaves offproxy at 0.
  // The cache path must keep its semicolon and apostrophe.
  static const Case kCases[] = {
      {[] { return NS_ZELK_DB::setMaxUploadSpeed(L"pc1", 7); }, "maxuploadspeed", "7"},
      {[] { return NS_ZELK_DB::setMaxDownloadSpeed(L"pc1", 8); }, "maxdownloadspeed", "8"},
      {[] { return NS_ZELK_DB::setcpu(L"pc1", 9); }, "cpu", "9"},
      {[] { return NS_ZELK_DB::setCacheFullPath(L"pc1", L"/tmp/c;'x"); }, "cachefullpath",
       "/tmp/c;'x"},
      {[] { return NS_ZELK_DB::setOffSpeed(L"pc1", false); }, "offspeed", "0"},
      {[] { return NS_ZELK_DB::setOffCpu(L"pc1", true); }, "offcpu", "1"},
      {[] { return NS_ZELK_DB::setOffCachePath(L"pc1", false); }, "offcachepath", "0"},
      {[] { return NS_ZELK_DB::setOffProxy(L"pc1", true); }, "offproxy", "1"},
      {[] { return NS_ZELK_DB::setOffProxy(L"pc1", false); }, "offproxy", "0"},
      {[] { return NS_ZELK_DB::setOffProxyAccount(L"pc1", false); }, "proxyoffaccount", "0"},
      {[] { return NS_ZELK_DB::setProxyType(L"pc1", 5); }, "proxytype", "5"},
      {[] { return NS_ZELK_DB::setProxyServei(L"pc1", L"srv"); }, "proxyservice", "srv"},
      {[] { return NS_ZELK_DB::setProxyPost(L"pc1", L"8080"); }, "proxyport", "8080"},
      {[] { return NS_ZELK_DB::setProxyAccount(L"pc1", L"who"); }, "proxyaccount", "who"},
  };
  for (const Case& c : kCases) {
    ASSERT_TRUE(c.write()) << c.column;
    EXPECT_EQ(column(c.column), c.stored) << c.column;
  }

  ASSERT_TRUE(NS_ZELK_DB::setProxyPass(L"pc1", L"new-pass"));
  const PeekCell pass = column("proxypass");
  ASSERT_TRUE(pass.has_value());
  EXPECT_TRUE(isProtectedSecret(*pass));
  EXPECT_EQ(unprotectSecret(*pass), "new-pass");
  // An empty password is stored as empty text, not in protected form.
  ASSERT_TRUE(NS_ZELK_DB::setProxyPass(L"pc1", L""));
  EXPECT_EQ(column("proxypass"), "");
}

TEST_F(ConfigTest, WritesForAnUnknownComputerSucceedWithoutARow) {
  // An update that matches no row still counts as success.
  EXPECT_TRUE(NS_ZELK_DB::setMaxUploadSpeed(L"nobody", 10));
  EXPECT_TRUE(NS_ZELK_DB::setProxyPass(L"nobody", L"pw"));
  EXPECT_EQ(peekCell(mainDbPath(), "select count(*) from native_config"), "0");
}

TEST_F(ConfigTest, ReadLeavesTheRecordExactlyAsItWas) {
  ASSERT_TRUE(NS_ZELK_DB::setConfigInfo(L"pc1", record()));
  _tag_ZELK_PARAM_DETAIL info{};
  // Values set beforehand show that the read overwrites nothing, although the row holds cpu 50 and
  // proxy.local.
  info.cpu = 3;
  info.proxyservice = "mine";
  ASSERT_TRUE(NS_ZELK_DB::getConfigInfo(L"pc1", info));
  EXPECT_EQ(info.cpu, 3);
  EXPECT_EQ(info.proxyservice, "mine");
  EXPECT_EQ(info.proxypass, "");
  EXPECT_EQ(info.cachefullpath[0], L'\0');
}

}  // namespace
}  // namespace zelkdb::testing
