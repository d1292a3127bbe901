// Restore of a version from DEST alone: its version record and catalog say
// every item, its metadata and the objects of its content, so that a
// machine with no database folder (or one that does not know the task)
// restores what the backup stored.
#ifndef ZELKDB_CLI_STORERESTORE_H_
#define ZELKDB_CLI_STORERESTORE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "Commands.h"
#include "ItemRestore.h"
#include "ObjectStore.h"
#include "format/CatalogFormat.h"
#include "format/VersionRecord.h"

namespace zelkdb::cli {

// Whether restore or verify reads the version from DEST alone: --from
// names a store and the database folder does not know the task.
bool readsStoreAlone(const std::string& from, const std::string& db, const std::string& task);
// Restores options.version (default: the newest finished one) of the task
// named options.task (its name or its id in DEST) from options.from.
int restoreFromStore(const RestoreOptions& options);

// Calls visit for every item of the version's catalog; false (with a
// message on stderr) when the catalog cannot be read.
[[nodiscard]] bool forEachCatalogItem(
    const ObjectStore& store, const format::VersionRecord& record,
    const std::function<void(const format::CatalogItem&)>& visit);

// The catalog of one version of a task in a store of format 2, for the
// commands that read a version through the database: its version record
// found once, its items read as a stream each time they are asked for.
class VersionCatalog {
 public:
  // Finds the record of version of the task taskId in store (not owned,
  // outlives this). False with a message in error when the store is of
  // format 1 or holds no record of the version.
  [[nodiscard]] bool find(const ObjectStore& store, const std::string& taskId, int version,
                          std::string& error);
  // After a failed find: the records were read and none is of the version
  // (a run that did not finish writes none).
  bool noRecord() const { return noRecord_; }
  // forEachCatalogItem over the version found.
  [[nodiscard]] bool forEachItem(
      const std::function<void(const format::CatalogItem&)>& visit) const;
  const ObjectStore& store() const { return *store_; }
  const format::VersionRecord& record() const { return record_; }

 private:
  const ObjectStore* store_ = nullptr;
  format::VersionRecord record_;
  bool noRecord_ = false;
};

// Whether a catalog item of a file has content to restore: its content was
// stored whole.
bool hasStoredContent(const format::CatalogItem& item);
// Whether a file item restores through the restore table: its content
// stored whole, as the one object of a file of at most kChunkSize bytes or
// the chunks of a larger one, one after the other from its first byte to
// its last. A file whose extents leave holes is written from its extents.
bool restoresThroughTable(const format::CatalogItem& item);
// The object a restore reads for a file item: its one object (the empty
// object for an empty file), or for a file cut into chunks the chunk list
// that the backup stored beside them.
std::string contentObjectOf(const ObjectStore& store, const format::CatalogItem& item);

// What a restore of selection takes from a catalog, in catalog order:
// chosen(item) for each item selection covers, copySource(item) for each
// file that is not chosen but that a chosen later name of it names (that
// name is restored as a copy). Reads the catalog twice when paths are
// chosen; false when it cannot be read.
[[nodiscard]] bool forEachCatalogItemToRestore(
    const ObjectStore& store, const format::VersionRecord& record,
    const PathSelection& selection,
    const std::function<void(const format::CatalogItem&)>& chosen,
    const std::function<void(const format::CatalogItem&)>& copySource);
// Restores the chosen items of the version's catalog through restore, and
// finishes it; false when the catalog cannot be read.
[[nodiscard]] bool restoreCatalogItems(const ObjectStore& store,
                                       const format::VersionRecord& record,
                                       const PathSelection& selection,
                                       CatalogItemRestore& restore);
// kExitOk when the version holds every named path; else a one-line message
// naming the first that it does not hold, and kExitUsage.
int reportMissing(const PathSelection& selection, std::uint64_t version);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_STORERESTORE_H_
