// The backup destination of format 2 on a local volume: every object
// compressed and sealed (ObjectCodec) with the store's own keys, named by a
// digest keyed with the store's name key, small objects in packs of format
// 2 and large ones loose (docs/STORE_FORMAT.md gives every file of DEST).
//
// Its life is LocalStore's: objects and packs are written under tmp/,
// flushed and renamed, so that a killed run never leaves a partial file
// under a final name; the lock is shared by writers and readers and held
// alone by prune; the first writer clears what killed runs left in tmp/.
// Opening the store reads its key file (asking for the passphrase of an
// encrypted store) and the index of every pack, kept compact (PackIndex).
// Its definitions lie in a file per job: SealedStore.cpp (life, keys,
// records, the list of damaged objects), SealedStoreWrite.cpp,
// SealedStoreRead.cpp and SealedStorePrune.cpp.
#ifndef ZELKDB_CLI_SEALEDSTORE_H_
#define ZELKDB_CLI_SEALEDSTORE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ObjectStore.h"
#include "PackIndex.h"
#include "Passphrase.h"
#include "SystemCalls.h"
#include "format/ObjectCodec.h"
#include "format/PackFormat.h"
#include "format/StoreKeys.h"

namespace zelkdb::cli {

class SealedStore final : public ObjectStore {
 public:
  // root: the absolute store folder; access: the passphrase's source and
  // what a new store gets.
  SealedStore(std::string root, StoreAccess access);
  ~SealedStore() override;
  SealedStore(const SealedStore&) = delete;
  SealedStore& operator=(const SealedStore&) = delete;

  [[nodiscard]] OpenResult open(bool create, const std::string& owner,
                                std::string& error) override;
  [[nodiscard]] bool lock(StoreUse use) override;
  const std::string& root() const override { return root_; }
  std::vector<std::string> damagedParts() const override;

  [[nodiscard]] unsigned int put(const std::string& name, const char* data, std::size_t size,
                                 bool& written) override;
  [[nodiscard]] unsigned int rewrite(const std::string& name, const char* data,
                                     std::size_t size) override;
  [[nodiscard]] unsigned int commit() override;
  void noteDamaged(const std::vector<std::string>& names) override;
  void discardPending() override;
  [[nodiscard]] unsigned int read(const std::string& name, std::string& data) const override;
  bool has(const std::string& name) const override;
  StorePruneCounts prune(const std::unordered_set<std::string>& named, bool dryRun) override;

  int formatVersion() const override { return 2; }
  std::string nameOf(const char* data, std::size_t size) const override;
  std::unique_ptr<format::Chunker> makeChunker() const override;
  std::vector<std::string> describe() const override;
  // versions/<task id>/<n>, sealed under its own path.
  [[nodiscard]] bool writeRecord(const format::VersionRecord& record,
                                 std::string& error) override;
  [[nodiscard]] bool readRecords(std::vector<format::VersionRecord>& records,
                                 std::string& error) const override;
  [[nodiscard]] bool removeRecord(const std::string& taskId, std::uint64_t version,
                                  std::string& error) override;
  std::int64_t bytesWritten() const override { return bytesWritten_.load(); }
  std::int64_t objectsWritten() const override { return objectsWritten_.load(); }

  // Keeps the passphrase that open reads, for changePassphrase (zeroed
  // when the store goes); call before open.
  void keepPassphrase() { heldPassphrase_ = std::make_unique<Secret>(); }
  // Wraps the master key with a new passphrase (the store opened after
  // keepPassphrase); no object changes. False with a message.
  [[nodiscard]] bool changePassphrase(std::string& error);

  // The path of a file of DEST (relative, with "/").
  std::string pathOf(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  enum class State { kWriting, kPending, kPresent };
  struct Pending {
    std::string temp;
    std::string name;
  };
  struct OpenPack;
  struct SealedPack {
    std::string temp;
    std::string name;
    std::vector<format::PackEntry> entries;
  };
  struct PrunePlan;
  class CodecLease;

  OpenResult openWithoutFormat(bool create, const std::string& owner, bool exists,
                               std::string& error);
  OpenResult readFormat(const std::string& owner, std::string& error);
  OpenResult openKeyFile(std::string& error);
  unsigned int create(const std::string& owner, std::string& error);
  unsigned int writeNamed(const std::string& relative, const std::string& text);
  bool readTaskRecords(const std::string& taskFolder, std::vector<format::VersionRecord>& records,
                       std::string& error) const;
  unsigned int loadPacks();
  // The list of damaged objects: read at open (an unreadable list counts
  // as empty), written whole (with mutex_ held).
  void loadDamaged();
  unsigned int writeDamaged();
  // A read found name missing or damaged: it goes on the list, written at
  // the next commit or when the store goes.
  void noteLost(const std::string& name) const;
  unsigned int commitWrites();
  // With mutex_ held: adds a pack to the index; false (the pack listed as
  // damaged) when its index holds what no pack of this store writes.
  bool addPack(const std::string& path, const std::vector<format::PackEntry>& entries);

  unsigned int writeTemp(const std::string& temp, const std::string& frame);
  unsigned int putIntoPack(const std::string& name, const std::string& frame,
                           std::size_t plainSize);
  unsigned int rewriteLost(const std::string& name, const char* data, std::size_t size,
                           bool& written);
  unsigned int finishPut(const std::string& name, const std::string& temp, unsigned int code,
                         bool wrote, bool& written);
  std::string nextTemp();
  void sealOpenPack();
  void abandonOpenPack(unsigned int code);
  std::vector<bool> namePacks(const std::vector<SealedPack>& packs, unsigned int& first);
  std::vector<std::string> nameLoose(const std::vector<Pending>& batch, unsigned int& first);
  void settleCommit(const std::vector<Pending>& batch, const std::vector<SealedPack>& packs,
                    const std::vector<bool>& packNamed, const std::vector<std::string>& done,
                    bool ok);
  unsigned int readChecked(const std::string& name, std::string& data) const;
  unsigned int readFrame(const std::string& name, std::string& frame, bool& packed) const;
  // Whether the pack the index names for name holds that object, whole.
  bool packedCopyHolds(const std::string& name) const;

  void clearTemporary();
  // What prunePacks would do, from the pack indexes alone.
  void planPackCounts(const std::unordered_set<std::string>& named,
                      StorePruneCounts& counts) const;
  void prunePacks(const std::unordered_set<std::string>& named, StorePruneCounts& counts);
  std::vector<PrunePlan> planPrune(const std::unordered_set<std::string>& named) const;
  unsigned int copyIntoNewPack(const PrunePlan& plan, SealedPack& out);

  std::string root_;
  StoreAccess access_;
  format::StoreKeys keys_;
  format::Compression compression_;
  format::KdfLimits kdf_;  // of the key file
  std::string keyText_;
  std::unique_ptr<Secret> heldPassphrase_;
  sys::FileLock lock_;
  std::atomic<std::int64_t> bytesWritten_{0};
  std::atomic<std::int64_t> objectsWritten_{0};
  std::atomic<std::uint64_t> tempCounter_{0};
  std::string tempPrefix_;

  // Codecs hold zstd contexts: one per thread at a time, reused.
  mutable std::mutex codecMutex_;
  mutable std::vector<std::unique_ptr<format::ObjectCodec>> codecs_;

  // mutex_ guards the states, the loose objects pending and the pack index;
  // packMutex_ the pack being written (taken before mutex_ where both are).
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The objects being written or waiting for a commit, and loose objects
  // found present; a committed packed object is in packs_ alone, so that
  // what a run keeps per object stays small.
  std::unordered_map<std::string, State> states_;
  std::vector<Pending> pending_;
  PackIndex packs_;
  std::vector<std::string> damagedPacks_;
  // Names known missing or damaged, and whether they differ from the list
  // in DEST (a failed read adds its name, from a const read).
  mutable std::unordered_set<std::string> damaged_;
  mutable bool damagedChanged_ = false;

  std::mutex packMutex_;
  std::unique_ptr<OpenPack> openPack_;
  std::vector<SealedPack> sealed_;
  std::vector<std::string> lostNames_;
  unsigned int packFailure_ = 0;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_SEALEDSTORE_H_
