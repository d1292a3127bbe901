// Restore of a version from DEST alone: its version record and catalog say
// every item, its metadata and the objects of its content, so that a
// machine with no database folder (or one that does not know the task)
// restores what the backup stored.
#ifndef ZELKDB_CLI_STORERESTORE_H_
#define ZELKDB_CLI_STORERESTORE_H_

#include "Commands.h"

namespace zelkdb::cli {

// Whether restore or verify reads the version from DEST alone: --from
// names a store and the database folder does not know the task.
bool readsStoreAlone(const std::string& from, const std::string& db, const std::string& task);
// Restores options.version (default: the newest finished one) of the task
// named options.task (its name or its id in DEST) from options.from.
int restoreFromStore(const RestoreOptions& options);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_STORERESTORE_H_
