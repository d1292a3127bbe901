#include "ObjectStore.h"

#include <cerrno>

#include "LocalStore.h"

namespace zelkdb::cli {

bool ObjectStore::isMissing(unsigned int code) { return code == ENOENT || code == ENOTDIR; }

std::unique_ptr<ObjectStore> makeStore(const std::string& location) {
  return std::make_unique<LocalStore>(location);
}

}  // namespace zelkdb::cli
