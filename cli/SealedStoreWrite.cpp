/*
 * Takes objects from put to named files of the store. Each object is encoded into a frame; small
 * ones are added to one open pack, the others get a temporary file each, and commit seals the
 * pack, flushes, renames and flushes again. states_, under mutex_, keeps two threads from writing
 * the same name at once, and changed_ wakes those that wait for it. packMutex_ guards the open
 * pack, the sealed ones and the names lost with a failed pack; where both locks are held,
 * packMutex_ is taken first. discardPending drops whatever is not yet committed.
 */
#include <cerrno>

#include "CliContext.h"
#include "ObjectDigest.h"
#include "SealedStoreShared.h"
#include "format/StorePaths.h"

// Writing: objects sealed into packs or loose files under tmp/, and the
// commit that names them.
namespace zelkdb::cli {

using storefiles::renameIntoFan;

// May leave a partial file behind when it fails: finishPut gets the same path and removes it.
// There is no flush for each file, since commitWrites flushes the whole batch at once.
unsigned int SealedStore::writeTemp(const std::string& temp, const std::string& frame) {
  sys::File file;
  if (unsigned int code = file.create(temp)) return code;
  if (unsigned int code = file.writeAll(frame.data(), frame.size())) return code;
  return file.closeForGroup();
}

// The frame comes in ready made, so threads encode side by side and queue at packMutex_ only to
// append.
unsigned int SealedStore::putIntoPack(const std::string& name, const std::string& frame,
                                      std::size_t plainSize) {
  std::lock_guard<std::mutex> packLock(packMutex_);
  if (!openPack_) {
    auto pack = std::make_unique<OpenPack>(*this);
    pack->temp = nextTemp();
    if (unsigned int code = pack->file.create(pack->temp)) {
      pack->abandon();
      return code;
    }
    pack->writer = std::make_unique<format::PackWriter>(pack->out, pack->codec);
    openPack_ = std::move(pack);
  }
  const format::FormatCode added = openPack_->writer->add(name, frame, plainSize);
  // Either failure costs the whole pack, with the objects that earlier puts added to it. Only a
  // failed write has a system code to pass on; otherwise the object itself was refused.
  if (added != format::FormatCode::kOk) {
    const unsigned int code = added == format::FormatCode::kWriteFailed
                                  ? openPack_->out.failure()
                                  : static_cast<unsigned int>(kCodeBadObject);
    abandonOpenPack(code);
    return code;
  }
  {
    // Marked before packMutex_ is let go: from then on a commit may take this pack and settle its
    // names, and a later mark would leave the name pending for good.
    std::lock_guard<std::mutex> lock(mutex_);
    states_[name] = State::kPending;
  }
  // Tested after the add, so a pack can pass the target size by its last frame, while the count of
  // entries stops exactly at its limit.
  if (openPack_->writer->size() >= static_cast<std::uint64_t>(kPackTargetSize) ||
      openPack_->writer->entries().size() >= format::kMaxPackEntries) {
    // A seal that fails does not fail this put: abandonOpenPack keeps the code, and the next
    // commit returns it.
    sealOpenPack();
  }
  return 0;
}

// Called with packMutex_ held. The pack is only finished and queued here; it gets its name in
// commitWrites.
void SealedStore::sealOpenPack() {
  if (!openPack_) return;
  if (openPack_->writer->entries().empty()) {
    openPack_->abandon();
    openPack_.reset();
    return;
  }
  std::string packName;
  unsigned int code = openPack_->writer->finish(packName) == format::FormatCode::kOk
                          ? 0u
                          : openPack_->out.failure();
  if (code == 0) code = openPack_->file.closeForGroup();
  if (code != 0) {
    abandonOpenPack(code);
    return;
  }
  // The entries are copied because the writer goes with openPack_, and settleCommit needs them to
  // index the pack.
  sealed_.push_back(SealedPack{openPack_->temp, packName, openPack_->writer->entries()});
  openPack_.reset();
}

// The puts of these objects have already answered 0. Their names wait in lostNames_ until
// commitWrites frees them to be stored again, and the first failure waits in packFailure_ to be
// reported.
void SealedStore::abandonOpenPack(unsigned int code) {
  for (const auto& entry : openPack_->writer->entries()) lostNames_.push_back(entry.name);
  openPack_->abandon();
  openPack_.reset();
  if (packFailure_ == 0) packFailure_ = code;
}

unsigned int SealedStore::put(const std::string& name, const char* data, std::size_t size,
                              bool& written) {
  written = false;
  bool lost = false;
  bool inPack = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Any state but kWriting means the object is already taken care of. The name is looked up anew
    // after each wait, since the writer may have erased it: its write then failed, and this thread
    // takes over.
    for (auto it = states_.find(name); it != states_.end(); it = states_.find(name)) {
      if (it->second != State::kWriting) return 0;
      changed_.wait(lock);
    }
    lost = damaged_.count(name) != 0;
    inPack = !lost && packs_.contains(name);
    // A name found in a pack is not marked yet, because checking the packed copy reads the disk
    // without the lock.
    if (!inPack) states_[name] = State::kWriting;
  }
  if (inPack) {
    if (packedCopyHolds(name)) return 0;
    // The index holds another object whose name begins as this one's, or a
    // damaged copy: a sound copy goes loose, where a read finds it next.
    std::unique_lock<std::mutex> lock(mutex_);
    // Another thread may have started on this name while the packed copy was read, so the wait is
    // repeated before the mark is set.
    for (auto it = states_.find(name); it != states_.end(); it = states_.find(name)) {
      if (it->second != State::kWriting) return 0;
      changed_.wait(lock);
    }
    states_[name] = State::kWriting;
    lost = true;
  }
  if (lost) return rewriteLost(name, data, size, written);
  sys::FileStatus status;
  // A loose file from an earlier run ends the put before anything is encoded, and kPresent spares
  // later puts this look at the disk.
  if (sys::statusOf(pathOf(format::objectPath(name)), true, status) == 0 &&
      status.kind == sys::Kind::kRegular) {
    return finishPut(name, std::string(), 0, false, written);
  }
  std::string frame;
  {
    CodecLease codec(*this);
    if ((*codec).encodeObject(name, std::string_view(data, size), frame) !=
        format::FormatCode::kOk) {
      return finishPut(name, std::string(), kCodeBadObject, false, written);
    }
  }
  // A packed object is pending once putIntoPack returns.
  const bool packed = static_cast<std::int64_t>(size) < kPackedObjectLimit;
  // The empty path tells finishPut that the object went into a pack and has no file of its own to
  // rename or remove.
  const std::string temp = packed ? std::string() : nextTemp();
  const unsigned int code = packed ? putIntoPack(name, frame, size) : writeTemp(temp, frame);
  if (code == 0) bytesWritten_ += static_cast<std::int64_t>(size);
  return finishPut(name, temp, code, true, written);
}

unsigned int SealedStore::rewrite(const std::string& name, const char* data, std::size_t size) {
  if (!isObjectName(name)) return kCodeUnsafePath;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Unlike put, this waits only for a write under way: an object that is pending or present is
    // written once more.
    for (auto it = states_.find(name); it != states_.end() && it->second == State::kWriting;
         it = states_.find(name)) {
      changed_.wait(lock);
    }
    states_[name] = State::kWriting;
  }
  bool written = false;
  return rewriteLost(name, data, size, written);
}

// A loose copy of an object marked kWriting, whatever the store holds of it.
unsigned int SealedStore::rewriteLost(const std::string& name, const char* data,
                                      std::size_t size, bool& written) {
  std::string frame;
  {
    CodecLease codec(*this);
    if ((*codec).encodeObject(name, std::string_view(data, size), frame) !=
        format::FormatCode::kOk) {
      return finishPut(name, std::string(), kCodeBadObject, false, written);
    }
  }
  const std::string temp = nextTemp();
  const unsigned int code = writeTemp(temp, frame);
  if (code == 0) bytesWritten_ += static_cast<std::int64_t>(size);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored list follows later: commit writes it only when the new copy has been named and
    // flushed.
    if (code == 0 && damaged_.erase(name) != 0) damagedChanged_ = true;
  }
  return finishPut(name, temp, code, true, written);
}

// The end of a put: the object's state after its write (wrote: false when
// it was there already).
unsigned int SealedStore::finishPut(const std::string& name, const std::string& temp,
                                    unsigned int code, bool wrote, bool& written) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (code != 0) {
    if (!temp.empty()) (void)sys::removeFile(temp);
    states_.erase(name);
  } else if (!wrote) {
    states_[name] = State::kPresent;
  } else {
    // For a packed object the state is left alone, since putIntoPack has set it and a commit may
    // have settled it since.
    if (!temp.empty()) {
      states_[name] = State::kPending;
      pending_.push_back({temp, name});
    }
    written = true;
    ++objectsWritten_;
  }
  // Also needed after a failure, so that a waiting put finds the name free and writes the object
  // itself.
  changed_.notify_all();
  return code;
}

// Renames each sealed pack to its name unless first holds a failure (then,
// or when the rename fails, its file is removed and first keeps the first
// failure). Answers which packs are named.
std::vector<bool> SealedStore::namePacks(const std::vector<SealedPack>& packs,
                                         unsigned int& first) {
  std::vector<bool> named(packs.size(), false);
  for (std::size_t i = 0; i < packs.size(); ++i) {
    const unsigned int code =
        first != 0 ? first : renameIntoFan(packs[i].temp, pathOf(format::packPath(packs[i].name)));
    if (code != 0) {
      if (first == 0) first = code;
      (void)sys::removeFile(packs[i].temp);
    } else {
      named[i] = true;
    }
  }
  return named;
}

// The same for loose objects; answers the names of those renamed.
std::vector<std::string> SealedStore::nameLoose(const std::vector<Pending>& batch,
                                                unsigned int& first) {
  std::vector<std::string> done;
  for (const Pending& item : batch) {
    const unsigned int code =
        first != 0 ? first : renameIntoFan(item.temp, pathOf(format::objectPath(item.name)));
    if (code != 0) {
      if (first == 0) first = code;
      (void)sys::removeFile(item.temp);
    } else {
      done.push_back(item.name);
    }
  }
  return done;
}

void SealedStore::settleCommit(const std::vector<Pending>& batch,
                               const std::vector<SealedPack>& packs,
                               const std::vector<bool>& packNamed,
                               const std::vector<std::string>& done, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : batch) states_.erase(item.name);
  // Packed names lose their state and enter the index under one hold of the lock, so no thread
  // sees them in neither place.
  for (const auto& pack : packs) {
    for (const auto& entry : pack.entries) states_.erase(entry.name);
  }
  // After a failure nothing is marked, not even what was renamed: those names can simply be put
  // again.
  if (ok) {
    for (const auto& name : done) states_[name] = State::kPresent;
    for (std::size_t i = 0; i < packs.size(); ++i) {
      // The pack's objects are found through the index from now on; a pack
      // this process wrote is always one the index holds.
      if (packNamed[i]) (void)addPack(pathOf(format::packPath(packs[i].name)), packs[i].entries);
    }
  }
  changed_.notify_all();
}

unsigned int SealedStore::commit() {
  const unsigned int code = commitWrites();
  std::lock_guard<std::mutex> lock(mutex_);
  // After a failed commit damagedChanged_ stays set, and the next commit that succeeds writes the
  // list.
  if (code != 0 || !damagedChanged_) return code;
  return writeDamaged();
}

unsigned int SealedStore::commitWrites() {
  std::vector<SealedPack> packs;
  std::vector<std::string> lost;
  unsigned int packFailure = 0;
  {
    // The work is swapped out under the lock, so other threads can fill a new pack while this
    // batch is flushed and renamed.
    std::lock_guard<std::mutex> packLock(packMutex_);
    sealOpenPack();
    packs.swap(sealed_);
    lost.swap(lostNames_);
    packFailure = packFailure_;
    packFailure_ = 0;
  }
  std::vector<Pending> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(pending_);
    for (const auto& name : lost) states_.erase(name);
    if (!lost.empty()) changed_.notify_all();
  }
  // With nothing left to name, a pack lost earlier must still be reported.
  if (batch.empty() && packs.empty()) return packFailure;
  // The bytes are on disk before a name points to them, and the names
  // before the database records that the objects exist.
  unsigned int first = sys::flushGroup(root_);
  // If the second of three packs cannot be renamed, packNamed is true, false, false. first then
  // holds the code, so nameLoose removes its files instead of renaming them.
  const std::vector<bool> packNamed = namePacks(packs, first);
  const std::vector<std::string> done = nameLoose(batch, first);
  if (first == 0) first = sys::flushGroup(root_);
  settleCommit(batch, packs, packNamed, done, first == 0);
  // A lost pack makes the commit fail even when all the rest was named and settled.
  return first != 0 ? first : packFailure;
}

// Names are gathered under packMutex_ and freed under mutex_ afterwards. Clearing packFailure_
// keeps the next commit from failing over work that was dropped.
void SealedStore::discardPending() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> packLock(packMutex_);
    if (openPack_) {
      for (const auto& entry : openPack_->writer->entries()) names.push_back(entry.name);
      openPack_->abandon();
      openPack_.reset();
    }
    for (const auto& pack : sealed_) {
      (void)sys::removeFile(pack.temp);
      for (const auto& entry : pack.entries) names.push_back(entry.name);
    }
    sealed_.clear();
    names.insert(names.end(), lostNames_.begin(), lostNames_.end());
    lostNames_.clear();
    packFailure_ = 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : pending_) {
    (void)sys::removeFile(item.temp);
    states_.erase(item.name);
  }
  pending_.clear();
  for (const auto& name : names) states_.erase(name);
  changed_.notify_all();
}

}  // namespace zelkdb::cli
