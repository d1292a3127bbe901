// The library's lock abstraction: IZRXCritical, the abstract ZRXCritical and
// the one concrete lock ZRXCriticalWin, recursive (the owning thread may lock
// it again): a critical section on Windows, a recursive mutex on Linux (the
// platform layer holds both, Lock_windows.cpp and Lock_posix.cpp). Locks are
// taken for a scope with ZRXGuard only.
#ifndef ZELKDB_COMMON_ZRXCRITICAL_H_
#define ZELKDB_COMMON_ZRXCRITICAL_H_

#include <memory>

namespace zelkdb {

class IZRXCritical {
 public:
  virtual ~IZRXCritical() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual bool tryLock() = 0;
};

class ZRXCritical : public IZRXCritical {};

class ZRXCriticalWin final : public ZRXCritical {
 public:
  ZRXCriticalWin();
  ~ZRXCriticalWin() override;
  ZRXCriticalWin(const ZRXCriticalWin&) = delete;
  ZRXCriticalWin& operator=(const ZRXCriticalWin&) = delete;

  void lock() override;
  void unlock() override;
  bool tryLock() override;

 private:
  struct Section;  // the system's recursive lock
  std::unique_ptr<Section> section_;
};

// Locks in its constructor (a null lock locks nothing) and unlocks when the
// scope ends, on every path out of it.
class ZRXGuard {
 public:
  explicit ZRXGuard(IZRXCritical* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->lock();
  }
  ~ZRXGuard() {
    if (lock_ != nullptr) lock_->unlock();
  }
  ZRXGuard(const ZRXGuard&) = delete;
  ZRXGuard& operator=(const ZRXGuard&) = delete;

 private:
  IZRXCritical* lock_;  // not owned
};

}  // namespace zelkdb

#endif  // ZELKDB_COMMON_ZRXCRITICAL_H_
