// The backup store of format 1 on a local volume, which takes no new
// backups: it is opened, read, verified and pruned. (The tool's tests write
// one through testing/FormatOneWriter, which only their builds hold.) A
// folder of objects addressed by their content:
//
//   DEST/zelkdb-store.txt          what the folder is, its format version,
//                                  the database folder that owns it, the
//                                  layout of packs
//   DEST/objects/ab/cdef...        one object of at least kPackedObjectLimit
//                                  bytes, named by the BLAKE2b digest of its
//                                  bytes (first two hex digits: the
//                                  subfolder, made when first needed)
//   DEST/packs/12/1234....pack     smaller objects, many to a file: their
//                                  bytes, then an index (name, offset, size
//                                  of each) and a footer; named by the
//                                  BLAKE2b digest of the whole file
//   DEST/tmp/                      objects and packs being written
//   DEST/lock                      shared by writers, exclusive for prune
//
// An object is named by its digest wherever it lies, so the databases name
// objects the same way for both places. Loose objects and packs are written
// under a temporary name, flushed and renamed, so a killed run never leaves
// a partial object or pack under a final name; a pack is never changed once
// named (prune writes a new one with the objects it keeps, then removes the
// old). Opening the store reads the index of every pack into memory. A file
// of at most kChunkSize bytes is one object; a larger file is cut into
// chunks of kChunkSize bytes, each an object, and a chunk list object names
// them.
#ifndef ZELKDB_CLI_LOCALSTORE_H_
#define ZELKDB_CLI_LOCALSTORE_H_

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ChunkList.h"
#include "ObjectDigest.h"
#include "ObjectStore.h"
#include "StoreFiles.h"
#include "SystemCalls.h"

namespace zelkdb::cli {

constexpr int kStoreFormatVersion = 1;
constexpr const char* kStoreFormatFile = "zelkdb-store.txt";

// One object in a pack.
struct PackEntry {
  std::string name;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// Reads the index of the pack file at path: 0, or the read's error, or
// kCodeBadObject when the file is not a whole pack (footer, index digest or
// an entry out of bounds).
[[nodiscard]] unsigned int readPackIndex(const std::string& path, std::vector<PackEntry>& entries);

// Writes one pack of format 1 under a temporary name: objects appended,
// then sealed with its index and footer, which also gives its name.
class FormatOnePackWriter {
 public:
  [[nodiscard]] unsigned int create(std::string temp);
  // Appends an object; allowed < size writes only that much and fails as a
  // full volume would (ENOSPC).
  [[nodiscard]] unsigned int append(const std::string& name, const char* data, std::size_t size,
                                    std::size_t allowed);
  // Writes the index and the footer and closes the file for the next
  // flushGroup; packName receives the pack's name.
  [[nodiscard]] unsigned int seal(std::string& packName);
  // Closes and removes the temporary file.
  void abandon();
  const std::string& temp() const { return temp_; }
  std::int64_t size() const { return size_; }
  std::vector<PackEntry>& entries() { return entries_; }

 private:
  sys::File file_;
  std::string temp_;
  ObjectDigest digest_;
  std::vector<PackEntry> entries_;
  std::int64_t size_ = 0;
};

// What prune did to the packs.
struct PackPruneCounts {
  std::int64_t kept = 0;          // named objects left in packs
  std::int64_t removed = 0;       // objects no version names, removed
  std::int64_t removedBytes = 0;  // their bytes
  int rewritten = 0;              // packs replaced by one with fewer objects
  int failed = 0;                 // packs that could not be read, written or removed
};

class LocalStore : public ObjectStore {
 public:
  // root: the absolute store folder.
  explicit LocalStore(std::string root);
  ~LocalStore() override = default;
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // Opens the store at root and reads the index of every pack; a folder
  // without a store is kNotAStore (create is not honoured: no new store of
  // format 1 is made). A pack whose index cannot be read is left out (its
  // objects read as missing; damagedParts lists it).
  [[nodiscard]] OpenResult open(bool create, const std::string& owner,
                                std::string& error) override;
  // DEST/lock: shared by writers and readers, exclusive for prune. A writer
  // that finds it free first clears what killed runs left in tmp/.
  [[nodiscard]] bool lock(StoreUse use) override;

  const std::string& root() const override { return root_; }
  std::string objectPath(const std::string& name) const;
  std::string lockPath() const { return root_ + "/lock"; }
  std::string objectsFolder() const { return root_ + "/objects"; }
  std::string tempFolder() const { return root_ + "/tmp"; }
  std::string packsFolder() const { return root_ + "/packs"; }
  std::string packPath(const std::string& packName) const;
  std::vector<std::string> damagedParts() const override { return damagedPacks_; }

  // A store of format 1 takes no new object, and no repair: ENOTSUP.
  [[nodiscard]] unsigned int put(const std::string& name, const char* data, std::size_t size,
                                 bool& written) override;
  [[nodiscard]] unsigned int rewrite(const std::string&, const char*, std::size_t) override {
    return ENOTSUP;
  }
  [[nodiscard]] unsigned int commit() override { return 0; }
  void discardPending() override {}
  void noteDamaged(const std::vector<std::string>&) override {}

  // Reads a whole object and checks its digest: 0, ENOENT-like when it is
  // missing (isMissing), kCodeChecksum when its bytes do not match its name.
  [[nodiscard]] unsigned int read(const std::string& name, std::string& data) const override;
  bool has(const std::string& name) const override;

  // Removes the loose objects not in named, then prunes the packs
  // (prunePacks), then clears tmp/ (no writer holds the store).
  StorePruneCounts prune(const std::unordered_set<std::string>& named, bool dryRun) override;
  // Removes from the packs the objects not in named: a pack with none of
  // them is deleted, a pack with some is replaced by a new pack holding
  // only those (durable under its final name before the old one goes). A
  // named object in two packs (a prune killed before it removed the old
  // pack) is kept once. Needs the store alone (prune's exclusive lock).
  PackPruneCounts prunePacks(const std::unordered_set<std::string>& named);

  int formatVersion() const override { return kStoreFormatVersion; }
  std::string nameOf(const char* data, std::size_t size) const override;
  std::unique_ptr<format::Chunker> makeChunker() const override;
  std::vector<std::string> describe() const override;
  [[nodiscard]] bool writeRecord(const format::VersionRecord& record,
                                 std::string& error) override;
  [[nodiscard]] bool readRecords(std::vector<format::VersionRecord>& records,
                                 std::string& error) const override;
  [[nodiscard]] bool removeRecord(const std::string& taskId, std::uint64_t version,
                                  std::string& error) override;

  std::int64_t bytesWritten() const override { return bytesWritten_.load(); }
  std::int64_t objectsWritten() const override { return objectsWritten_.load(); }

 protected:
  // A sealed pack waiting to be named.
  struct SealedPack {
    std::string temp;
    std::string name;
    std::vector<PackEntry> entries;
  };
  // Where a packed object lies: packPaths_[pack] at offset.
  struct PackedAt {
    std::size_t pack = 0;
    std::int64_t offset = 0;
    std::int64_t size = 0;
  };

  std::string nextTemp();
  // With mutex_ held: adds a pack to the index (a name already indexed keeps
  // its first place).
  void addPack(const std::string& path, const std::vector<PackEntry>& entries);
  // Whether root holds a format file.
  bool hasFormatFile() const;

  std::string root_;
  std::atomic<std::int64_t> bytesWritten_{0};
  std::atomic<std::int64_t> objectsWritten_{0};
  // mutex_ guards the pack index.
  mutable std::mutex mutex_;
  std::vector<std::string> packPaths_;
  std::unordered_map<std::string, PackedAt> packed_;

 private:
  OpenResult openWithoutFormat(bool exists, std::string& error);
  OpenResult readFormat(const std::string& owner, std::string& error);
  // Prune of the packs: what each pack holds that is named, a new pack of
  // the objects copied from an old one.
  struct PrunePlan;
  std::vector<PrunePlan> planPrune(const std::unordered_set<std::string>& named,
                                   PackPruneCounts& counts) const;
  unsigned int copyIntoNewPack(const PrunePlan& plan, const std::vector<const PackEntry*>& copy,
                               SealedPack& out);
  unsigned int loadPacks();
  unsigned int readPacked(const PackedAt& at, std::string& data) const;

  // Removes the files in tmp/ (no writer holds them).
  void clearTemporary();
  // What prunePacks would do, from the pack indexes alone.
  PackPruneCounts planPackPrune(const std::unordered_set<std::string>& named) const;

  sys::FileLock lock_;
  std::atomic<std::uint64_t> tempCounter_{0};
  std::string tempPrefix_;
  std::vector<std::string> damagedPacks_;
};

// The text of the format file of a store of format 1 owned by the database
// folder owner (for the writer of the tests).
std::string formatOneDescription(const std::string& owner);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_LOCALSTORE_H_
