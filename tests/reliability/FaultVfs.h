// A test VFS that wraps SQLite's default one and fails chosen file operations.
//
// Installed as the default VFS, it counts every open, read, write, sync and
// truncate that SQLite issues through it, and fails the N-th call of the armed
// kind (counted from arm()): once (a transient fault) or from the N-th call on
// (a persistent fault, as a device that went away). A write fault can answer
// SQLITE_FULL (a full disk) instead of SQLITE_IOERR_WRITE.
//
// Files opened while the VFS is installed keep using its methods after
// uninstall(), so the object must outlive every connection made meanwhile;
// the one instance (FaultVfs::instance()) lives until process exit. It forwards
// everything it does not fail to the wrapped VFS, and is safe to call from
// several threads.
#ifndef ZELKDB_TESTS_RELIABILITY_FAULTVFS_H_
#define ZELKDB_TESTS_RELIABILITY_FAULTVFS_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

struct sqlite3_vfs;

namespace zelkdb::testing {

enum class FaultKind { kOpen, kRead, kWrite, kSync, kTruncate, kFullDisk };
inline constexpr int kFaultKindCount = 6;

// "open", "read", "write", "sync", "truncate", "full-disk".
const char* faultKindName(FaultKind kind);

class FaultVfs {
 public:
  static FaultVfs& instance();

  // Registers the VFS as SQLite's default (true when registered).
  [[nodiscard]] bool install();
  // Makes the wrapped VFS the default again and disarms.
  void uninstall();

  // Fails the `nth` call (1-based) of `kind` from now on; `persistent` keeps
  // failing every later call of that kind too. Resets the call counts.
  void arm(FaultKind kind, int nth, bool persistent);
  void disarm();

  // Faults injected since the last arm().
  int injected() const { return injected_.load(); }
  // Calls of `kind` seen since the last arm() (or reset).
  int calls(FaultKind kind) const;

 private:
  FaultVfs() = default;

  friend struct FaultVfsAccess;
  // Counts a call of `kind` and answers whether it must fail.
  bool shouldFail(FaultKind kind);
  // The kind counted for a write: the armed one when a full disk is armed.
  FaultKind writeKind() const;

  mutable std::mutex mutex_;
  bool armed_ = false;
  FaultKind kind_ = FaultKind::kOpen;
  int nth_ = 0;
  bool persistent_ = false;
  std::array<int, kFaultKindCount> counts_{};
  std::atomic<int> injected_{0};
  sqlite3_vfs* wrapped_ = nullptr;
  bool installed_ = false;
};

// Installs the VFS for a scope and uninstalls it at the end.
class ScopedFaultVfs {
 public:
  ScopedFaultVfs() : installed_(FaultVfs::instance().install()) {}
  ~ScopedFaultVfs() { FaultVfs::instance().uninstall(); }
  ScopedFaultVfs(const ScopedFaultVfs&) = delete;
  ScopedFaultVfs& operator=(const ScopedFaultVfs&) = delete;
  bool installed() const { return installed_; }

 private:
  bool installed_;
};

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_RELIABILITY_FAULTVFS_H_
