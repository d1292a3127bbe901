// zelkdb info DEST and zelkdb key passwd DEST.
#include "StoreCommands.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "CliContext.h"
#include "ItemPaths.h"
#include "ObjectStore.h"
#include "Output.h"
#include "SealedStore.h"

namespace zelkdb::cli {
namespace {

// Gives back the store opened and locked for use, or null once the reason is on stderr, so a
// caller has no message of its own to print. Opening comes before locking, so a store that cannot
// be opened is reported with its own error and not as being in use.
std::unique_ptr<ObjectStore> openExisting(const std::string& destination, StoreUse use) {
  std::unique_ptr<ObjectStore> store = makeStore(destination);
  std::string error;
  if (store->open(false, "", error) != ObjectStore::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return nullptr;
  }
  if (!store->lock(use)) {
    std::fprintf(stderr, "zelkdb: the store %s is in use; try again later\n",
                 destination.c_str());
    return nullptr;
  }
  return store;
}

}  // namespace

int runStoreInfo(const StoreInfoOptions& options) {
  const std::string destination = absolutePath(options.destination);
  std::unique_ptr<ObjectStore> store = openExisting(destination, StoreUse::kRead);
  if (!store) return kExitError;
  const std::vector<std::string> lines = store->describe();
  if (options.json) {
    Json::Value j(Json::objectValue);
    j["store"] = destination;
    for (const std::string& line : lines) {
      // The split is at the first ": ", so a value may hold further ones: "a: b: c" gives key "a"
      // and value "b: c". A line without that separator is left out of the JSON, while the plain
      // output below prints it.
      const std::size_t colon = line.find(": ");
      if (colon != std::string::npos) j[line.substr(0, colon)] = line.substr(colon + 2);
    }
    printJson(std::cout, j);
    return kExitOk;
  }
  std::cout << "store: " << destination << "\n";
  for (const std::string& line : lines) std::cout << line << "\n";
  return kExitOk;
}

int runKeyPasswd(const std::string& destination) {
  const std::string root = absolutePath(destination);
  std::unique_ptr<ObjectStore> store = makeStore(root);
  auto* sealed = dynamic_cast<SealedStore*>(store.get());
  // Set in advance for a store that is not a SealedStore: both steps below are then skipped and
  // the last check prints this text.
  std::string error = "the store " + root + " is of format 1: it has no key";
  if (sealed != nullptr) sealed->keepPassphrase();
  if (sealed != nullptr && store->open(false, "", error) != ObjectStore::OpenResult::kOk) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return kExitError;
  }
  if (sealed == nullptr || !sealed->changePassphrase(error)) {
    std::fprintf(stderr, "zelkdb: %s\n", error.c_str());
    return kExitError;
  }
  std::cout << "the passphrase of " << root << " is changed; no object was rewritten\n";
  return kExitOk;
}

}  // namespace zelkdb::cli
