// The file work that the stores of both formats share: whole small files
// read and written, files renamed into their fan folder (made when
// missing), the format's reader and writer over a file, and the store's
// lock and temporary folder.
#ifndef ZELKDB_CLI_STOREFILES_H_
#define ZELKDB_CLI_STOREFILES_H_

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "ObjectStore.h"
#include "SystemCalls.h"
#include "format/ByteIO.h"

namespace zelkdb::cli {

// Objects smaller than this go into packs: every file of a tree of small
// files and every chunk list; the chunks of large files stay loose.
constexpr std::int64_t kPackedObjectLimit = 1024 * 1024;
// A pack is closed once it holds this many bytes (or at a commit).
constexpr std::int64_t kPackTargetSize = 16 * 1024 * 1024;

}  // namespace zelkdb::cli

namespace zelkdb::cli::storefiles {

// Reads a whole file into data: 0, the read's failure, or EFBIG when it
// holds more than maxBytes (nothing is read then).
[[nodiscard]] unsigned int readWholeFile(
    const std::string& path, std::string& data,
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
// Creates path with data, flushed and closed (a temporary file: the caller
// renames it).
[[nodiscard]] unsigned int writeWholeFile(const std::string& path, const std::string& data);
// Renames temp to path (.../folder/fan/name), making folder and fan when
// they are missing (a store made without them, or a subfolder removed by
// hand).
[[nodiscard]] unsigned int renameIntoFan(const std::string& temp, const std::string& path);

// Takes a store's lock (the file lockPath) for use without waiting: shared
// by writers and readers, alone for prune. The first writer, finding no one
// else, clears tempFolder of what killed runs left.
[[nodiscard]] bool lockStore(sys::FileLock& lock, const std::string& lockPath, StoreUse use,
                             const std::string& tempFolder);
// Removes the files in folder (no writer holds them).
void clearFolder(const std::string& folder);

// Removes the loose objects of the store at root (objects/<fan>/<rest of
// the name>, the same layout in both formats) that named does not hold, or
// with dryRun only counts them, into counts; files that are not objects
// are not the store's to remove. False (counts.error set) when objects/
// cannot be listed.
[[nodiscard]] bool pruneLooseObjects(const std::string& root,
                                     const std::unordered_set<std::string>& named, bool dryRun,
                                     StorePruneCounts& counts);

// A pack that a prune wrote under a temporary name, and its path in the
// store.
struct NewPackFile {
  std::string temp;
  std::string path;
};

// A pack that a prune removes, and the objects in it that no version names.
struct OldPackFile {
  std::string path;
  std::int64_t unnamed = 0;
  std::int64_t unnamedBytes = 0;
};

// What replacePacks did.
struct PackSwapCounts {
  std::int64_t removed = 0;       // unnamed objects of the packs removed
  std::int64_t removedBytes = 0;  // their bytes
  int rewritten = 0;              // replaced packs removed
  int failed = 0;                 // new packs not published, old packs not removed
};

// The end of a prune of the packs of the store at root: makes the new packs
// durable under their paths (on a failure their temporary files are removed
// and every new pack counts as failed), then removes the unused packs (no
// named object at all) and, unless a copy (writeFailed) or the publishing
// failed, the replaced ones, whose kept objects the new packs hold; root is
// flushed last. The caller reloads its index of the packs.
void replacePacks(const std::string& root, const std::vector<NewPackFile>& written,
                  const std::vector<OldPackFile>& replaced,
                  const std::vector<OldPackFile>& unused, bool writeFailed,
                  PackSwapCounts& counts);

// A format Writer over an open file, which the caller owns.
class FileWriter final : public format::Writer {
 public:
  explicit FileWriter(sys::File& file) : file_(file) {}
  [[nodiscard]] unsigned int write(const void* data, std::size_t size) override;
  // The first failed write's code (EIO when none failed).
  unsigned int failure() const;

 private:
  sys::File& file_;
  unsigned int failure_ = 0;
};

// A format ReaderAt over a file it opens.
class FileReader final : public format::ReaderAt {
 public:
  [[nodiscard]] unsigned int open(const std::string& path);
  std::uint64_t size() const override { return size_; }
  [[nodiscard]] unsigned int readAt(std::uint64_t offset, std::size_t size,
                                    std::string& out) override;

 private:
  sys::File file_;
  std::uint64_t size_ = 0;
};

}  // namespace zelkdb::cli::storefiles

#endif  // ZELKDB_CLI_STOREFILES_H_
