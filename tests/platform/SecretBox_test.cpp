#include "ZELKDB/platform/SecretBox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/TempDir.h"

namespace zelkdb {
namespace {

class SecretBoxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setSecretKeyForTesting(nullptr);
    setMachineIdIgnoredForTesting(false);
  }

  static void useKey(unsigned char fill) {
    unsigned char key[32];
    for (unsigned char& b : key) b = fill;
    setSecretKeyForTesting(key);
  }

  // The protected form of `plain`; "" (and a failed expectation) when it
  // cannot be made.
  static std::string sealedForm(std::string_view plain) {
    std::string sealed = "unset";
    EXPECT_TRUE(protectSecret(plain, &sealed));
    return sealed;
  }

  testing::TempDir dir_;
};

TEST_F(SecretBoxTest, RoundTripsUnderTheMachineKey) {
  const std::string values[] = {"token-123", "p@ss'word", std::string(5000, 's'),
                                "\xE5\xAF\x86\xE7\xA0\x81", std::string("a\0b", 3)};
  for (const std::string& value : values) {
    const std::string stored = sealedForm(value);
    EXPECT_TRUE(isProtectedSecret(stored));
    EXPECT_EQ(stored.find(value), std::string::npos);
    EXPECT_EQ(unprotectSecret(stored), value);
  }
}

TEST_F(SecretBoxTest, EachProtectionUsesAFreshNonce) {
  EXPECT_NE(sealedForm("same"), sealedForm("same"));
}

TEST_F(SecretBoxTest, EmptyStaysEmpty) {
  EXPECT_EQ(sealedForm(""), "");
  EXPECT_EQ(unprotectSecret(""), "");
}

TEST_F(SecretBoxTest, UnprotectedOrDamagedValuesComeBackAsStored) {
  const std::string sealed = sealedForm("secret");
  std::string flipped = sealed;
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "plain value",
      std::string(kSecretMarker),
      std::string(kSecretMarker) + "not base64 !!",
      std::string(kSecretMarker) + "AAAA",
      flipped,
      sealed.substr(0, sealed.size() - 4),
  };
  for (const std::string& stored : cases) EXPECT_EQ(unprotectSecret(stored), stored) << stored;
}

TEST_F(SecretBoxTest, ValueFromAnotherKeyIsReturnedAsStored) {
  useKey(0x11);
  const std::string sealed = sealedForm("cookie");
  EXPECT_EQ(unprotectSecret(sealed), "cookie");
  useKey(0x22);
  EXPECT_EQ(unprotectSecret(sealed), sealed);
  useKey(0x11);
  EXPECT_EQ(unprotectSecret(sealed), "cookie");
  setSecretKeyForTesting(nullptr);
  EXPECT_EQ(unprotectSecret(sealed), sealed);
}

TEST_F(SecretBoxTest, WithoutMachineIdAKeyFileIsCreatedOnce) {
  setMachineIdIgnoredForTesting(true);
  const std::string sealed = sealedForm("remember-me");
  const std::string keyFile = secretKeyFilePath();
  ASSERT_EQ(keyFile, dir_.file("xdg/Stowvia/ZELK.key"));
  struct stat info {};
  ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  const std::string material = testing::readFileBytes(keyFile);

  // Derived again from the same file: the value still opens, the file stays.
  setMachineIdIgnoredForTesting(true);
  EXPECT_EQ(unprotectSecret(sealed), "remember-me");
  EXPECT_EQ(testing::readFileBytes(keyFile), material);

  // The machine-id key is a different key.
  setMachineIdIgnoredForTesting(false);
  EXPECT_EQ(unprotectSecret(sealed), sealed);
}

TEST_F(SecretBoxTest, WithoutAnyKeyNothingIsProtectedAndNothingComesBackInClear) {
  // No machine id, and the key file's folder cannot be made: the data folder
  // lies under a regular file, which stops even a process that may write
  // anywhere.
  ASSERT_TRUE(testing::writeFileBytes(dir_.file("blocker"), "x"));
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dir_.file("blocker/xdg").c_str(), 1), 0);
  setMachineIdIgnoredForTesting(true);

  std::string sealed = "previous";
  EXPECT_FALSE(protectSecret("token-123", &sealed));
  EXPECT_EQ(sealed, "");
  EXPECT_FALSE(protectSecret("token-123", nullptr));
  // The empty secret needs no key.
  sealed = "previous";
  EXPECT_TRUE(protectSecret("", &sealed));
  EXPECT_EQ(sealed, "");

  // Once the key file can be made, protection works again.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dir_.file("xdg").c_str(), 1), 0);
  ASSERT_TRUE(protectSecret("token-123", &sealed));
  EXPECT_TRUE(isProtectedSecret(sealed));
  EXPECT_EQ(unprotectSecret(sealed), "token-123");
}

}  // namespace
}  // namespace zelkdb
