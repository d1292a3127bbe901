/*
 * Seals secrets into a marked text form and opens them again under a fixed test key, the default
 * key or no key. Failure shows differently in each direction: protectSecret returns false, while
 * unprotectSecret hands back its input, so the negative cases compare the result with the stored
 * text itself. The key setting lives outside the fixture, so each test must leave it reset for the
 * next.
 */
#include "ZELKDB/platform/SecretBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/TempDir.h"

namespace zelkdb {
namespace {

class SecretBoxTest : public ::testing::Test {
 protected:
  // GoogleTest runs this after a failed assertion too, so a forced key cannot leak into the next
  // test.
  void TearDown() override {
    setSecretKeyForTesting(nullptr);
    setSecretKeyUnavailableForTesting(false);
  }

  static void useKey(unsigned char fill) {
    unsigned char key[32];
    for (unsigned char& b : key) b = fill;
    setSecretKeyForTesting(key);
  }

  // The protected form of `plain`; "" (and a failed expectation) when it
  // cannot be made.
  static std::string sealedForm(std::string_view plain) {
    // The non-empty start value proves that an empty result was written by protectSecret and not
    // merely left over.
    std::string sealed = "unset";
    EXPECT_TRUE(protectSecret(plain, &sealed));
    return sealed;
  }

  testing::TempDir dir_;
};

TEST_F(SecretBoxTest, RoundTripsUnderTheMachineKey) {
  // The explicit length 3 keeps the bytes after the embedded null; without it the string would end
  // at "a".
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
  // "AAAA" is valid base64 but decodes to just three bytes; the last case drops four characters,
  // one whole base64 group.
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
  // Null ends the override, and the default key must not open the value either.
  setSecretKeyForTesting(nullptr);
  EXPECT_EQ(unprotectSecret(sealed), sealed);
}

// A value the Linux build protected (under the test key 0x11...) opens there
// and nowhere else: on Windows it is not the system's protected form and
// reads back exactly as stored.
TEST_F(SecretBoxTest, ValueProtectedByTheLinuxBuild) {
  const std::string linuxSealed =
      "zelkdb-sealed:v1:IKUU5dOCAnjSLInxqRpKB3/upHzTzkut3TqOtLTwslDtnPM2tpz2ODVj0UziZg==";
  const bool linuxForm = kSecretMarker == "zelkdb-sealed:v1:";
  useKey(0x11);
  EXPECT_EQ(isProtectedSecret(linuxSealed), linuxForm);
  EXPECT_EQ(unprotectSecret(linuxSealed), linuxForm ? "cookie" : linuxSealed);
}

TEST_F(SecretBoxTest, WhileNoKeyCanBeHadNothingIsProtected) {
  // Sealed while a key still exists, so the same value can be tried without the key and again once
  // it returns.
  const std::string sealed = sealedForm("token-123");
  setSecretKeyUnavailableForTesting(true);
  std::string out = "previous";
  EXPECT_FALSE(protectSecret("token-123", &out));
  EXPECT_EQ(out, "");
  EXPECT_EQ(unprotectSecret(sealed), sealed);
  // The empty secret needs no key.
  EXPECT_TRUE(protectSecret("", &out));
  setSecretKeyUnavailableForTesting(false);
  EXPECT_EQ(unprotectSecret(sealed), "token-123");
}

}  // namespace
}  // namespace zelkdb
