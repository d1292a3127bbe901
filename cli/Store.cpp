/*
 * Keeps the bytes of backed-up files as objects named by their digest, in a folder that open()
 * recognises by its format file and creates when asked. put() writes new bytes under a temporary
 * name and marks them pending; commit() flushes the group, renames each file to its object path
 * and flushes again, and only then may a database record rely on the objects. A map of states
 * under one mutex keeps two threads from writing the same name at once. What is still pending at
 * the end is removed by the destructor.
 */
#include "Store.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "CliContext.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

constexpr const char* kMagicLine = "zelkdb backup store";
constexpr std::size_t kRenameThreads = 4;
constexpr const char* kChunkListHeader = "zelkdb chunk list 1";

// open() reads back only the first line and the lines that start with "format-version: " or
// "database: "; the rest is for people. It scans to the end of the file and the last match wins,
// so no line of the prose may start with either prefix.
std::string formatText(const std::string& owner) {
  std::ostringstream out;
  out << kMagicLine << "\n"
      << "format-version: " << kStoreFormatVersion << "\n"
      << "object-digest: blake2b-256\n"
      << "object-path: objects/<first 2 hex digits>/<other 62 hex digits>\n"
      << "chunk-size: " << kChunkSize << "\n"
      << "database: " << owner << "\n"
      << "\n"
      << "Every object holds bytes of a backed-up file (a file of at most chunk-size\n"
      << "bytes, or one chunk of a larger file, or the list of a file's chunks) and\n"
      << "is named by the BLAKE2b-256 digest of its bytes. The zelkdb databases in\n"
      << "the folder named above record which objects each version uses; use\n"
      << "`zelkdb forget` and `zelkdb prune` to remove versions and their objects.\n";
  return out.str();
}

// The size is taken from the open file. A file that shrinks before the read gives shorter data,
// and bytes added after the status call are left out.
unsigned int readWholeFile(const std::string& path, std::string& data) {
  sys::File file;
  if (unsigned int code = file.openRead(path)) return code;
  sys::FileStatus status;
  if (unsigned int code = file.status(status)) return code;
  data.resize(static_cast<std::size_t>(status.size));
  std::size_t got = 0;
  if (unsigned int code = file.readFull(data.data(), data.size(), got)) return code;
  data.resize(got);
  return 0;
}

unsigned int writeWholeFile(const std::string& path, const std::string& data) {
  sys::File file;
  if (unsigned int code = file.create(path)) return code;
  if (unsigned int code = file.writeAll(data.data(), data.size())) return code;
  if (unsigned int code = file.flush()) return code;
  return file.close();
}

}  // namespace

std::string chunkListText(const std::vector<ChunkRef>& chunks) {
  std::string text = std::string(kChunkListHeader) + "\n";
  for (const auto& chunk : chunks) {
    text += chunk.name + " " + std::to_string(chunk.size) + "\n";
  }
  return text;
}

// An empty list after the header is valid. On false, chunks may still hold the entries parsed
// before the bad line.
bool parseChunkList(const std::string& text, std::vector<ChunkRef>& chunks) {
  chunks.clear();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kChunkListHeader) return false;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    ChunkRef chunk;
    chunk.name = line.substr(0, space);
    const std::string size = line.substr(space + 1);
    // At most 18 digits keeps the largest size, 999999999999999999, within 64 bits, so stoll below
    // cannot overflow and throw. A sign or a second space fails the digit test.
    if (!isObjectName(chunk.name) || size.empty() || size.size() > 18 ||
        size.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    chunk.size = std::stoll(size);
    chunks.push_back(std::move(chunk));
  }
  return true;
}

Store::Store(std::string root, std::int64_t writeBudget)
    : root_(std::move(root)), writeBudget_(writeBudget) {
  // Process id and clock keep the temporary names of different runs on one store apart; put()
  // appends a counter, as in "4711-123456789-0".
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  tempPrefix_ = std::to_string(sys::processId()) + "-" + std::to_string(stamp % 1000000007) + "-";
}

Store::~Store() { discardPending(); }

// A name starting with "ab12" lies in objects/ab/ under the rest, "12" and what follows. The name
// needs at least two characters, or substr throws.
std::string Store::objectPath(const std::string& name) const {
  return root_ + "/objects/" + name.substr(0, 2) + "/" + name.substr(2);
}

unsigned int Store::create(const std::string& owner) {
  if (unsigned int code = sys::makeFolder(root_)) return code;
  for (const std::string& folder : {objectsFolder(), tempFolder()}) {
    if (unsigned int code = sys::makeFolder(folder)) return code;
  }
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 256; ++i) {
    // The high four bits give the first digit and the low four the second: 171 becomes "ab".
    const std::string fan = objectsFolder() + "/" + kHex[i >> 4] + kHex[i & 15];
    if (unsigned int code = sys::makeFolder(fan)) return code;
  }
  // The format file is written last and under a temporary name: a store
  // whose creation was cut short has none, and is still an empty-looking
  // folder that the next run completes.
  const std::string temp = tempFolder() + "/format.tmp";
  if (unsigned int code = writeWholeFile(temp, formatText(owner))) {
    (void)sys::removeFile(temp);
    return code;
  }
  if (unsigned int code = sys::renameReplace(temp, root_ + "/" + kStoreFormatFile)) return code;
  return sys::flushGroup(root_);
}

Store::OpenResult Store::open(bool create, const std::string& owner, std::string& error) {
  const std::string formatPath = root_ + "/" + kStoreFormatFile;
  sys::FileStatus status;
  const unsigned int statusCode = sys::statusOf(root_, true, status);
  if (statusCode == 0 && status.kind != sys::Kind::kFolder) {
    error = root_ + " is not a folder";
    return OpenResult::kNotAStore;
  }
  sys::FileStatus format;
  const bool hasFormat =
      statusCode == 0 && sys::statusOf(formatPath, true, format) == 0;
  if (!hasFormat) {
    // A root whose status cannot be read counts as empty, so with create set the attempt to make
    // it reports the error.
    bool empty = statusCode != 0;
    if (statusCode == 0) {
      std::vector<sys::FolderEntry> entries;
      if (unsigned int code = sys::listFolder(root_, entries)) {
        error = "cannot read " + root_ + ": " + sys::errorText(code);
        return OpenResult::kError;
      }
      // What an interrupted creation leaves is no user data.
      empty = true;
      for (const auto& entry : entries) {
        if (entry.name != "objects" && entry.name != "tmp" && entry.name != "lock") empty = false;
      }
    }
    if (!empty) {
      error = root_ + " is not empty and is not a zelkdb store";
      return OpenResult::kNotAStore;
    }
    if (!create) {
      error = root_ + " is not a zelkdb store";
      return OpenResult::kNotAStore;
    }
    // The parameter create hides the method of that name, hence this->.
    if (unsigned int code = this->create(owner)) {
      error = "cannot create the store in " + root_ + ": " + sys::errorText(code);
      return OpenResult::kError;
    }
    return OpenResult::kOk;
  }

  std::string text;
  if (unsigned int code = readWholeFile(formatPath, text)) {
    error = "cannot read " + formatPath + ": " + sys::errorText(code);
    return OpenResult::kError;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagicLine) {
    error = formatPath + " does not describe a zelkdb store";
    return OpenResult::kNotAStore;
  }
  std::string version;
  std::string storedOwner;
  while (std::getline(in, line)) {
    // rfind from position 0 tests for a prefix; 16 and, below, 10 are the lengths of the two
    // prefixes.
    if (line.rfind("format-version: ", 0) == 0) version = line.substr(16);
    if (line.rfind("database: ", 0) == 0) storedOwner = line.substr(10);
  }
  if (version != std::to_string(kStoreFormatVersion)) {
    error = root_ + " is a zelkdb store of format version " + (version.empty() ? "?" : version) +
            "; this zelkdb reads format version " + std::to_string(kStoreFormatVersion);
    return OpenResult::kOtherVersion;
  }
  // An empty owner skips this check, so a caller without a database folder can open the store.
  if (!owner.empty() && storedOwner != owner) {
    error = root_ + " belongs to the databases in " + storedOwner +
            " (pass --db with that folder); a store serves one database folder so that "
            "prune knows every version that uses it";
    return OpenResult::kOtherOwner;
  }
  return OpenResult::kOk;
}

unsigned int Store::writeTemp(const std::string& temp, const char* data, std::size_t size) {
  std::size_t allowed = size;
  bool simulatedFull = false;
  if (writeBudget_ >= 0) {
    // The full size is reserved in one atomic step, even if the write then fails. With a budget of
    // 250 and writes of 100, the third finds 200 used, writes the 50 left and returns ENOSPC; a
    // later one has nothing left. A negative budget means no limit.
    const std::int64_t before = budgetUsed_.fetch_add(static_cast<std::int64_t>(size));
    const std::int64_t left = writeBudget_ - before;
    if (left < static_cast<std::int64_t>(size)) {
      allowed = left > 0 ? static_cast<std::size_t>(left) : 0;
      simulatedFull = true;
    }
  }
  sys::File file;
  if (unsigned int code = file.create(temp)) return code;
  if (unsigned int code = file.writeAll(data, allowed)) return code;
  if (simulatedFull) return ENOSPC;
  return file.closeForGroup();
}

unsigned int Store::put(const std::string& name, const char* data, std::size_t size,
                        bool& written) {
  written = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The name is looked up again after each wait: if the other writer failed, its entry is gone
    // and this thread takes over the write. A pending entry returns 0 too, although its object has
    // no final name before commit().
    auto it = states_.find(name);
    if (it == states_.end()) break;
    if (it->second != State::kWriting) return 0;
    changed_.wait(lock);
  }
  states_[name] = State::kWriting;
  const std::string temp = tempFolder() + "/" + tempPrefix_ + std::to_string(tempCounter_++);
  lock.unlock();

  sys::FileStatus status;
  const std::string path = objectPath(name);
  // An object already on disk with the same size is taken as present without reading it; one of
  // another size is written anew.
  if (sys::statusOf(path, true, status) == 0 && status.kind == sys::Kind::kRegular &&
      status.size == static_cast<std::int64_t>(size)) {
    lock.lock();
    states_[name] = State::kPresent;
    changed_.notify_all();
    return 0;
  }
  const unsigned int code = writeTemp(temp, data, size);
  lock.lock();
  if (code != 0) {
    (void)sys::removeFile(temp);
    states_.erase(name);
    changed_.notify_all();
    return code;
  }
  states_[name] = State::kPending;
  pending_.push_back({temp, name});
  changed_.notify_all();
  written = true;
  bytesWritten_ += static_cast<std::int64_t>(size);
  ++objectsWritten_;
  return 0;
}

unsigned int Store::commit() {
  std::vector<Pending> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole list under the lock lets put() go on during the renames. The names keep
    // their pending state until the end, so none is queued twice.
    batch.swap(pending_);
  }
  if (batch.empty()) return 0;
  // The bytes must be on disk before a name points to them, and the names
  // before the database records that the objects exist.
  unsigned int first = sys::flushGroup(root_);
  // Renames into 256 folders do not wait for each other: a few threads
  // name a large group sooner.
  std::vector<unsigned int> codes(batch.size(), first);
  if (first == 0) {
    auto renameSlice = [&](std::size_t from, std::size_t step) {
      for (std::size_t i = from; i < batch.size(); i += step) {
        const Pending& item = batch[i];
        unsigned int code = sys::renameReplace(item.temp, objectPath(item.name));
        if (Store::isMissing(code)) {
          // A subfolder removed by hand: make it again.
          code = sys::makeFolder(objectsFolder() + "/" + item.name.substr(0, 2));
          if (code == 0) code = sys::renameReplace(item.temp, objectPath(item.name));
        }
        codes[i] = code;
      }
    };
    const std::size_t threads = batch.size() >= 256 ? kRenameThreads : 1;
    std::vector<std::thread> helpers;
    // Helper t takes items t, t + threads and so on, and this thread takes slice 0: 300 items make
    // four slices of 75. No two threads write the same element of codes, so it needs no lock.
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
  if (first == 0) first = sys::flushGroup(root_);
  std::lock_guard<std::mutex> lock(mutex_);
  // After any failure the whole group is forgotten, even objects that were renamed, so a later
  // put() looks on disk again instead of trusting the map.
  for (const auto& item : batch) states_.erase(item.name);
  if (first == 0) {
    for (const auto& name : done) states_[name] = State::kPresent;
  }
  return first;
}

void Store::discardPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& item : pending_) {
    (void)sys::removeFile(item.temp);
    states_.erase(item.name);
  }
  pending_.clear();
}

bool Store::isMissing(unsigned int code) { return code == ENOENT || code == ENOTDIR; }

unsigned int Store::read(const std::string& name, std::string& data) const {
  // The name is checked before a path is built from it. After kCodeChecksum data still holds the
  // bytes that were read, so callers must look at the code first.
  if (!isObjectName(name)) return kCodeUnsafePath;
  if (unsigned int code = readWholeFile(objectPath(name), data)) return code;
  if (objectNameOf(data.data(), data.size()) != name) return kCodeChecksum;
  return 0;
}

}  // namespace zelkdb::cli
