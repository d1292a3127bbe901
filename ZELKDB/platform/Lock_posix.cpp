// The lock on Linux: a recursive mutex.
#include <mutex>

#include "ZELKDB/common/ZRXCritical.h"

namespace zelkdb {

struct ZRXCriticalWin::Section {
  // Recursive, so the owning thread may lock again; each lock() or successful tryLock() needs its
  // own unlock().
  std::recursive_mutex mutex;
};

ZRXCriticalWin::ZRXCriticalWin() : section_(std::make_unique<Section>()) {}
// Defined here because unique_ptr needs the complete Section to delete it.
ZRXCriticalWin::~ZRXCriticalWin() = default;

void ZRXCriticalWin::lock() { section_->mutex.lock(); }
void ZRXCriticalWin::unlock() { section_->mutex.unlock(); }
bool ZRXCriticalWin::tryLock() { return section_->mutex.try_lock(); }

}  // namespace zelkdb
