/*
 * Opens, reads and prunes a backup store whose objects are named by the digest of their bytes and
 * lie either as loose files or inside packs. open checks the format file and the owner, then loads
 * every readable pack index into packPaths_ and packed_; read and has consult that index first and
 * objects/ second, so open must come before them. Pruning sweeps the loose objects, rereads the
 * pack indexes from disk, writes replacement packs through FormatOnePackWriter, leaves the swap to
 * storefiles and then reloads the index. mutex_ is held for index lookups and loading, not while
 * object bytes are read.
 */
#include "LocalStore.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "CliContext.h"
#include "format/Chunker.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

// readFormat compares the whole first line of the format file with this text, so changing it would
// make existing stores unrecognizable.
constexpr const char* kMagicLine = "zelkdb backup store";

// A pack: the objects' bytes one after another, the index (per object its
// 32-byte digest, then its offset and size as 4-byte little-endian numbers),
// and the footer: the index's offset and the number of objects (8 bytes
// each, little-endian), the BLAKE2b-256 digest of the index, the magic.
constexpr char kPackMagic[] = "zelkpak1";
// Leaves out the terminating zero of kPackMagic, which is not stored in the file.
constexpr std::size_t kMagicBytes = 8;
// Two hex digits stand for one byte: 64 / 2 = 32.
constexpr std::size_t kDigestBytes = kObjectNameLength / 2;
// 32 + 4 + 4 = 40 bytes per object.
constexpr std::size_t kPackEntryBytes = kDigestBytes + 4 + 4;
// 8 + 8 + 32 + 8 = 56 bytes. Within the footer the index offset is at 0, the count at 8, the index
// digest at 16 and the magic at 48; readPackIndex and seal both rely on these places.
constexpr std::size_t kPackFooterBytes = 8 + 8 + kDigestBytes + kMagicBytes;
constexpr const char* kPackSuffix = ".pack";

// readFormat parses the first line and the "format-version: " and "database: " lines, so their
// spelling, colon and single space are part of the format. The other lines are for a person who
// finds the folder.
std::string formatText(const std::string& owner) {
  std::ostringstream out;
  out << kMagicLine << "\n"
      << "format-version: " << kStoreFormatVersion << "\n"
      << "object-digest: blake2b-256\n"
      << "object-path: objects/<first 2 hex digits>/<other 62 hex digits>\n"
      << "chunk-size: " << kChunkSize << "\n"
      << "pack-path: packs/<first 2 hex digits>/<64 hex digits>.pack\n"
      << "packed-below: " << kPackedObjectLimit << "\n"
      << "database: " << owner << "\n"
      << "\n"
      << "Every object holds bytes of a backed-up file (a file of at most chunk-size\n"
      << "bytes, or one chunk of a larger file, or the list of a file's chunks) and\n"
      << "is named by the BLAKE2b-256 digest of its bytes. The zelkdb databases in\n"
      << "the folder named above record which objects each version uses; use\n"
      << "`zelkdb forget` and `zelkdb prune` to remove versions and their objects.\n"
      << "\n"
      << "Objects of at least packed-below bytes are files of their own under\n"
      << "objects/. Smaller objects lie in packs, each named by the BLAKE2b-256\n"
      << "digest of its whole file. A pack holds its objects' bytes one after\n"
      << "another, then an index of 40 bytes per object (the object's 32-byte\n"
      << "digest, its offset in the pack and its size, 4-byte little-endian\n"
      << "numbers), then a footer of 56 bytes: the offset of the index and the\n"
      << "number of objects (8-byte little-endian numbers), the 32-byte BLAKE2b-256\n"
      << "digest of the index, and the 8 bytes \"" << kPackMagic << "\". A pack is never\n"
      << "changed once it has its name; prune replaces it by a new pack of the\n"
      << "objects it keeps. An object in two packs is the same bytes in both.\n";
  return out.str();
}


// Appends the lowest byte first, whatever the byte order of the machine: 300 in 4 bytes becomes 2C
// 01 00 00. Only the low bytes asked for are written.
void putNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The inverse of putNumber. The caller makes sure that at + bytes lies within the string.
std::uint64_t numberAt(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // The step through unsigned char matters: where char is signed, a byte such as 0xFF would
    // otherwise widen to a negative number and set all the higher bits.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return value;
}

// The 32 bytes of a digest written as 64 hex digits, and back.
std::string digestBytes(const std::string& hex) {
  // The result has 32 bytes whatever the conversion does, so index entries keep their fixed width.
  // hex has to be a full object name.
  std::string bytes(kDigestBytes, '\0');
  (void)sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(),
                       hex.size(), nullptr, nullptr, nullptr);
  return bytes;
}

std::string digestHex(const char* bytes) {
  // One more than the digits, for the terminating zero that sodium_bin2hex writes; the returned
  // string leaves it out.
  char hex[kObjectNameLength + 1];
  sodium_bin2hex(hex, sizeof hex, reinterpret_cast<const unsigned char*>(bytes), kDigestBytes);
  return std::string(hex, kObjectNameLength);
}



using storefiles::readWholeFile;
using storefiles::renameIntoFan;

}  // namespace

// Works from the end of the file: the footer gives the place of the index, the index the places of
// the objects. For objects of 100, 200 and 50 bytes the offsets are 0, 100 and 300, the index
// starts at 350 and takes 120 bytes, the footer starts at 470 and the file has 526 bytes. Only the
// index is checked against a digest here; the objects' own bytes are checked when read loads them.
unsigned int readPackIndex(const std::string& path, std::vector<PackEntry>& entries) {
  entries.clear();
  sys::File file;
  if (unsigned int code = file.openRead(path)) return code;
  sys::FileStatus status;
  if (unsigned int code = file.status(status)) return code;
  const std::int64_t size = status.size;
  // Without this a short file would give a negative footer offset below.
  if (size < static_cast<std::int64_t>(kPackFooterBytes)) return kCodeBadObject;
  std::string footer(kPackFooterBytes, '\0');
  std::size_t got = 0;
  const std::int64_t footerAt = size - static_cast<std::int64_t>(kPackFooterBytes);
  if (unsigned int code = file.readAt(footerAt, footer.data(), footer.size(), got)) return code;
  if (got != footer.size() || footer.compare(kPackFooterBytes - kMagicBytes, kMagicBytes,
                                             kPackMagic, kMagicBytes) != 0) {
    return kCodeBadObject;
  }
  const std::uint64_t indexAt = numberAt(footer, 0, 8);
  const std::uint64_t count = numberAt(footer, 8, 8);
  // The first test has to come first, since the unsigned subtraction would wrap if the index began
  // after the footer. The index must fill the gap up to the footer exactly: (470 - 350) / 40 = 3
  // entries, remainder 0. That also ties count to the real file size before it decides how much
  // memory is allocated.
  if (indexAt > static_cast<std::uint64_t>(footerAt) ||
      count != (static_cast<std::uint64_t>(footerAt) - indexAt) / kPackEntryBytes ||
      (static_cast<std::uint64_t>(footerAt) - indexAt) % kPackEntryBytes != 0) {
    return kCodeBadObject;
  }
  std::string index(static_cast<std::size_t>(count * kPackEntryBytes), '\0');
  if (unsigned int code = file.readAt(static_cast<std::int64_t>(indexAt), index.data(),
                                      index.size(), got)) {
    return code;
  }
  // The digest covers the index alone, so a changed name, offset or size is noticed before an
  // entry is used.
  if (got != index.size() ||
      objectNameOf(index.data(), index.size()) != digestHex(footer.data() + 16)) {
    return kCodeBadObject;
  }
  entries.reserve(static_cast<std::size_t>(count));
  for (std::size_t at = 0; at < index.size(); at += kPackEntryBytes) {
    PackEntry entry;
    entry.name = digestHex(index.data() + at);
    entry.offset = static_cast<std::int64_t>(numberAt(index, at + kDigestBytes, 4));
    entry.size = static_cast<std::int64_t>(numberAt(index, at + kDigestBytes + 4, 4));
    // Both numbers come from 4 bytes, so their sum cannot overflow 64 bits. An object may end
    // exactly where the index begins, but not reach into it.
    if (static_cast<std::uint64_t>(entry.offset + entry.size) > indexAt) {
      // The caller gets either the complete index or an empty list, not the entries read so far.
      entries.clear();
      return kCodeBadObject;
    }
    entries.push_back(std::move(entry));
  }
  return 0;
}

unsigned int FormatOnePackWriter::create(std::string temp) {
  temp_ = std::move(temp);
  return file_.create(temp_);
}

// The name, offset and size are recorded only after the bytes are written in full. After a failure
// the file may hold part of an object that neither entries_ nor digest_ knows of, so the pack can
// then only be abandoned.
unsigned int FormatOnePackWriter::append(const std::string& name, const char* data,
                                         std::size_t size, std::size_t allowed) {
  if (unsigned int code = file_.writeAll(data, std::min(size, allowed))) return code;
  if (allowed < size) return ENOSPC;
  digest_.update(data, size);
  // size_ is still the number of bytes before this object, which is the object's offset; it is
  // advanced afterwards.
  entries_.push_back(PackEntry{name, size_, static_cast<std::int64_t>(size)});
  size_ += static_cast<std::int64_t>(size);
  return 0;
}

// Call it once, after the last append. size_ is not advanced for the index and footer, so it still
// counts object bytes only.
unsigned int FormatOnePackWriter::seal(std::string& packName) {
  std::string tail;
  tail.reserve(entries_.size() * kPackEntryBytes + kPackFooterBytes);
  for (const PackEntry& entry : entries_) {
    tail += digestBytes(entry.name);
    putNumber(tail, static_cast<std::uint64_t>(entry.offset), 4);
    putNumber(tail, static_cast<std::uint64_t>(entry.size), 4);
  }
  // Taken while tail holds nothing but the index; once the footer numbers are appended, the digest
  // would no longer match what readPackIndex computes.
  const std::string indexDigest = digestBytes(objectNameOf(tail.data(), tail.size()));
  // The index starts right after the last object, so the total of the object bytes is its offset.
  putNumber(tail, static_cast<std::uint64_t>(size_), 8);
  putNumber(tail, entries_.size(), 8);
  tail += indexDigest;
  tail.append(kPackMagic, kMagicBytes);
  if (unsigned int code = file_.writeAll(tail.data(), tail.size())) return code;
  // The pack is named by the digest of the whole file, so index and footer have to go in before
  // finishHex.
  digest_.update(tail.data(), tail.size());
  packName = digest_.finishHex();
  return file_.closeForGroup();
}

// Ignores errors, because it runs when another failure is already being reported.
void FormatOnePackWriter::abandon() {
  (void)file_.close();
  (void)sys::removeFile(temp_);
}


// The process id and a clock value make up the start of temporary names, and nextTemp adds a
// counter, as in 4242-123456789-0, 4242-123456789-1. This keeps the names of different processes
// and store objects in one tmp/ apart.
LocalStore::LocalStore(std::string root) : root_(std::move(root)) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  tempPrefix_ = std::to_string(sys::processId()) + "-" + std::to_string(stamp % 1000000007) + "-";
}

std::string formatOneDescription(const std::string& owner) { return formatText(owner); }

// written is set even though the call fails, so the caller does not read an old value.
unsigned int LocalStore::put(const std::string&, const char*, std::size_t, bool& written) {
  written = false;
  return ENOTSUP;
}

std::string LocalStore::nameOf(const char* data, std::size_t size) const {
  return objectNameOf(data, size);
}

// Null, since a store that takes no new objects has no files to cut; a caller must be ready for
// that.
std::unique_ptr<format::Chunker> LocalStore::makeChunker() const { return nullptr; }

std::vector<std::string> LocalStore::describe() const {
  return {"format: 1 (objects named by their BLAKE2b-256, chunks of 4 MiB; read only: new "
          "backups go into a store of format 2)",
          "encryption: none", "compression: none"};
}

bool LocalStore::writeRecord(const format::VersionRecord&, std::string& error) {
  error = root_ + " is a store of format 1, which keeps no version records";
  return false;
}

// Having no records is a success with an empty list, not an error; likewise removeRecord succeeds
// because there is nothing to remove. Only writeRecord fails, as it would otherwise lose a record
// unnoticed.
bool LocalStore::readRecords(std::vector<format::VersionRecord>& records, std::string&) const {
  records.clear();
  return true;
}

bool LocalStore::removeRecord(const std::string&, std::uint64_t, std::string&) { return true; }

// Expects a full object name: substr(2) throws for a name shorter than two characters. has and
// read check the name before they call this.
std::string LocalStore::objectPath(const std::string& name) const {
  return root_ + "/objects/" + name.substr(0, 2) + "/" + name.substr(2);
}

std::string LocalStore::packPath(const std::string& packName) const {
  return packsFolder() + "/" + packName.substr(0, 2) + "/" + packName + kPackSuffix;
}

// The counter is atomic, so threads that ask at the same time get different names.
std::string LocalStore::nextTemp() {
  return tempFolder() + "/" + tempPrefix_ + std::to_string(tempCounter_++);
}


// The order decides which result the caller sees: not a folder, no format file, wrong version,
// other owner, then unreadable packs. The packs come last, so no index is read from a store that
// is refused.
LocalStore::OpenResult LocalStore::open(bool create, const std::string& owner,
                                        std::string& error) {
  sys::FileStatus status;
  const unsigned int statusCode = sys::statusOf(root_, true, status);
  if (statusCode == 0 && status.kind != sys::Kind::kFolder) {
    error = root_ + " is not a folder";
    return OpenResult::kNotAStore;
  }
  // A new store is of format 2: nothing is made here.
  (void)create;
  if (statusCode != 0 || !hasFormatFile()) return openWithoutFormat(statusCode == 0, error);
  const OpenResult result = readFormat(owner, error);
  if (result != OpenResult::kOk) return result;
  if (unsigned int code = loadPacks()) {
    error = "cannot read the packs in " + packsFolder() + ": " + sys::errorText(code);
    return OpenResult::kError;
  }
  return OpenResult::kOk;
}

bool LocalStore::hasFormatFile() const {
  sys::FileStatus format;
  return sys::statusOf(root_ + "/" + kStoreFormatFile, true, format) == 0;
}

// No format file: no store, whatever the folder holds.
LocalStore::OpenResult LocalStore::openWithoutFormat(bool exists, std::string& error) {
  // Whether the folder is empty changes only the message; both cases end in kNotAStore. A root
  // whose status could not be read is treated as empty.
  bool empty = true;
  if (exists) {
    std::vector<sys::FolderEntry> entries;
    if (unsigned int code = sys::listFolder(root_, entries)) {
      error = "cannot read " + root_ + ": " + sys::errorText(code);
      return OpenResult::kError;
    }
    empty = entries.empty();
  }
  error = root_ + (empty ? " is not a zelkdb store" : " is not empty and is not a zelkdb store");
  return OpenResult::kNotAStore;
}

// The format file: what the folder is, its format version and its owner.
LocalStore::OpenResult LocalStore::readFormat(const std::string& owner, std::string& error) {
  const std::string formatPath = root_ + "/" + kStoreFormatFile;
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
  // Lines with other beginnings are passed over. If a key is repeated, the last one counts. 16 and
  // 10 are the lengths of the two prefixes with their colon and space.
  while (std::getline(in, line)) {
    if (line.rfind("format-version: ", 0) == 0) version = line.substr(16);
    if (line.rfind("database: ", 0) == 0) storedOwner = line.substr(10);
  }
  // Compared as text, so "01" would not match 1. It precedes the owner check, so a store of
  // another version is reported as such whoever owns it.
  if (version != std::to_string(kStoreFormatVersion)) {
    error = root_ + " is a zelkdb store of format version " + (version.empty() ? "?" : version) +
            "; this zelkdb reads format version " + std::to_string(kStoreFormatVersion);
    return OpenResult::kOtherVersion;
  }
  // An empty owner skips the check, for callers that name no database folder.
  if (!owner.empty() && storedOwner != owner) {
    error = root_ + " belongs to the databases in " + storedOwner +
            " (pass --db with that folder); a store serves one database folder so that "
            "prune knows every version that uses it";
    return OpenResult::kOtherOwner;
  }
  return OpenResult::kOk;
}

// Rebuilds the index from nothing, so it serves both the first opening and the reload after a
// prune. The lock is held throughout, because lookups must not see packPaths_ and packed_ out of
// step.
unsigned int LocalStore::loadPacks() {
  std::lock_guard<std::mutex> lock(mutex_);
  packPaths_.clear();
  packed_.clear();
  damagedPacks_.clear();
  std::vector<sys::FolderEntry> fans;
  const unsigned int listed = sys::listFolder(packsFolder(), fans);
  // A store without a packs folder simply has no packs; any other listing error fails the load.
  if (isMissing(listed)) return 0;
  if (listed != 0) return listed;
  // addPack keeps the first place of a name, so the sorted order makes the choice between two
  // packs with the same object independent of the order in which the system lists folders.
  std::sort(fans.begin(), fans.end(),
            [](const sys::FolderEntry& a, const sys::FolderEntry& b) { return a.name < b.name; });
  // 64 digits and the 5 characters of the suffix: 69.
  const std::size_t nameLength = kObjectNameLength + std::string(kPackSuffix).size();
  for (const auto& fan : fans) {
    if (fan.status.kind != sys::Kind::kFolder || fan.name.size() != 2) continue;
    const std::string folder = packsFolder() + "/" + fan.name;
    std::vector<sys::FolderEntry> files;
    if (unsigned int code = sys::listFolder(folder, files)) return code;
    std::sort(files.begin(), files.end(), [](const sys::FolderEntry& a,
                                             const sys::FolderEntry& b) { return a.name < b.name; });
    for (const auto& file : files) {
      // Only files named as packs are the store's.
      if (file.status.kind != sys::Kind::kRegular || file.name.size() != nameLength ||
          file.name.compare(0, 2, fan.name) != 0 ||
          !isObjectName(file.name.substr(0, kObjectNameLength)) ||
          file.name.compare(kObjectNameLength, std::string::npos, kPackSuffix) != 0) {
        continue;
      }
      const std::string path = folder + "/" + file.name;
      std::vector<PackEntry> entries;
      // One bad pack does not stop the store from opening. It stays out of packPaths_, so pruning
      // neither rewrites nor deletes it and only counts it as failed.
      if (readPackIndex(path, entries) != 0) {
        damagedPacks_.push_back(path);
        continue;
      }
      addPack(path, entries);
    }
  }
  return 0;
}

void LocalStore::addPack(const std::string& path, const std::vector<PackEntry>& entries) {
  // The position in packPaths_ is what PackedAt stores. It stays valid because paths are only
  // appended until loadPacks clears both containers together.
  const std::size_t pack = packPaths_.size();
  packPaths_.push_back(path);
  for (const PackEntry& entry : entries) {
    packed_.try_emplace(entry.name, PackedAt{pack, entry.offset, entry.size});
  }
}











bool LocalStore::lock(StoreUse use) {
  return storefiles::lockStore(lock_, lockPath(), use, tempFolder());
}

void LocalStore::clearTemporary() { storefiles::clearFolder(tempFolder()); }

// Tells whether the object is present, not whether it is intact: a packed one is answered from
// memory, a loose one from its file status. Only read checks the bytes.
bool LocalStore::has(const std::string& name) const {
  if (!isObjectName(name)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (packed_.count(name) != 0) return true;
  }
  sys::FileStatus status;
  return sys::statusOf(objectPath(name), true, status) == 0 &&
         status.kind == sys::Kind::kRegular;
}

// Only the path is copied under the lock; the file is opened and read outside it, so a slow read
// does not hold up other threads. The digest is left to read.
unsigned int LocalStore::readPacked(const PackedAt& at, std::string& data) const {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = packPaths_[at.pack];
  }
  sys::File file;
  if (unsigned int code = file.openRead(path)) return code;
  data.resize(static_cast<std::size_t>(at.size));
  std::size_t got = 0;
  if (unsigned int code = file.readAt(at.offset, data.data(), data.size(), got)) return code;
  // The index said more than the file holds.
  return got == data.size() ? 0u : static_cast<unsigned int>(kCodeChecksum);
}

unsigned int LocalStore::read(const std::string& name, std::string& data) const {
  if (!isObjectName(name)) return kCodeUnsafePath;
  // Copied out of the map, so that it can be used after the lock is released.
  PackedAt at;
  bool inPack = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = packed_.find(name);
    if (it != packed_.end()) {
      at = it->second;
      inPack = true;
    }
  }
  unsigned int packCode = 0;
  if (inPack) {
    packCode = readPacked(at, data);
    if (packCode == 0 && objectNameOf(data.data(), data.size()) == name) return 0;
    // The pack was readable but its bytes do not match the name. The code is kept while a loose
    // copy is tried.
    if (packCode == 0) packCode = kCodeChecksum;
  }
  // Loose, or a loose copy of a packed object whose pack failed.
  std::string loose;
  const unsigned int code = readWholeFile(objectPath(name), loose);
  if (code == 0 && objectNameOf(loose.data(), loose.size()) == name) {
    data = std::move(loose);
    return 0;
  }
  // The pack's error goes before that of the loose copy. Otherwise a damaged packed object without
  // a loose copy would be reported as missing. data may hold rejected bytes here and counts only
  // when the result is 0.
  if (inPack) return packCode;
  if (code != 0) return code;
  return kCodeChecksum;
}

StorePruneCounts LocalStore::prune(const std::unordered_set<std::string>& named, bool dryRun) {
  StorePruneCounts counts;
  // If the sweep of the loose objects reports false, the packs are left alone and the counts so
  // far are returned.
  if (!storefiles::pruneLooseObjects(root_, named, dryRun, counts)) return counts;
  const PackPruneCounts packs = dryRun ? planPackPrune(named) : prunePacks(named);
  counts.kept += packs.kept;
  counts.removed += packs.removed;
  counts.removedBytes += packs.removedBytes;
  counts.rewrittenPacks = packs.rewritten;
  counts.failed += packs.failed;
  // A dry run must end here, before tmp/ is emptied.
  if (dryRun) return counts;
  // No writer holds the store: what lies in tmp/ is left by killed runs.
  clearTemporary();
  (void)sys::flushGroup(root_);
  return counts;
}

// What one pack holds, split by whether a version still names it. unnamed == 0 means the pack can
// stay as it is; an empty live beside unnamed objects means the whole file can go.
struct LocalStore::PrunePlan {
  std::string path;
  std::vector<PackEntry> live;
  std::int64_t unnamed = 0;
  std::int64_t unnamedBytes = 0;
};

// Reads the indexes from disk again, because packed_ keeps one place per name and could not show
// that a second pack holds the same object. An unreadable pack gets no plan, so nothing is done to
// it, and is counted as failed.
std::vector<LocalStore::PrunePlan> LocalStore::planPrune(
    const std::unordered_set<std::string>& named, PackPruneCounts& counts) const {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paths = packPaths_;
  }
  std::vector<PrunePlan> plans;
  for (const auto& path : paths) {
    PrunePlan plan;
    plan.path = path;
    std::vector<PackEntry> entries;
    if (readPackIndex(path, entries) != 0) {
      ++counts.failed;
      continue;
    }
    for (auto& entry : entries) {
      if (named.count(entry.name) != 0) {
        plan.live.push_back(std::move(entry));
      } else {
        ++plan.unnamed;
        plan.unnamedBytes += entry.size;
      }
    }
    plans.push_back(std::move(plan));
  }
  return plans;
}

// A named object held by two packs counts in both.
PackPruneCounts LocalStore::planPackPrune(const std::unordered_set<std::string>& named) const {
  PackPruneCounts counts;
  for (const PrunePlan& plan : planPrune(named, counts)) {
    const auto live = static_cast<std::int64_t>(plan.live.size());
    counts.kept += live;
    counts.removed += plan.unnamed;
    counts.removedBytes += plan.unnamedBytes;
    // A pack without named objects would be deleted, not rewritten, so it is not counted here.
    if (plan.unnamed != 0 && live != 0) ++counts.rewritten;
  }
  return counts;
}

// The kept objects' bytes go over as they are (a damaged one stays damaged,
// for verify to report).
unsigned int LocalStore::copyIntoNewPack(const PrunePlan& plan,
                                         const std::vector<const PackEntry*>& copy,
                                         SealedPack& out) {
  FormatOnePackWriter writer;
  sys::File old;
  // Each later step runs only while code is 0, so the first failure falls through to abandon,
  // which removes the partial file.
  unsigned int code = writer.create(nextTemp());
  if (code == 0) code = old.openRead(plan.path);
  std::string bytes;
  for (std::size_t i = 0; code == 0 && i < copy.size(); ++i) {
    bytes.resize(static_cast<std::size_t>(copy[i]->size));
    std::size_t got = 0;
    code = old.readAt(copy[i]->offset, bytes.data(), bytes.size(), got);
    // A short read has no error code of its own. Without this test the rest of the buffer would be
    // copied as if it were the object.
    if (code == 0 && got != bytes.size()) code = kCodeBadObject;
    if (code == 0) code = writer.append(copy[i]->name, bytes.data(), bytes.size(), bytes.size());
  }
  std::string packName;
  if (code == 0) code = writer.seal(packName);
  if (code != 0) {
    writer.abandon();
    return code;
  }
  // The entries are moved out, so the writer is finished with after this. out is set only on
  // success, and the file still has its temporary name.
  out = SealedPack{writer.temp(), packName, std::move(writer.entries())};
  return 0;
}

// Example: pack A holds x and y, both named; pack B holds y, z and an unnamed w. A stays and puts
// x and y in kept, so B's replacement gets only z. The result is 3 kept, and 1 removed if the swap
// succeeds.
PackPruneCounts LocalStore::prunePacks(const std::unordered_set<std::string>& named) {
  PackPruneCounts counts;
  counts.failed = static_cast<int>(damagedPacks_.size());
  const std::vector<PrunePlan> plans = planPrune(named, counts);
  // The objects of packs that stay whole are the copies kept; other packs
  // keep only what no other kept pack holds.
  std::unordered_set<std::string> kept;
  // This pass has to finish before the next one: a pack that stays whole may come later in the
  // list than one being rewritten, and its objects should not be copied.
  for (const PrunePlan& plan : plans) {
    if (plan.unnamed != 0) continue;
    for (const auto& entry : plan.live) kept.insert(entry.name);
  }
  std::vector<storefiles::NewPackFile> written;
  std::vector<storefiles::OldPackFile> replaced;
  std::vector<storefiles::OldPackFile> unused;  // no named object at all
  bool writeFailed = false;
  for (const PrunePlan& plan : plans) {
    if (plan.unnamed == 0) continue;
    const storefiles::OldPackFile old{plan.path, plan.unnamed, plan.unnamedBytes};
    if (plan.live.empty()) {
      unused.push_back(old);
      continue;
    }
    std::vector<const PackEntry*> copy;
    for (const auto& entry : plan.live) {
      // insert tells whether the name is new, so the first rewritten pack that holds an object
      // takes it along and later ones leave it out.
      if (kept.insert(entry.name).second) copy.push_back(&entry);
    }
    // With nothing to copy, every named object of this pack is accounted for in another one, so
    // the old file is listed for replacement without a new pack.
    if (!copy.empty()) {
      SealedPack pack;
      if (copyIntoNewPack(plan, copy, pack) != 0) {
        ++counts.failed;
        writeFailed = true;
        // Skips replaced.push_back: the old pack still holds the only counted copy of these
        // objects and must not be listed for removal.
        continue;
      }
      // Pairs the temporary file with its final path; the new packs are collected first and handed
      // over together with the old ones they stand in for.
      written.push_back({pack.temp, packPath(pack.name)});
    }
    replaced.push_back(old);
  }
  storefiles::PackSwapCounts swapped;
  storefiles::replacePacks(root_, written, replaced, unused, writeFailed, swapped);
  counts.removed += swapped.removed;
  counts.removedBytes += swapped.removedBytes;
  counts.rewritten += swapped.rewritten;
  counts.failed += swapped.failed;
  // kept is a set of names, so an object that lay in two packs counts once, unlike in the dry run.
  counts.kept = static_cast<std::int64_t>(kept.size());
  // The index follows the packs as they are now.
  if (loadPacks() != 0) ++counts.failed;
  return counts;
}

}  // namespace zelkdb::cli
