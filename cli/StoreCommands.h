// The commands of a store itself: what it is (info) and its passphrase
// (key passwd). Each answers the process exit code.
#ifndef ZELKDB_CLI_STORECOMMANDS_H_
#define ZELKDB_CLI_STORECOMMANDS_H_

#include <string>

namespace zelkdb::cli {

struct StoreInfoOptions {
  std::string destination;
  bool json = false;
};

// Prints the store's format, encryption and compression.
int runStoreInfo(const StoreInfoOptions& options);
// Wraps the store's master key with a new passphrase; no object changes.
int runKeyPasswd(const std::string& destination);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_STORECOMMANDS_H_
