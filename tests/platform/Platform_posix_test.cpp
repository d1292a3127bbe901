// The Linux stand-in for the shell's common application-data folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "ZELKDB/platform/Platform.h"
#include "support/TempDir.h"

namespace zelkdb {
namespace {

// Restores one environment variable when the scope ends.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* value = ::getenv(name);
    had_ = value != nullptr;
    // Copied into a string because a later setenv or unsetenv may invalidate the pointer getenv
    // returned.
    if (had_) previous_ = value;
  }
  // A variable that was unset is removed again rather than set to empty, so later tests see the
  // same environment as before.
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, previous_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive this object; the tests pass
  // string literals.
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

TEST(PlatformTest, DataFolderFollowsXdgDataHome) {
  testing::TempDir dir;
  EXPECT_EQ(commonAppDataFolder(), dir.file("xdg"));
  // Declared after dir, so it is destroyed first and puts the variable back before the temporary
  // folder object goes away.
  ScopedEnv xdg("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", (dir.path() + "/other/").c_str(), 1);
  EXPECT_EQ(commonAppDataFolder(), dir.path() + "/other");
}

TEST(PlatformTest, DataFolderWithoutXdgDataHome) {
  testing::TempDir dir;
  ScopedEnv xdg("XDG_DATA_HOME");
  ScopedEnv home("HOME");
  ::setenv("XDG_DATA_HOME", "", 1);  // empty counts as unset
  ::setenv("HOME", dir.path().c_str(), 1);
  // The expected folder depends on the account running the test: one that may write to and enter
  // /var/lib gets that folder, another gets .local/share under HOME.
  const std::string expected =
      ::access("/var/lib", W_OK | X_OK) == 0 ? "/var/lib" : dir.path() + "/.local/share";
  EXPECT_EQ(commonAppDataFolder(), expected);
}

TEST(PlatformTest, UserLogFolderFollowsXdgStateHome) {
  testing::TempDir dir;
  ScopedEnv state("XDG_STATE_HOME");
  ScopedEnv home("HOME");
  ::setenv("HOME", (dir.path() + "/home/").c_str(), 1);
  const struct {
    const char* state;  // nullptr: unset
    std::string expected;
  } kCases[] = {
      {"/var/state/", "/var/state/zelkdb/log"},
      {"", dir.path() + "/home/.local/state/zelkdb/log"},
      {"relative/state", dir.path() + "/home/.local/state/zelkdb/log"},
      {nullptr, dir.path() + "/home/.local/state/zelkdb/log"},
  };
  // Empty, relative and unset values all fall back to HOME; the trailing slash of "/home/" must
  // not leave a double slash in the result.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.state == nullptr ? "(unset)" : c.state);
    if (c.state == nullptr) {
      ::unsetenv("XDG_STATE_HOME");
    } else {
      ::setenv("XDG_STATE_HOME", c.state, 1);
    }
    EXPECT_EQ(userLogFolder(), c.expected);
  }
}

}  // namespace
}  // namespace zelkdb
