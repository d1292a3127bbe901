/*
 * Chooses the implementation that serves a store's location and opens it for commands that only
 * read. The format file at the location decides: format 1 leads to a LocalStore (or the test
 * build's writer), anything else, a location without a store included, to a SealedStore.
 * openStoreForReading then opens that store without creating one and takes its read lock before
 * handing it out.
 */
#include "ObjectStore.h"

#include <cerrno>

#include "LocalStore.h"
#include "SealedStore.h"
#include "SystemCalls.h"
#include "TestHooks.h"

namespace zelkdb::cli {
namespace {

// Whether location holds a store of format 1: its format file says so.
bool holdsFormatOne(const std::string& location) {
  sys::File file;
  if (file.openRead(location + "/" + kStoreFormatFile) != 0) return false;
  // Only the first 512 bytes are searched, and the newline on both sides makes the pattern match a
  // whole line, never part of a longer one.
  std::string head(512, '\0');
  std::size_t got = 0;
  if (file.readFull(head.data(), head.size(), got) != 0) return false;
  head.resize(got);
  return head.find("\nformat-version: 1\n") != std::string::npos;
}

}  // namespace

bool ObjectStore::isMissing(unsigned int code) { return code == ENOENT || code == ENOTDIR; }

StoreAccess& storeAccess() {
  static StoreAccess access;
  return access;
}

std::unique_ptr<ObjectStore> makeStore(const std::string& location) {
  if (holdsFormatOne(location)) {
    // The tool's test build writes such a store; the installed tool only reads it.
    if (std::unique_ptr<ObjectStore> writer = testhooks::formatOneStore(location)) return writer;
    return std::make_unique<LocalStore>(location);
  }
  return std::make_unique<SealedStore>(location, storeAccess());
}

std::unique_ptr<ObjectStore> openStoreForReading(const std::string& location,
                                                 std::string& error) {
  std::unique_ptr<ObjectStore> store = makeStore(location);
  if (store->open(false, "", error) != ObjectStore::OpenResult::kOk) return nullptr;
  // lock only answers false, so its message is made here, while open fills error itself.
  if (!store->lock(StoreUse::kRead)) {
    error = "the store " + location + " is being pruned; try again later";
    return nullptr;
  }
  return store;
}

}  // namespace zelkdb::cli
