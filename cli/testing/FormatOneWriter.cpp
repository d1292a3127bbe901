/*
 * Writes objects into a local store in two stages. put claims a name in states_, skips content the
 * store holds and otherwise writes it under a temporary name, small objects into a shared open
 * pack, larger ones into a file each. commit then flushes, renames packs and files to their final
 * names, flushes again and marks them present. Until then an object is merely pending, and
 * discardPending, which the destructor also runs, removes it. packMutex_ guards the packs, mutex_
 * the states and pending files; code that holds both takes packMutex_ first.
 */
#include "testing/FormatOneWriter.h"

#include <cerrno>
#include <thread>

#include "CliContext.h"

namespace zelkdb::cli::testing {
namespace {

constexpr std::size_t kRenameThreads = 4;

}  // namespace

FormatOneWriter::FormatOneWriter(std::string root, std::int64_t writeBudget)
    : LocalStore(std::move(root)), writeBudget_(writeBudget) {}

// The qualified name states which version runs: during destruction a virtual call would not reach
// a derived class anyway.
FormatOneWriter::~FormatOneWriter() { FormatOneWriter::discardPending(); }

FormatOneWriter::OpenResult FormatOneWriter::open(bool create, const std::string& owner,
                                                  std::string& error) {
  if (create && !hasFormatFile()) {
    std::vector<sys::FolderEntry> entries;
    (void)sys::listFolder(root_, entries);
    bool empty = true;
    // What an interrupted creation leaves is no user data.
    for (const auto& entry : entries) {
      if (entry.name != "objects" && entry.name != "packs" && entry.name != "tmp" &&
          entry.name != "lock") {
        empty = false;
      }
    }
    if (empty) {
      // The bool parameter create hides the method of that name, hence this->.
      if (unsigned int code = this->create(owner)) {
        error = "cannot create the store in " + root_ + ": " + sys::errorText(code);
        return OpenResult::kError;
      }
    }
  }
  return LocalStore::open(false, owner, error);
}

unsigned int FormatOneWriter::create(const std::string& owner) {
  if (unsigned int code = sys::makeFolder(root_)) return code;
  // The subfolders of objects/ and packs/ are made when their first file is
  // named: a store of small files needs few of them.
  for (const std::string& folder : {objectsFolder(), packsFolder(), tempFolder()}) {
    if (unsigned int code = sys::makeFolder(folder)) return code;
  }
  // The format file is written last and under a temporary name: a store
  // whose creation was cut short has none, and is still an empty-looking
  // folder that the next run completes.
  const std::string temp = tempFolder() + "/format.tmp";
  if (unsigned int code = storefiles::writeWholeFile(temp, formatOneDescription(owner))) {
    (void)sys::removeFile(temp);
    return code;
  }
  if (unsigned int code = sys::renameReplace(temp, root_ + "/" + kStoreFormatFile)) return code;
  return sys::flushGroup(root_);
}

// Answers how many of size bytes may be written; a negative budget means no limit. The full size
// is booked even when less is granted. With a budget of 100, requests of 60, 60 and 10 get 60,
// then 40, then 0, since 120 are booked by the third.
std::size_t FormatOneWriter::budgetAllows(std::size_t size) {
  if (writeBudget_ < 0) return size;
  const std::int64_t before = budgetUsed_.fetch_add(static_cast<std::int64_t>(size));
  const std::int64_t left = writeBudget_ - before;
  if (left >= static_cast<std::int64_t>(size)) return size;
  return left > 0 ? static_cast<std::size_t>(left) : 0;
}

// When the budget cuts the write short, the allowed part is still written before ENOSPC is
// returned, as on a disk that fills up. The caller removes the file.
unsigned int FormatOneWriter::writeTemp(const std::string& temp, const char* data,
                                        std::size_t size) {
  const std::size_t allowed = budgetAllows(size);
  sys::File file;
  if (unsigned int code = file.create(temp)) return code;
  if (unsigned int code = file.writeAll(data, allowed)) return code;
  if (allowed < size) return ENOSPC;
  return file.closeForGroup();
}

unsigned int FormatOneWriter::putIntoPack(const std::string& name, const char* data,
                                          std::size_t size) {
  std::lock_guard<std::mutex> packLock(packMutex_);
  if (!openPack_) {
    auto pack = std::make_unique<FormatOnePackWriter>();
    if (unsigned int code = pack->create(nextTemp())) {
      pack->abandon();
      return code;
    }
    openPack_ = std::move(pack);
  }
  if (unsigned int code = openPack_->append(name, data, size, budgetAllows(size))) {
    abandonOpenPack(code);
    return code;
  }
  {
    // Set while packMutex_ is still held. Otherwise a commit could seal and name this pack first
    // and mark the object present, and the late kPending would overwrite that.
    std::lock_guard<std::mutex> lock(mutex_);
    states_[name] = State::kPending;
  }
  if (openPack_->size() >= kPackTargetSize) sealOpenPack();
  return 0;
}

// Needs packMutex_ held. It returns no code: a failed seal is kept in packFailure_ for the next
// commit to report.
void FormatOneWriter::sealOpenPack() {
  if (!openPack_) return;
  if (openPack_->entries().empty()) {
    openPack_->abandon();
    openPack_.reset();
    return;
  }
  std::string packName;
  if (unsigned int code = openPack_->seal(packName)) {
    abandonOpenPack(code);
    return;
  }
  sealed_.push_back(SealedPack{openPack_->temp(), packName, std::move(openPack_->entries())});
  openPack_.reset();
}

// Losing the pack also loses objects whose put already answered 0. Their names are kept so that
// commit can drop their states, and the first failure so that commit does not report success.
void FormatOneWriter::abandonOpenPack(unsigned int code) {
  for (const PackEntry& entry : openPack_->entries()) lostNames_.push_back(entry.name);
  openPack_->abandon();
  openPack_.reset();
  if (packFailure_ == 0) packFailure_ = code;
}

unsigned int FormatOneWriter::put(const std::string& name, const char* data, std::size_t size,
                                  bool& written) {
  written = false;
  std::unique_lock<std::mutex> lock(mutex_);
  // Present and pending names need no second write. While another thread writes the name, this one
  // waits; if that write fails, the state is erased and the loop ends, so this thread takes over.
  for (;;) {
    auto it = states_.find(name);
    if (it == states_.end()) break;
    if (it->second != State::kWriting) return 0;
    changed_.wait(lock);
  }
  const auto packedIt = packed_.find(name);
  if (packedIt != packed_.end() && packedIt->second.size == static_cast<std::int64_t>(size)) {
    states_[name] = State::kPresent;
    return 0;
  }
  states_[name] = State::kWriting;
  lock.unlock();

  sys::FileStatus status;
  const std::string path = objectPath(name);
  if (sys::statusOf(path, true, status) == 0 && status.kind == sys::Kind::kRegular &&
      status.size == static_cast<std::int64_t>(size)) {
    lock.lock();
    states_[name] = State::kPresent;
    changed_.notify_all();
    return 0;
  }
  // A packed object is pending once putIntoPack returns.
  const bool packed = static_cast<std::int64_t>(size) < kPackedObjectLimit;
  const std::string temp = packed ? std::string() : nextTemp();
  const unsigned int code = packed ? putIntoPack(name, data, size) : writeTemp(temp, data, size);
  lock.lock();
  if (code != 0) {
    if (!packed) (void)sys::removeFile(temp);
    states_.erase(name);
    changed_.notify_all();
    return code;
  }
  // A packed object's state is left alone, because a commit may have made it present since
  // putIntoPack returned.
  if (!packed) {
    states_[name] = State::kPending;
    pending_.push_back({temp, name});
  }
  changed_.notify_all();
  written = true;
  bytesWritten_ += static_cast<std::int64_t>(size);
  ++objectsWritten_;
  return 0;
}

// Renames each sealed pack to its name unless first holds a failure (then,
// or when the rename fails, its file is removed and first keeps the first
// failure). Answers which packs are named.
std::vector<bool> FormatOneWriter::namePacks(const std::vector<SealedPack>& packs,
                                        unsigned int& first) {
  std::vector<bool> named(packs.size(), false);
  for (std::size_t i = 0; i < packs.size(); ++i) {
    const SealedPack& pack = packs[i];
    const unsigned int code =
        first != 0 ? first
                   : storefiles::renameIntoFan(pack.temp, packPath(pack.name));
    if (code != 0) {
      if (first == 0) first = code;
      (void)sys::removeFile(pack.temp);
    } else {
      named[i] = true;
    }
  }
  return named;
}

// The same for loose objects; answers the names of those renamed.
std::vector<std::string> FormatOneWriter::nameLoose(const std::vector<Pending>& batch,
                                               unsigned int& first) {
  // Renames into 256 folders do not wait for each other: a few threads
  // name a large group sooner.
  std::vector<unsigned int> codes(batch.size(), first);
  if (first == 0) {
    auto renameSlice = [&](std::size_t from, std::size_t step) {
      for (std::size_t i = from; i < batch.size(); i += step) {
        const Pending& item = batch[i];
        codes[i] = storefiles::renameIntoFan(item.temp, objectPath(item.name));
      }
    };
    // Slices interleave: with 4 threads, helper 1 takes items 1, 5, 9 and so on. No two threads
    // touch the same element of codes, so no lock is needed.
    const std::size_t threads = batch.size() >= 256 ? kRenameThreads : 1;
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(renameSlice, t, threads);
    renameSlice(0, threads);
    for (auto& helper : helpers) helper.join();
  }
  std::vector<std::string> done;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (codes[i] != 0) {
      if (first == 0) first = codes[i];
      (void)sys::removeFile(batch[i].temp);
    } else {
      done.push_back(batch[i].name);
    }
  }
  return done;
}

unsigned int FormatOneWriter::commit() {
  std::vector<SealedPack> packs;
  std::vector<std::string> lost;
  unsigned int packFailure = 0;
  {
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
  }
  if (!lost.empty()) changed_.notify_all();
  // With nothing to name, a pack failure must still reach the caller.
  if (batch.empty() && packs.empty()) return packFailure;
  // The bytes must be on disk before a name points to them, and the names
  // before the database records that the objects exist.
  unsigned int first = sys::flushGroup(root_);
  const std::vector<bool> packNamed = namePacks(packs, first);
  const std::vector<std::string> done = nameLoose(batch, first);
  if (first == 0) first = sys::flushGroup(root_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // All names are forgotten first and come back only if the whole commit succeeded. After a
    // failure, a later put looks at the disk again or writes the object anew.
    for (const auto& item : batch) states_.erase(item.name);
    for (const auto& pack : packs) {
      for (const auto& entry : pack.entries) states_.erase(entry.name);
    }
    if (first == 0) {
      for (const auto& name : done) states_[name] = State::kPresent;
      for (std::size_t i = 0; i < packs.size(); ++i) {
        if (!packNamed[i]) continue;
        addPack(packPath(packs[i].name), packs[i].entries);
        for (const auto& entry : packs[i].entries) states_[entry.name] = State::kPresent;
      }
    }
  }
  changed_.notify_all();
  return first != 0 ? first : packFailure;
}

// Names are gathered under packMutex_ and their states erased afterwards under mutex_, so the two
// locks are not held together here. The lost names go as well, and the stored pack failure is
// cleared, so a later commit starts without it.
void FormatOneWriter::discardPending() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> packLock(packMutex_);
    if (openPack_) {
      for (const auto& entry : openPack_->entries()) names.push_back(entry.name);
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
}

}  // namespace zelkdb::cli::testing
