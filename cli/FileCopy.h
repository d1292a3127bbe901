// Moving bytes between the local file system and the backup destination:
// whole-file and ranged copies with an MD5 of what was written, a rate
// limit, and the creation of destination folders. Every function answers 0
// or an item error code (an errno value or an ItemCode of CliContext.h).
#ifndef ZELKDB_CLI_FILECOPY_H_
#define ZELKDB_CLI_FILECOPY_H_

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace zelkdb::cli {

class Md5;
class Progress;

// Sleeps as needed so that bytes pass at no more than a given rate.
class RateLimiter {
 public:
  // bytesPerSecond <= 0: no limit.
  explicit RateLimiter(std::int64_t bytesPerSecond);
  void consume(std::int64_t bytes);

 private:
  std::int64_t rate_;
  std::int64_t consumed_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// What a copy needs besides its paths; all pointers are not owned and may be
// null.
struct CopyContext {
  RateLimiter* limiter = nullptr;
  Progress* progress = nullptr;
};

// Copies the whole regular file src to dst (created or truncated), adding
// the bytes to md5. copied receives the number of bytes written.
[[nodiscard]] unsigned int copyWholeFile(const std::string& src, const std::string& dst,
                                         Md5& md5, const CopyContext& ctx,
                                         std::int64_t& copied);

// Copies length bytes at offset of src into dst at the same offset (dst is
// created when missing, never truncated). A source shorter than the range
// answers kCodeChanged.
[[nodiscard]] unsigned int copyRange(const std::string& src, const std::string& dst,
                                     std::int64_t offset, std::int64_t length,
                                     const CopyContext& ctx);

// Cuts or extends path to size bytes.
[[nodiscard]] unsigned int truncateFile(const std::string& path, std::int64_t size);

// MD5 hex and size of a whole file.
[[nodiscard]] unsigned int hashFile(const std::string& path, std::string& md5Hex,
                                    std::int64_t& size);

// Creates the folders above path (mkdir -p of its parent). created caches
// the folders known to exist, so a tree costs one mkdir per folder.
[[nodiscard]] unsigned int ensureParentFolders(const std::string& path,
                                               std::set<std::string>& created);
// Creates folder and its missing parents.
[[nodiscard]] unsigned int ensureFolder(const std::string& folder,
                                        std::set<std::string>& created);

// Sets the modification time of path to ms since 1970; errors are ignored
// by callers that only restore metadata.
void setModifiedTime(const std::string& path, std::int64_t ms);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_FILECOPY_H_
