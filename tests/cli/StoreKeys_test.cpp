// A store's keys: the key file opens with its passphrase only, tells a wrong
// passphrase from a damaged file, keeps the master key through a change of
// passphrase, and names objects with a key (unkeyed for "none").
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdint>
#include <string>

#include "format/ObjectCodec.h"
#include "format/StoreKeys.h"

namespace zelkdb::cli::testing {
namespace {

using format::EncryptionMode;
using format::FormatCode;
using format::StoreKeys;

// The mode for each test that needs a passphrase; with it createKeys refuses an empty one, while
// kNone accepts it.
constexpr EncryptionMode kEncrypted = EncryptionMode::kXChaCha20Poly1305;
// Named and encoded by several tests, which compare the results between key objects, so the exact
// text does not matter.
const std::string kSample = "the bytes of some file";

// A new encrypted key file made with the minimum limits.
std::string newKeyFile(const std::string& passphrase, StoreKeys& keys) {
  std::string text, error;
  // The minimum limits keep key derivation cheap, which matters because nearly each open in these
  // tests derives a key again. EXPECT is used since the function returns a value and ASSERT could
  // not leave it.
  EXPECT_EQ(format::createKeys(kEncrypted, passphrase, format::minimumKdfLimits(), text, keys,
                               error),
            FormatCode::kOk)
      << error;
  // The text is the content of a key file; it stays in memory and no file is written.
  return text;
}

TEST(StoreKeys, OpensWithItsPassphraseOnly) {
  StoreKeys made;
  const std::string text = newKeyFile("correct horse", made);
  EXPECT_TRUE(made.encrypted());
  StoreKeys opened;
  std::string error;
  ASSERT_EQ(format::openKeys(text, "correct horse", opened, error), FormatCode::kOk) << error;
  // Equal names for the same bytes show that the opened keys name objects as the made ones do,
  // without the test seeing the key itself.
  EXPECT_EQ(opened.objectName(kSample.data(), kSample.size()),
            made.objectName(kSample.data(), kSample.size()));
  // The seed is 32 raw bytes that may contain zeros, so the length is passed and the strings are
  // not built up to a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened.chunkerSeed()), 32),
            std::string(reinterpret_cast<const char*>(made.chunkerSeed()), 32));

  // One letter in another case, nothing at all, and a trailing space: a passphrase is taken byte
  // for byte, neither folded nor trimmed.
  for (const char* wrong : {"correct horsE", "", "correct horse "}) {
    StoreKeys refused;
    // Cleared in each round, so that the message checked below belongs to this attempt.
    error.clear();
    EXPECT_EQ(format::openKeys(text, wrong, refused, error), FormatCode::kWrongPassphrase) << wrong;
    EXPECT_EQ(error, "wrong passphrase");
    // A refused open must not leave usable keys behind: the object still answers as one that was
    // never filled.
    EXPECT_FALSE(refused.encrypted());
  }
}

TEST(StoreKeys, ADamagedFileIsNotAWrongPassphrase) {
  StoreKeys keys;
  const std::string text = newKeyFile("pass", keys);
  // Any one byte changed anywhere: refused as damaged (or of an unknown
  // version, in the first line), before any key derivation.
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string damaged = text;
    // Always a real change: a '0' becomes '1' and any other byte becomes '0'.
    damaged[at] = damaged[at] == '0' ? '1' : '0';
    StoreKeys refused;
    std::string error;
    // The passphrase is the right one, so the changed byte is the only reason left to refuse.
    const FormatCode code = format::openKeys(damaged, "pass", refused, error);
    EXPECT_TRUE(code == FormatCode::kDamaged || code == FormatCode::kUnsupported)
        << "byte " << at << ": " << format::formatCodeText(code);
    EXPECT_FALSE(error.empty());
  }
  // The last byte missing, an empty file, an added line, and a first line alone. Only a refusal is
  // asked for, not a certain code. The literals are wrapped in std::string because the elements of
  // the list must share one type.
  for (const std::string& cut : {text.substr(0, text.size() - 1), std::string(), text + "x\n",
                                 std::string("zelkdb store key 2\n")}) {
    StoreKeys refused;
    std::string error;
    EXPECT_NE(format::openKeys(cut, "pass", refused, error), FormatCode::kOk) << cut;
  }
}

TEST(StoreKeys, LimitsOutOfBoundsAreRefused) {
  // Whole files (their check digest matches) that ask for too much or too
  // little work.
  format::KeyFile file;
  file.mode = kEncrypted;
  // These lengths are ones that parseKeyFile accepts, as the final parse with the minimum limits
  // shows, so the refusals before it come from the limits alone.
  file.salt.assign(16, 's');
  file.nonce.assign(24, 'n');
  file.wrappedKey.assign(48, 'w');
  // Each pair is operations, then memory: too much memory, too many operations, no operations, and
  // too little memory.
  const format::KdfLimits kRefused[] = {{1, SIZE_MAX}, {1000, 8192}, {0, 8192}, {1, 100}};
  format::KeyFile parsed;
  std::string error;
  for (const auto& limits : kRefused) {
    file.limits = limits;
    // keyFileText writes the limits without judging them and parseKeyFile refuses them. No
    // passphrase is involved, so such a file is turned down before it can cost any derivation.
    EXPECT_EQ(format::parseKeyFile(format::keyFileText(file), parsed, error), FormatCode::kDamaged)
        << limits.opslimit << " " << limits.memlimit;
  }
  file.limits = format::minimumKdfLimits();
  EXPECT_EQ(format::parseKeyFile(format::keyFileText(file), parsed, error), FormatCode::kOk) << error;
  // Creation refuses what reading would refuse, and an empty passphrase.
  StoreKeys keys;
  std::string text;
  // The passphrase is acceptable here, so the zero operations cause the refusal; in the next call
  // the limits are fine and the empty passphrase causes it.
  EXPECT_EQ(format::createKeys(kEncrypted, "p", {0, 8192}, text, keys, error),
            FormatCode::kInvalidArgument);
  EXPECT_EQ(format::createKeys(kEncrypted, "", format::minimumKdfLimits(), text, keys, error),
            FormatCode::kInvalidArgument);
  // Asks the bounds check only; deriving a key with the default limits would slow the test.
  EXPECT_TRUE(format::kdfLimitsAllowed(format::defaultKdfLimits()));
}

TEST(StoreKeys, ChangingThePassphraseKeepsTheMasterKey) {
  StoreKeys made;
  const std::string text = newKeyFile("old", made);
  format::ObjectCodec before(made, {});
  const std::string name = made.objectName(kSample.data(), kSample.size());
  std::string frame;
  // The frame is made with the keys from before the change and decoded at the end with those
  // opened from the changed file.
  ASSERT_EQ(before.encodeObject(name, kSample, frame), FormatCode::kOk);

  std::string changed, error;
  // The current passphrase is checked first: a wrong one is reported as such and not as a damaged
  // file.
  EXPECT_EQ(format::changePassphrase(text, "wrong", "new", format::minimumKdfLimits(), changed,
                                     error),
            FormatCode::kWrongPassphrase);
  ASSERT_EQ(format::changePassphrase(text, "old", "new", format::minimumKdfLimits(), changed,
                                     error),
            FormatCode::kOk)
      << error;
  EXPECT_NE(changed, text);
  StoreKeys reopened;
  // The old passphrase must stop working on the new text. The same keys object is then used for
  // the open that succeeds.
  EXPECT_EQ(format::openKeys(changed, "old", reopened, error), FormatCode::kWrongPassphrase);
  ASSERT_EQ(format::openKeys(changed, "new", reopened, error), FormatCode::kOk);
  // The object written before the change still reads.
  format::ObjectCodec after(reopened, {});
  std::string plain;
  // Decoding takes the name as well as the frame, and the name is the one made with the old keys.
  EXPECT_EQ(after.decodeObject(name, frame, plain, error), FormatCode::kOk) << error;
  EXPECT_EQ(plain, kSample);
}

TEST(StoreKeys, NamesAreKeyedUnlessTheStoreIsNotEncrypted) {
  StoreKeys none;
  std::string text, error;
  // Without encryption the empty passphrase is accepted, unlike in the encrypted mode.
  ASSERT_EQ(format::createKeys(EncryptionMode::kNone, "", format::minimumKdfLimits(), text, none,
                               error),
            FormatCode::kOk);
  EXPECT_EQ(text.find("wrapped-key"), std::string::npos);
  StoreKeys opened;
  // With nothing wrapped there is nothing to check a passphrase against, so any text opens the
  // file.
  ASSERT_EQ(format::openKeys(text, "anything", opened, error), FormatCode::kOk) << error;
  EXPECT_FALSE(opened.encrypted());
  // Unkeyed: the BLAKE2b-256 of "abc", as anyone can compute it.
  EXPECT_EQ(opened.objectName("abc", 3),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  StoreKeys a, b;
  // Only the keys are wanted here, so the returned file text is dropped.
  newKeyFile("same", a);
  newKeyFile("same", b);
  const std::string unkeyed = opened.objectName(kSample.data(), kSample.size());
  EXPECT_NE(a.objectName(kSample.data(), kSample.size()), unkeyed);
  // Two stores made with the same passphrase still name the same bytes differently, so names
  // cannot be compared between stores.
  EXPECT_NE(a.objectName(kSample.data(), kSample.size()),
            b.objectName(kSample.data(), kSample.size()));
  // The chunker seed follows the same rule as the names: an encrypted store does not share the
  // seed of an unencrypted one.
  EXPECT_NE(std::string(reinterpret_cast<const char*>(a.chunkerSeed()), 32),
            std::string(reinterpret_cast<const char*>(opened.chunkerSeed()), 32));
  format::EncryptionMode mode;
  EXPECT_TRUE(format::parseEncryptionMode("none", mode));
  EXPECT_TRUE(format::parseEncryptionMode(format::encryptionModeName(kEncrypted), mode));
  // The call before last parsed "none" into the same variable, so this shows that the later parse
  // replaced it.
  EXPECT_EQ(mode, kEncrypted);
  EXPECT_FALSE(format::parseEncryptionMode("aes", mode));
}

}  // namespace
}  // namespace zelkdb::cli::testing
