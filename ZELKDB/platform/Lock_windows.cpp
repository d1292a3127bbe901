// The lock on Windows: a critical section, which the owning thread may enter
// again.
#include <windows.h>

#include "ZELKDB/common/ZRXCritical.h"

namespace zelkdb {

struct ZRXCriticalWin::Section {
  Section() { ::InitializeCriticalSection(&section); }
  ~Section() { ::DeleteCriticalSection(&section); }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  CRITICAL_SECTION section;
};

ZRXCriticalWin::ZRXCriticalWin() : section_(std::make_unique<Section>()) {}
ZRXCriticalWin::~ZRXCriticalWin() = default;

void ZRXCriticalWin::lock() { ::EnterCriticalSection(&section_->section); }
void ZRXCriticalWin::unlock() { ::LeaveCriticalSection(&section_->section); }
bool ZRXCriticalWin::tryLock() { return ::TryEnterCriticalSection(&section_->section) != 0; }

}  // namespace zelkdb
