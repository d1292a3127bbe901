// The backup destination on a local volume: a folder of objects addressed
// by their content.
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
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ChunkList.h"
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

// What prune did to the packs.
struct PackPruneCounts {
  std::int64_t kept = 0;          // named objects left in packs
  std::int64_t removed = 0;       // objects no version names, removed
  std::int64_t removedBytes = 0;  // their bytes
  int rewritten = 0;              // packs replaced by one with fewer objects
  int failed = 0;                 // packs that could not be read, written or removed
};

class LocalStore final : public ObjectStore {
 public:
  // root: the absolute store folder. writeBudget >= 0 makes writes fail as
  // on a full volume after that many object bytes, loose or packed (a fault
  // seam for tests).
  explicit LocalStore(std::string root, std::int64_t writeBudget = -1);
  ~LocalStore() override;
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  // Opens the store at root and reads the index of every pack. create: make
  // a new store when root is missing or an empty folder. A pack whose index
  // cannot be read is left out (its objects read as missing; damagedParts
  // lists it).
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

  // Stores size bytes under name (their digest) unless an object of that
  // name and size exists, loose or packed; written tells whether bytes were
  // written. Safe to call from several threads; a second caller of the same
  // name waits for the first. The object becomes visible at the next commit.
  // A failed write into a pack loses the pack: the next commit answers the
  // failure for the objects put into it before.
  [[nodiscard]] unsigned int put(const std::string& name, const char* data, std::size_t size,
                                 bool& written) override;
  // Closes the open pack, flushes every object and pack written since the
  // last commit and renames each to its final name; answers the first
  // failure.
  void noteDamaged(const std::vector<std::string>&) override {}
  // A store of format 1 takes no new version, and no repair.
  [[nodiscard]] unsigned int rewrite(const std::string&, const char*, std::size_t) override {
    return ENOTSUP;
  }
  [[nodiscard]] unsigned int commit() override;
  // Removes the temporary files of objects and packs not committed.
  void discardPending() override;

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

 private:
  enum class State { kWriting, kPending, kPresent };
  struct Pending {
    std::string temp;
    std::string name;
  };
  class PackWriter;
  // A sealed pack waiting for the commit that names it.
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

  // The two halves of open.
  OpenResult openWithoutFormat(bool create, const std::string& owner, bool exists,
                               std::string& error);
  OpenResult readFormat(const std::string& owner, std::string& error);
  // A commit's renames: into packs/ and objects/.
  std::vector<bool> namePacks(const std::vector<SealedPack>& packs, unsigned int& first);
  std::vector<std::string> nameLoose(const std::vector<Pending>& batch, unsigned int& first);
  // Prune of the packs: what each pack holds that is named, a new pack of
  // the objects copied from an old one, the new packs named.
  struct PrunePlan;
  std::vector<PrunePlan> planPrune(const std::unordered_set<std::string>& named,
                                   PackPruneCounts& counts) const;
  unsigned int copyIntoNewPack(const PrunePlan& plan, const std::vector<const PackEntry*>& copy,
                               SealedPack& out);
  unsigned int publishPacks(const std::vector<SealedPack>& written);

  std::size_t budgetAllows(std::size_t size);
  unsigned int writeTemp(const std::string& temp, const char* data, std::size_t size);
  unsigned int putIntoPack(const std::string& name, const char* data, std::size_t size);
  std::string nextTemp();
  // With packMutex_ held: seals the open pack (or drops an empty one).
  void sealOpenPack();
  // With packMutex_ held: removes the open pack after a failed write.
  void abandonOpenPack(unsigned int code);
  unsigned int create(const std::string& owner);
  unsigned int loadPacks();
  // With mutex_ held: adds a pack to the index (a name already indexed keeps
  // its first place).
  void addPack(const std::string& path, const std::vector<PackEntry>& entries);
  unsigned int readPacked(const PackedAt& at, std::string& data) const;

  // Removes the files in tmp/ (no writer holds them).
  void clearTemporary();
  // Removes the loose objects not in named; false when objects/ cannot be
  // listed.
  bool pruneLoose(const std::unordered_set<std::string>& named, bool dryRun,
                  StorePruneCounts& counts);
  // What prunePacks would do, from the pack indexes alone.
  PackPruneCounts planPackPrune(const std::unordered_set<std::string>& named) const;

  std::string root_;
  std::int64_t writeBudget_;
  sys::FileLock lock_;
  std::atomic<std::int64_t> budgetUsed_{0};
  std::atomic<std::int64_t> bytesWritten_{0};
  std::atomic<std::int64_t> objectsWritten_{0};
  // mutex_ guards the states, the loose objects pending and the pack index;
  // packMutex_ the pack being written (taken before mutex_ where both are).
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, State> states_;
  std::vector<Pending> pending_;
  std::atomic<std::uint64_t> tempCounter_{0};
  std::string tempPrefix_;
  std::vector<std::string> packPaths_;
  std::unordered_map<std::string, PackedAt> packed_;
  std::vector<std::string> damagedPacks_;

  std::mutex packMutex_;
  std::unique_ptr<PackWriter> openPack_;
  std::vector<SealedPack> sealed_;
  std::vector<std::string> lostNames_;  // put into a pack whose write failed
  unsigned int packFailure_ = 0;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_LOCALSTORE_H_
