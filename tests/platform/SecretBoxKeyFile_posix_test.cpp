// How the Linux build binds its key to the machine: the machine id, else a
// key file made once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "ZELKDB/platform/SecretBox.h"
#include "ZELKDB/platform/SecretBoxKeyFile.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

class SecretBoxKeyFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setSecretKeyForTesting(nullptr);
    setMachineIdIgnoredForTesting(false);
  }

  static std::string sealedForm(std::string_view plain) {
    std::string sealed = "unset";
    EXPECT_TRUE(protectSecret(plain, &sealed));
    return sealed;
  }

  testing::TempDir dir_;
};

TEST_F(SecretBoxKeyFileTest, WithoutMachineIdAKeyFileIsCreatedOnce) {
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

TEST_F(SecretBoxKeyFileTest, WithoutAnyKeyNothingIsProtectedAndNothingComesBackInClear) {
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
