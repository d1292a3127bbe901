// What the commands need of a backup destination: objects addressed by the
// digest of their bytes, written in groups that a commit makes durable, read
// back checked, and pruned to those that versions name. The store owns its
// own life: its lock (shared by writers and readers, exclusive for prune),
// its temporary files and what killed runs left of them. LocalStore, a
// folder on a local volume, is the one implementation today; a remote store
// implements the same interface, and makeStore picks one by location.
#ifndef ZELKDB_CLI_OBJECTSTORE_H_
#define ZELKDB_CLI_OBJECTSTORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "format/VersionRecord.h"

namespace zelkdb::cli {

namespace format {
class Chunker;
}

// How a command uses a store while it holds it.
enum class StoreUse {
  kRead,   // restore, verify: beside writers and readers
  kWrite,  // backup: beside writers and readers; the first clears leftovers
  kAlone,  // prune: no other process in the store
};

// What prune did.
struct StorePruneCounts {
  std::int64_t kept = 0;          // named objects left
  std::int64_t removed = 0;       // objects no version names, removed
  std::int64_t removedBytes = 0;  // their bytes
  int rewrittenPacks = 0;         // packs replaced by one with fewer objects
  int failed = 0;                 // objects or packs that could not be read or removed
  std::string error;              // not empty: nothing could be pruned, and why
};

class ObjectStore {
 public:
  enum class OpenResult { kOk, kNotAStore, kOtherVersion, kOtherOwner, kError };

  virtual ~ObjectStore() = default;

  // Where the store is, as its location names it.
  virtual const std::string& root() const = 0;

  // Opens the store. create: make a new store when there is none. owner:
  // when not empty, the database folder that must own the store (a new
  // store records it). error receives a message.
  [[nodiscard]] virtual OpenResult open(bool create, const std::string& owner,
                                        std::string& error) = 0;
  // Takes the store's lock for use without waiting; false when another
  // process holds the store in a way that excludes it. Held until the
  // store goes.
  [[nodiscard]] virtual bool lock(StoreUse use) = 0;
  // Parts of the store that could not be read at open (their objects read
  // as missing).
  virtual std::vector<std::string> damagedParts() const = 0;

  // Stores size bytes under name (their digest) unless the store holds
  // them; written tells whether bytes were written. Safe from several
  // threads. The object becomes visible at the next commit. A store of
  // format 1 takes no new object: ENOTSUP.
  [[nodiscard]] virtual unsigned int put(const std::string& name, const char* data,
                                         std::size_t size, bool& written) = 0;
  // Writes a sound copy of an object the store holds damaged or lost,
  // whatever its index says: loose, under its own name, so that a read
  // finds it where the damaged bytes fail their check. Visible at the next
  // commit. A store of format 1 answers ENOTSUP.
  [[nodiscard]] virtual unsigned int rewrite(const std::string& name, const char* data,
                                             std::size_t size) = 0;
  // Makes every object put since the last commit durable; answers the
  // first failure.
  [[nodiscard]] virtual unsigned int commit() = 0;
  // Drops what was put and not committed.
  virtual void discardPending() = 0;

  // Reads a whole object and checks its digest: 0, a code for which
  // isMissing holds, or kCodeChecksum when its bytes do not match its name.
  [[nodiscard]] virtual unsigned int read(const std::string& name, std::string& data) const = 0;
  // The objects a check found missing or damaged, kept in DEST: has
  // answers false for them, and put writes them again (loose, in the place
  // of the damaged copy), which takes them off the list. Adds names to the
  // list; a store of format 1 keeps none.
  virtual void noteDamaged(const std::vector<std::string>& names) = 0;
  // Whether the store holds an object of that name (not read, not checked).
  virtual bool has(const std::string& name) const = 0;
  static bool isMissing(unsigned int code);

  // Removes every object not in named, and what killed runs left. Needs
  // the store alone (StoreUse::kAlone).
  // dryRun: only count what would be removed and rewritten; nothing changes.
  virtual StorePruneCounts prune(const std::unordered_set<std::string>& named, bool dryRun) = 0;

  // The format of the store once opened (1: plain objects named by their
  // digest, fixed chunks; 2: sealed objects, keyed names, chunks by content).
  virtual int formatVersion() const = 0;
  // The name the store gives an object of these bytes.
  virtual std::string nameOf(const char* data, std::size_t size) const = 0;
  // A chunker that cuts a file's content where its bytes say, seeded by the
  // store; nullptr for a store of fixed chunks.
  virtual std::unique_ptr<format::Chunker> makeChunker() const = 0;
  // Lines that describe the opened store (format, encryption, compression).
  virtual std::vector<std::string> describe() const = 0;

  // The version records of DEST (format 2; a store of format 1 holds none:
  // writing or removing one fails there). Each false with a message.
  [[nodiscard]] virtual bool writeRecord(const format::VersionRecord& record,
                                         std::string& error) = 0;
  // Every record in DEST, of every task; false when one cannot be read.
  [[nodiscard]] virtual bool readRecords(std::vector<format::VersionRecord>& records,
                                         std::string& error) const = 0;
  [[nodiscard]] virtual bool removeRecord(const std::string& taskId, std::uint64_t version,
                                          std::string& error) = 0;

  // What this process wrote into the store.
  virtual std::int64_t bytesWritten() const = 0;
  virtual std::int64_t objectsWritten() const = 0;
};

// How stores are opened and made: where the passphrase comes from, and what
// a new store gets. main fills the process's one StoreAccess from the
// command line.
struct StoreAccess {
  std::string passwordFile;          // empty: $ZELKDB_PASSWORD, else a prompt
  std::string encryption = "repokey";  // a new store: "repokey" or "none"
  std::string compression = "auto";    // a new store: auto, none, zstd[:LEVEL]
};
StoreAccess& storeAccess();

// The store at location (an absolute folder today), not yet opened: of the
// format that location holds; a new store is of format 2.
std::unique_ptr<ObjectStore> makeStore(const std::string& location);

// The store at location opened for reading beside writers and readers
// (restore, verify); null with a message when it cannot be opened or is
// being pruned.
std::unique_ptr<ObjectStore> openStoreForReading(const std::string& location, std::string& error);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_OBJECTSTORE_H_
