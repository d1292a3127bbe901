// The tool's system calls on a file larger than 4 GiB: sizes and read offsets
// are 64-bit on every target, also where long and size_t are 32-bit (32-bit
// Windows). The file is sparse, so it costs no disk space. And the words of
// the error codes the calls answer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CliProcessSupport.h"
#include "SystemCalls.h"

namespace zelkdb::cli::testing {
namespace {

constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;
constexpr std::int64_t kLargeSize = kFourGiB + 4096;

TEST(SystemCallsTest, FileAboveFourGiBHasItsSizeAndReadsAtItsOffsets) {
  CliSandbox box;
  const std::string path = box.path() + "/large.bin";
  {
    sys::File file;
    ASSERT_EQ(file.create(path), 0u);
    ASSERT_EQ(file.writeAll("head", 4), 0u);
    ASSERT_EQ(file.close(), 0u);
  }
  std::error_code error;
  std::filesystem::resize_file(std::filesystem::u8path(path), kLargeSize, error);
  if (error) GTEST_SKIP() << "no file of 4 GiB here: " << error.message();

  sys::FileStatus status;
  ASSERT_EQ(sys::statusOf(path, false, status), 0u);
  EXPECT_EQ(status.size, kLargeSize);
  std::vector<sys::FolderEntry> entries;
  ASSERT_EQ(sys::listFolder(box.path(), entries), 0u);
  bool listed = false;
  for (const sys::FolderEntry& entry : entries) {
    if (entry.name != "large.bin") continue;
    listed = true;
    EXPECT_EQ(entry.status.size, kLargeSize);
  }
  EXPECT_TRUE(listed);

  sys::File file;
  ASSERT_EQ(file.openRead(path), 0u);
  ASSERT_EQ(file.status(status), 0u);
  EXPECT_EQ(status.size, kLargeSize);
  std::string bytes(8, 'x');
  std::size_t got = 0;
  // An offset cut to 32 bits would read the "head" at 0.
  ASSERT_EQ(file.readAt(kFourGiB, bytes.data(), 4, got), 0u);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
  ASSERT_EQ(file.readAt(kLargeSize - 2, bytes.data(), bytes.size(), got), 0u);
  EXPECT_EQ(got, 2u);
  ASSERT_EQ(file.readAt(0, bytes.data(), 4, got), 0u);
  EXPECT_EQ(bytes.substr(0, 4), "head");
}

TEST(SystemCallsTest, EveryCodeTheCallsAnswerHasWordsOfItsOwn) {
  // The codes the Windows file maps the system's to, and what the item
  // calls answer; each is told in words, no two alike.
  const unsigned int codes[] = {
      ENOENT, EACCES, EPERM,   EEXIST,      ENOTDIR, ENOTEMPTY, ENOSPC, EROFS,
      EINVAL, ENAMETOOLONG,    ENOMEM,      EMFILE,  EXDEV,     ELOOP,  EPIPE,
      EILSEQ, EIO,    ENODATA, ENXIO,       sys::notSupportedCode(),
  };
  std::set<std::string> seen;
  for (unsigned int code : codes) {
    const std::string text = sys::errorText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("Unknown"), std::string::npos) << code << ": " << text;
    EXPECT_TRUE(seen.insert(text).second) << code << ": " << text;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
