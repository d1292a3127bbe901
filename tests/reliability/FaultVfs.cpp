/*
 * Puts a layer between SQLite and its default VFS that passes file operations on and, when armed,
 * answers some of them with an error code instead. install() registers a VFS object whose
 * faultOpen builds a two-part file object, and from then on SQLite reaches the file through
 * kFaultIoMethods. Opens, reads, writes, truncates and syncs first ask shouldFail(), which counts
 * the call under the mutex and compares it with the armed kind and number; the other callbacks
 * forward without counting. The wrapped VFS must be known before a callback runs, so install()
 * finds it before registering.
 */
#include "reliability/FaultVfs.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>

namespace zelkdb::testing {

// Access to the private counters for the C callbacks below.
struct FaultVfsAccess {
  static bool shouldFail(FaultKind kind) { return FaultVfs::instance().shouldFail(kind); }
  static FaultKind writeKind() { return FaultVfs::instance().writeKind(); }
  // Read without the mutex: install() sets wrapped_ before registering the VFS and nothing resets
  // it, so callbacks for files still open after uninstall() find it too.
  static sqlite3_vfs* wrapped() { return FaultVfs::instance().wrapped_; }
};

namespace {

// The file object SQLite allocates for us: our header, then the wrapped VFS's
// own file object.
struct FaultFile {
  // Must stay the first member: SQLite holds a pointer to this base, and realFile() casts it back
  // to FaultFile.
  sqlite3_file base;
  sqlite3_file* real;
};

// Our header rounded up so that the wrapped file object after it is aligned.
constexpr std::size_t kHeaderSize = (sizeof(FaultFile) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_file* realFile(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int faultClose(sqlite3_file* file) {
  sqlite3_file* real = realFile(file);
  // Null methods mean the wrapped file never opened, so there is nothing to close.
  const int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
  file->pMethods = nullptr;
  return rc;
}

int faultRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  // A fault returns before the real call, so the buffer and the file stay untouched.
  if (FaultVfsAccess::shouldFail(FaultKind::kRead)) return SQLITE_IOERR_READ;
  sqlite3_file* real = realFile(file);
  return real->pMethods->xRead(real, buffer, amount, offset);
}

int faultWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // A write is counted under one kind only, kFullDisk while that kind is armed and kWrite
  // otherwise. With kFullDisk armed at 3, the third write answers SQLITE_FULL and nothing of it
  // reaches the file.
  const FaultKind kind = FaultVfsAccess::writeKind();
  if (FaultVfsAccess::shouldFail(kind)) {
    return kind == FaultKind::kFullDisk ? SQLITE_FULL : SQLITE_IOERR_WRITE;
  }
  sqlite3_file* real = realFile(file);
  return real->pMethods->xWrite(real, buffer, amount, offset);
}

int faultTruncate(sqlite3_file* file, sqlite3_int64 size) {
  if (FaultVfsAccess::shouldFail(FaultKind::kTruncate)) return SQLITE_IOERR_TRUNCATE;
  sqlite3_file* real = realFile(file);
  return real->pMethods->xTruncate(real, size);
}

int faultSync(sqlite3_file* file, int flags) {
  if (FaultVfsAccess::shouldFail(FaultKind::kSync)) return SQLITE_IOERR_FSYNC;
  sqlite3_file* real = realFile(file);
  return real->pMethods->xSync(real, flags);
}

int faultFileSize(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xFileSize(real, size);
}

int faultLock(sqlite3_file* file, int level) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xLock(real, level);
}

int faultUnlock(sqlite3_file* file, int level) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xUnlock(real, level);
}

int faultCheckReservedLock(sqlite3_file* file, int* out) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xCheckReservedLock(real, out);
}

int faultFileControl(sqlite3_file* file, int op, void* arg) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xFileControl(real, op, arg);
}

int faultSectorSize(sqlite3_file* file) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xSectorSize(real);
}

int faultDeviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* real = realFile(file);
  return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1 methods: no WAL shared memory and no memory mapping, so that every
// page goes through xRead and xWrite (the library uses rollback journals).
const sqlite3_io_methods kFaultIoMethods = {
    1,
    faultClose,
    faultRead,
    faultWrite,
    faultTruncate,
    faultSync,
    faultFileSize,
    faultLock,
    faultUnlock,
    faultCheckReservedLock,
    faultFileControl,
    faultSectorSize,
    faultDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int faultOpen(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags,
              int* outFlags) {
  auto* fault = reinterpret_cast<FaultFile*>(file);
  // SQLite calls xClose after a failed xOpen if pMethods is set, so it stays null until the open
  // has succeeded.
  fault->base.pMethods = nullptr;
  // The wrapped file object lives in the same allocation, right after the header. With 8-byte
  // pointers and a maximum alignment of 16, the header is (16 + 15) / 16 * 16 = 16 bytes.
  fault->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
  fault->real->pMethods = nullptr;
  if (FaultVfsAccess::shouldFail(FaultKind::kOpen)) return SQLITE_CANTOPEN;
  sqlite3_vfs* wrapped = FaultVfsAccess::wrapped();
  const int rc = wrapped->xOpen(wrapped, name, fault->real, flags, outFlags);
  // Publishing the methods hands closing over to SQLite. On failure SQLite sees null methods and
  // won't call xClose, so a wrapped file that did set its own is closed here.
  if (rc == SQLITE_OK) fault->base.pMethods = &kFaultIoMethods;
  else if (fault->real->pMethods != nullptr) fault->real->pMethods->xClose(fault->real);
  return rc;
}

int faultDelete(sqlite3_vfs*, const char* name, int syncDir) {
  // Callbacks pass the wrapped VFS, not ours, as the first argument, because its functions may
  // read their own fields through that pointer.
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xDelete(w, name, syncDir);
}
int faultAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xAccess(w, name, flags, out);
}
int faultFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xFullPathname(w, name, size, out);
}
void* faultDlOpen(sqlite3_vfs*, const char* name) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xDlOpen(w, name);
}
void faultDlError(sqlite3_vfs*, int size, char* out) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  w->xDlError(w, size, out);
}
void (*faultDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xDlSym(w, handle, symbol);
}
void faultDlClose(sqlite3_vfs*, void* handle) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  w->xDlClose(w, handle);
}
int faultRandomness(sqlite3_vfs*, int size, char* out) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xRandomness(w, size, out);
}
int faultSleep(sqlite3_vfs*, int micro) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xSleep(w, micro);
}
int faultCurrentTime(sqlite3_vfs*, double* out) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  return w->xCurrentTime(w, out);
}
int faultGetLastError(sqlite3_vfs*, int size, char* out) {
  sqlite3_vfs* w = FaultVfsAccess::wrapped();
  // This method may be null in a VFS; 0 then stands for no error code.
  return w->xGetLastError != nullptr ? w->xGetLastError(w, size, out) : 0;
}

// One zero-initialized object at a fixed address: SQLite keeps the pointer while it is registered,
// and unregistering needs the same one.
sqlite3_vfs& faultVfsObject() {
  static sqlite3_vfs vfs = {};
  return vfs;
}

}  // namespace

const char* faultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOpen: return "open";
    case FaultKind::kRead: return "read";
    case FaultKind::kWrite: return "write";
    case FaultKind::kSync: return "sync";
    case FaultKind::kTruncate: return "truncate";
    case FaultKind::kFullDisk: return "full-disk";
  }
  return "?";
}

FaultVfs& FaultVfs::instance() {
  static FaultVfs* vfs = new FaultVfs();  // never destroyed: files may outlive tests
  return *vfs;
}

bool FaultVfs::install() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (installed_) return true;
  // Looked up only once, while our VFS is not registered, so it can't end up wrapping itself. A
  // later install() reuses the filled-in object.
  if (wrapped_ == nullptr) {
    sqlite3_initialize();
    wrapped_ = sqlite3_vfs_find(nullptr);
    if (wrapped_ == nullptr) return false;
    sqlite3_vfs& vfs = faultVfsObject();
    vfs.iVersion = 1;
    // SQLite allocates this many bytes per file, so it must hold our header plus the wrapped
    // object.
    vfs.szOsFile = static_cast<int>(kHeaderSize) + wrapped_->szOsFile;
    vfs.mxPathname = wrapped_->mxPathname;
    vfs.zName = "zelkdb-fault";
    vfs.xOpen = faultOpen;
    vfs.xDelete = faultDelete;
    vfs.xAccess = faultAccess;
    vfs.xFullPathname = faultFullPathname;
    vfs.xDlOpen = faultDlOpen;
    vfs.xDlError = faultDlError;
    vfs.xDlSym = faultDlSym;
    vfs.xDlClose = faultDlClose;
    vfs.xRandomness = faultRandomness;
    vfs.xSleep = faultSleep;
    vfs.xCurrentTime = faultCurrentTime;
    vfs.xGetLastError = faultGetLastError;
  }
  if (sqlite3_vfs_register(&faultVfsObject(), 1) != SQLITE_OK) return false;
  installed_ = true;
  return true;
}

void FaultVfs::uninstall() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Disarms even when not installed, since files opened earlier still pass through shouldFail().
  armed_ = false;
  if (!installed_) return;
  // Unregistering makes the wrapped VFS the default again only when it is
  // registered as default explicitly.
  sqlite3_vfs_unregister(&faultVfsObject());
  sqlite3_vfs_register(wrapped_, 1);
  installed_ = false;
}

void FaultVfs::arm(FaultKind kind, int nth, bool persistent) {
  std::lock_guard<std::mutex> guard(mutex_);
  armed_ = true;
  kind_ = kind;
  nth_ = nth;
  persistent_ = persistent;
  // Counting restarts here, so nth is relative to this call and not to install().
  counts_.fill(0);
  injected_ = 0;
}

void FaultVfs::disarm() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counts and injected_ are kept, so a test can read them after disarming.
  armed_ = false;
}

int FaultVfs::calls(FaultKind kind) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counts_[static_cast<std::size_t>(kind)];
}

FaultKind FaultVfs::writeKind() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return armed_ && kind_ == FaultKind::kFullDisk ? FaultKind::kFullDisk : FaultKind::kWrite;
}

bool FaultVfs::shouldFail(FaultKind kind) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counts even when disarmed or when another kind is armed, so calls() covers each kind that
  // passes through here.
  const int count = ++counts_[static_cast<std::size_t>(kind)];
  if (!armed_ || kind != kind_) return false;
  // With nth_ = 3, a transient fault hits call 3 only, a persistent one calls 3, 4, 5 and on.
  if (count == nth_ || (persistent_ && count > nth_)) {
    ++injected_;
    return true;
  }
  return false;
}

}  // namespace zelkdb::testing
