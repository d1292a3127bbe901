// The library's lock abstraction: IZRXCritical, the abstract ZRXCritical and
// the one concrete lock ZRXCriticalWin, a recursive mutex (the owning thread
// may lock it again). Locks are taken for a scope with ZRXGuard only.
#ifndef ZELKDB_COMMON_ZRXCRITICAL_H_
#define ZELKDB_COMMON_ZRXCRITICAL_H_

#include <mutex>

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
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  bool tryLock() override { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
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
