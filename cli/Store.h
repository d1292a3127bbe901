// The backup destination: a folder of objects addressed by their content.
//
//   DEST/zelkdb-store.txt          what the folder is, its format version,
//                                  the database folder that owns it
//   DEST/objects/ab/cdef...        one object, named by the BLAKE2b digest
//                                  of its bytes (first two hex digits: the
//                                  subfolder)
//   DEST/tmp/                      objects being written
//   DEST/lock                      shared by writers, exclusive for prune
//
// An object is written under a temporary name, flushed and renamed, so a
// killed run never leaves a partial object under a final name. A file of
// at most kChunkSize bytes is one object; a larger file is cut into chunks
// of kChunkSize bytes, each an object, and a chunk list object names them.
#ifndef ZELKDB_CLI_STORE_H_
#define ZELKDB_CLI_STORE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelkdb::cli {

constexpr int kStoreFormatVersion = 1;
constexpr const char* kStoreFormatFile = "zelkdb-store.txt";

// One chunk of a chunk list: its object and its size.
struct ChunkRef {
  std::string name;
  std::int64_t size = 0;
};

// The text of a chunk list object, and its reverse (false when the text is
// not a chunk list).
std::string chunkListText(const std::vector<ChunkRef>& chunks);
[[nodiscard]] bool parseChunkList(const std::string& text, std::vector<ChunkRef>& chunks);

class Store {
 public:
  enum class OpenResult { kOk, kNotAStore, kOtherVersion, kOtherOwner, kError };

  // root: the absolute store folder. writeBudget >= 0 makes writes fail as
  // on a full volume after that many object bytes (a fault seam for tests).
  explicit Store(std::string root, std::int64_t writeBudget = -1);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens the store at root. create: make a new store when root is missing
  // or an empty folder. owner: when not empty, the database folder that
  // must own the store (a new store records it). error receives a message.
  [[nodiscard]] OpenResult open(bool create, const std::string& owner, std::string& error);

  const std::string& root() const { return root_; }
  std::string objectPath(const std::string& name) const;
  std::string lockPath() const { return root_ + "/lock"; }
  std::string objectsFolder() const { return root_ + "/objects"; }
  std::string tempFolder() const { return root_ + "/tmp"; }

  // Stores size bytes under name (their digest) unless an object of that
  // name and size exists; written tells whether bytes were written. Safe to
  // call from several threads; a second caller of the same name waits for
  // the first. The object becomes visible at the next commit.
  [[nodiscard]] unsigned int put(const std::string& name, const char* data, std::size_t size,
                                 bool& written);
  // Flushes every object put since the last commit and renames it to its
  // final name; answers the first failure.
  [[nodiscard]] unsigned int commit();
  // Removes the temporary files of objects not committed.
  void discardPending();

  // Reads a whole object and checks its digest: 0, ENOENT-like when it is
  // missing (isMissing), kCodeChecksum when its bytes do not match its name.
  [[nodiscard]] unsigned int read(const std::string& name, std::string& data) const;
  static bool isMissing(unsigned int code);

  std::int64_t bytesWritten() const { return bytesWritten_.load(); }
  std::int64_t objectsWritten() const { return objectsWritten_.load(); }

 private:
  enum class State { kWriting, kPending, kPresent };
  struct Pending {
    std::string temp;
    std::string name;
  };
  unsigned int writeTemp(const std::string& temp, const char* data, std::size_t size);
  unsigned int create(const std::string& owner);

  std::string root_;
  std::int64_t writeBudget_;
  std::atomic<std::int64_t> budgetUsed_{0};
  std::atomic<std::int64_t> bytesWritten_{0};
  std::atomic<std::int64_t> objectsWritten_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, State> states_;
  std::vector<Pending> pending_;
  std::uint64_t tempCounter_ = 0;
  std::string tempPrefix_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_STORE_H_
