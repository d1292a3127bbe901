#include "ZELKDB/platform/SecretBox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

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

  testing::TempDir dir_;
};

TEST_F(SecretBoxTest, RoundTripsUnderTheMachineKey) {
  const std::string values[] = {"token-123", "p@ss'word", std::string(5000, 's'),
                                "\xE5\xAF\x86\xE7\xA0\x81", std::string("a\0b", 3)};
  for (const std::string& value : values) {
    const std::string stored = protectSecret(value);
    EXPECT_TRUE(isProtectedSecret(stored));
    EXPECT_EQ(stored.find(value), std::string::npos);
    EXPECT_EQ(unprotectSecret(stored), value);
  }
}

TEST_F(SecretBoxTest, EachProtectionUsesAFreshNonce) {
  EXPECT_NE(protectSecret("same"), protectSecret("same"));
}

TEST_F(SecretBoxTest, EmptyStaysEmpty) {
  EXPECT_EQ(protectSecret(""), "");
  EXPECT_EQ(unprotectSecret(""), "");
}

TEST_F(SecretBoxTest, UnprotectedOrDamagedValuesComeBackAsStored) {
  const std::string sealed = protectSecret("secret");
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
  const std::string sealed = protectSecret("cookie");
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
  const std::string sealed = protectSecret("remember-me");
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

}  // namespace
}  // namespace zelkdb
