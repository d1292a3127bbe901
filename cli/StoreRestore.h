// Restore of a version from DEST alone: its version record and catalog say
// every item, its metadata and the objects of its content, so that a
// machine with no database folder (or one that does not know the task)
// restores what the backup stored.
#ifndef ZELKDB_CLI_STORERESTORE_H_
#define ZELKDB_CLI_STORERESTORE_H_

#include <cstdint>
#include <functional>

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
