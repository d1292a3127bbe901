/*
 * Opens or creates the folder of a sealed store and keeps its small files: the format file, the
 * key file, the list of damaged objects and the version records. open() reads the format file, the
 * key file, the packs and the damaged list in that order, and stops at the first of the first
 * three that fails. What is written here goes through writeNamed, so a final name gets its new
 * text by a rename. mutex_ guards damaged_ and damagedChanged_, and writeDamaged expects its
 * caller to hold it. Failures come back as a system code, or as a result with a message in error.
 */
#include "SealedStore.h"

#include <cerrno>
#include <chrono>
#include <sstream>

#include "CliContext.h"
#include "ObjectDigest.h"
#include "Passphrase.h"
#include "SealedStoreShared.h"
#include "format/Chunker.h"
#include "format/DamagedList.h"
#include "format/StorePaths.h"

// The store's life: its creation and opening (format file, key file), its
// passphrase, lock, list of damaged objects and version records. Writing
// is in SealedStoreWrite.cpp, reading in SealedStoreRead.cpp, prune in
// SealedStorePrune.cpp.
namespace zelkdb::cli {
namespace {

// The first line of the format file. readFormat compares the whole line, so with another text here
// existing stores would be refused as kNotAStore.
constexpr const char* kMagicLine = "zelkdb backup store";

// readFormat takes back only the first line and the lines that begin with "format-version: " and
// "compression: "; the rest is for people. No line of the prose may begin with one of those two
// keys, because the last match wins.
std::string formatText(const std::string& compression, const std::string& owner) {
  std::ostringstream out;
  out << kMagicLine << "\n"
      << "format-version: " << format::kStoreFormat << "\n"
      << "compression: " << compression << "\n"
      << "database: " << owner << "\n"
      << "\n"
      << "Every object (a file, a chunk of a larger file cut where its content says, or\n"
      << "the list of a file's chunks) is compressed with zstd and sealed with\n"
      << "XChaCha20-Poly1305 under the key in zelkdb-key.txt, which a passphrase\n"
      << "unlocks (Argon2id). Objects are named by a keyed BLAKE2b-256 of their bytes.\n"
      << "Objects of 1 MiB and more lie under objects/, smaller ones in packs under\n"
      << "packs/. The layout of every file is described in the tool's STORE_FORMAT.md.\n";
  return out.str();
}

}  // namespace

SealedStore::SealedStore(std::string root, StoreAccess access)
    : root_(std::move(root)), access_(std::move(access)) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // Process id and clock keep the temporary names of two runs apart. With process id 4242 and a
  // remainder of 17 the prefix is "4242-17-", and nextTemp makes "4242-17-0", "4242-17-1" and so
  // on from it.
  tempPrefix_ = std::to_string(sys::processId()) + "-" + std::to_string(stamp % 1000000007) + "-";
}

SealedStore::~SealedStore() {
  discardPending();
  std::lock_guard<std::mutex> lock(mutex_);
  // Names that noteLost added since the last write are saved here. The code is dropped, since a
  // destructor has no caller to give it to.
  if (damagedChanged_) (void)writeDamaged();
}

// The counter is atomic, so threads that ask at the same time get different names without a lock.
std::string SealedStore::nextTemp() {
  return pathOf(std::string(format::kTempFolder) + "/" + tempPrefix_ +
                std::to_string(tempCounter_++));
}

std::vector<std::string> SealedStore::damagedParts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return damagedPacks_;
}

std::string SealedStore::nameOf(const char* data, std::size_t size) const {
  return keys_.objectName(data, size);
}

// The seed comes from the store's keys, so the keys must have been created or opened before a
// chunker is made.
std::unique_ptr<format::Chunker> SealedStore::makeChunker() const {
  return std::make_unique<format::Chunker>(keys_.chunkerSeed());
}

std::vector<std::string> SealedStore::describe() const {
  // The shift turns bytes into MiB: a memlimit of 268435456 is shown as 256.
  const std::string encryption =
      keys_.encrypted() ? "repokey (XChaCha20-Poly1305; the key wrapped by Argon2id of the "
                          "passphrase, " + std::to_string(kdf_.opslimit) + " passes over " +
                          std::to_string(kdf_.memlimit >> 20) + " MiB)"
                        : "none";
  return {"format: 2 (sealed objects, chunks cut by content, about 1 MiB)",
          "encryption: " + encryption, "compression: " + format::compressionText(compression_)};
}

// A small file of DEST written whole under tmp/ and renamed to its name.
unsigned int SealedStore::writeNamed(const std::string& relative, const std::string& text) {
  const std::string temp = nextTemp();
  unsigned int code = storefiles::writeWholeFile(temp, text);
  if (code == 0) code = sys::renameReplace(temp, pathOf(relative));
  // Either the write or the rename failed, so the temporary file may still be there. The caller
  // gets the code of that failure, not the one of this removal.
  if (code != 0) (void)sys::removeFile(temp);
  return code;
}

// The folders, the key file, then the format file last: a store whose
// creation was cut short has none, and the next run makes it again.
unsigned int SealedStore::create(const std::string& owner, std::string& error) {
  format::EncryptionMode mode = format::EncryptionMode::kXChaCha20Poly1305;
  // Only the exact text "none" turns encryption off; any other value, an empty one included, gives
  // an encrypted store.
  if (access_.encryption == "none") mode = format::EncryptionMode::kNone;
  if (!format::parseCompression(access_.compression, compression_, error)) return EINVAL;
  Secret passphrase;
  // The compression, the passphrase and the keys are settled before the first folder is made, so a
  // refusal up to that point leaves nothing on the disk.
  if (mode != format::EncryptionMode::kNone &&
      !passphraseFor(PassphraseUse::kCreate, "the new store " + root_, passphrase, error)) {
    return EINVAL;
  }
  kdf_ = format::defaultKdfLimits();
  if (format::createKeys(mode, passphrase.text(), kdf_, keyText_, keys_,
                         error) != format::FormatCode::kOk) {
    return EINVAL;
  }
  // The folders come before the two files, because writeNamed needs the temporary folder to write
  // into.
  for (const std::string& folder : {root_, pathOf(format::kObjectsFolder),
                                    pathOf(format::kPacksFolder), pathOf(format::kTempFolder)}) {
    if (unsigned int code = sys::makeFolder(folder)) return code;
  }
  if (unsigned int code = writeNamed(format::kKeyFileName, keyText_)) return code;
  const std::string text = formatText(format::compressionText(compression_), owner);
  if (unsigned int code = writeNamed(format::kStoreFormatFileName, text)) return code;
  return sys::flushGroup(root_);
}

// An existing format file is opened as it is, even when create is true. Without one,
// openWithoutFormat decides, and a store it creates is returned at once with its keys set: it has
// no packs and no damaged list to load.
SealedStore::OpenResult SealedStore::open(bool create, const std::string& owner,
                                          std::string& error) {
  sys::FileStatus status;
  const unsigned int statusCode = sys::statusOf(root_, true, status);
  if (statusCode == 0 && status.kind != sys::Kind::kFolder) {
    error = root_ + " is not a folder";
    return OpenResult::kNotAStore;
  }
  sys::FileStatus format;
  const bool hasFormat = statusCode == 0 &&
                         sys::statusOf(pathOf(format::kStoreFormatFileName), true, format) == 0;
  if (!hasFormat) return openWithoutFormat(create, owner, statusCode == 0, error);
  OpenResult result = readFormat(owner, error);
  if (result == OpenResult::kOk) result = openKeyFile(error);
  if (result != OpenResult::kOk) return result;
  if (unsigned int code = loadPacks()) {
    error = "cannot read the packs in " + pathOf(format::kPacksFolder) + ": " +
            sys::errorText(code);
    return OpenResult::kError;
  }
  loadDamaged();
  return OpenResult::kOk;
}

// An unreadable list counts as empty: it only speeds up a repair, which a
// verify finds again.
void SealedStore::loadDamaged() {
  storefiles::FileReader file;
  std::vector<std::string> names;
  std::string why;
  if (file.open(pathOf(format::kDamagedFileName)) != 0) return;
  {
    CodecLease codec(*this);
    // The names go into a local list and reach damaged_ only when the whole file was read, so a
    // list that breaks off halfway adds nothing.
    if (format::readDamagedList(file, *codec, names, why) != format::FormatCode::kOk) return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& name : names) damaged_.insert(std::move(name));
}

// Writes the full set each time rather than adding to the file. An empty set is stored as no file
// at all, so a file that is already missing counts as success.
unsigned int SealedStore::writeDamaged() {
  damagedChanged_ = false;
  if (damaged_.empty()) {
    const unsigned int code = sys::removeFile(pathOf(format::kDamagedFileName));
    return isMissing(code) ? 0 : code;
  }
  format::StringWriter out;
  std::string why;
  {
    CodecLease codec(*this);
    const std::vector<std::string> names(damaged_.begin(), damaged_.end());
    if (format::writeDamagedList(out, *codec, names, why) != format::FormatCode::kOk) {
      return kCodeBadObject;
    }
  }
  return writeNamed(format::kDamagedFileName, out.bytes());
}

void SealedStore::noteLost(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // insert tells whether the name is new, so an object that fails on many reads marks the list as
  // changed only once.
  if (damaged_.insert(name).second) damagedChanged_ = true;
}

void SealedStore::noteDamaged(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t before = damaged_.size();
  for (const auto& name : names) {
    if (isObjectName(name)) damaged_.insert(name);
  }
  // Comparing sizes shows whether a name was added. With 10 names held and 3 passed, of which 2
  // are known and 1 is no object name, the size stays 10 and nothing is written.
  if (damaged_.size() != before) (void)writeDamaged();
}

// Decides what a root without a format file is. A single entry that creation does not make refuses
// the folder even with create set, so a store is never laid over other data; a missing or empty
// root is refused only when create is false. A key file left without a format file does not count,
// and create() replaces it.
SealedStore::OpenResult SealedStore::openWithoutFormat(bool create, const std::string& owner,
                                                       bool exists, std::string& error) {
  bool empty = true;
  if (exists) {
    std::vector<sys::FolderEntry> entries;
    if (unsigned int code = sys::listFolder(root_, entries)) {
      error = "cannot read " + root_ + ": " + sys::errorText(code);
      return OpenResult::kError;
    }
    // What an interrupted creation leaves is no user data.
    for (const auto& entry : entries) {
      const std::string& n = entry.name;
      if (n != format::kObjectsFolder && n != format::kPacksFolder && n != format::kTempFolder &&
          n != format::kLockFileName && n != format::kKeyFileName) {
        empty = false;
      }
    }
  }
  if (!empty || !create) {
    error = root_ + (empty ? " is not a zelkdb store" : " is not empty and is not a zelkdb store");
    return OpenResult::kNotAStore;
  }
  std::string why;
  if (unsigned int code = this->create(owner, why)) {
    // create() fills the message only for what it refuses itself; for a failed file operation the
    // text comes from the code.
    error = "cannot create the store in " + root_ + ": " + (why.empty() ? sys::errorText(code) : why);
    return OpenResult::kError;
  }
  return OpenResult::kOk;
}

// The format file: what the folder is, its format, compression and owner.
SealedStore::OpenResult SealedStore::readFormat(const std::string& owner, std::string& error) {
  const std::string path = pathOf(format::kStoreFormatFileName);
  std::string text;
  if (unsigned int code = readStoreFile(path, text)) {
    error = "cannot read " + path + ": " + sys::errorText(code);
    return OpenResult::kError;
  }
  std::istringstream in(text);
  std::string line, version, compression;
  if (!std::getline(in, line) || line != kMagicLine) {
    error = path + " does not describe a zelkdb store";
    return OpenResult::kNotAStore;
  }
  while (std::getline(in, line)) {
    // The offsets are the lengths of the keys with their colon and space: 16 for "format-version:
    // ", so "format-version: 2" gives "2", and 13 for "compression: ". Lines with neither key are
    // passed over.
    if (line.rfind("format-version: ", 0) == 0) version = line.substr(16);
    if (line.rfind("compression: ", 0) == 0) compression = line.substr(13);
  }
  // Compared as text, so a missing line or "02" is refused too. This comes before the compression
  // is parsed, as another format's value might not be one that parseCompression knows.
  if (version != std::to_string(format::kStoreFormat)) {
    error = root_ + " is a zelkdb store of format version " + (version.empty() ? "?" : version) +
            "; this zelkdb reads format versions 1 and 2";
    return OpenResult::kOtherVersion;
  }
  if (!format::parseCompression(compression, compression_, error)) {
    error = path + ": " + error;
    return OpenResult::kError;
  }
  // The database line says which folder made the store; any database
  // folder may use it, since prune reads what is named from DEST.
  (void)owner;
  return OpenResult::kOk;
}

// The key file is parsed before a passphrase is asked for, because its mode says whether one is
// needed. Its text stays in keyText_ for changePassphrase, and its limits stay in kdf_ for
// describe().
SealedStore::OpenResult SealedStore::openKeyFile(std::string& error) {
  const std::string path = pathOf(format::kKeyFileName);
  if (unsigned int code = readStoreFile(path, keyText_)) {
    error = "cannot read the key file " + path + ": " + sys::errorText(code);
    return OpenResult::kError;
  }
  format::KeyFile file;
  std::string why;
  if (format::parseKeyFile(keyText_, file, why) != format::FormatCode::kOk) {
    error = "the key file " + path + " is damaged: " + why;
    return OpenResult::kError;
  }
  kdf_ = file.limits;
  Secret passphrase;
  if (file.mode != format::EncryptionMode::kNone &&
      !passphraseFor(PassphraseUse::kOpen, "the store " + root_, passphrase, error)) {
    return OpenResult::kError;
  }
  const format::FormatCode code = format::openKeys(keyText_, passphrase.text(), keys_, why);
  // heldPassphrase_ is null unless keepPassphrase was called before open. The copy is needed
  // because the local passphrase ends with this method, while changePassphrase has to unwrap the
  // key with it later.
  if (heldPassphrase_) heldPassphrase_->text() = passphrase.text();
  if (code == format::FormatCode::kWrongPassphrase) {
    error = "wrong passphrase for the store " + root_;
    return OpenResult::kError;
  }
  if (code != format::FormatCode::kOk) {
    error = "cannot open the key file " + path + ": " + why;
    return OpenResult::kError;
  }
  return OpenResult::kOk;
}

bool SealedStore::changePassphrase(std::string& error) {
  Secret newPassphrase;
  if (!keys_.encrypted() || !heldPassphrase_) {
    error = "the store " + root_ + " is not encrypted: it has no passphrase";
    return false;
  }
  if (!passphraseFor(PassphraseUse::kChange, "the store " + root_ + " (new)", newPassphrase,
                     error)) {
    return false;
  }
  std::string text, why;
  // The old passphrase unwraps the key in keyText_ and the new one wraps it again, under the
  // default limits rather than those of the present file.
  if (format::changePassphrase(keyText_, heldPassphrase_->text(), newPassphrase.text(),
                               format::defaultKdfLimits(), text, why) != format::FormatCode::kOk) {
    error = "cannot change the passphrase: " + why;
    return false;
  }
  // The old key file stays in place until the new one is whole and renamed over it. This matters
  // more than for other files: without a readable key file an encrypted store cannot be opened.
  unsigned int code = writeNamed(format::kKeyFileName, text);
  if (code == 0) code = sys::flushGroup(root_);
  if (code != 0) {
    error = "cannot write the key file of " + root_ + ": " + sys::errorText(code);
    return false;
  }
  // Memory follows the disk only after the rename and the flush succeeded, so after a failure
  // keyText_ is still the text that was opened.
  keyText_ = std::move(text);
  return true;
}

bool SealedStore::lock(StoreUse use) {
  return storefiles::lockStore(lock_, pathOf(format::kLockFileName), use,
                               pathOf(format::kTempFolder));
}

void SealedStore::clearTemporary() { storefiles::clearFolder(pathOf(format::kTempFolder)); }

bool SealedStore::writeRecord(const format::VersionRecord& record, std::string& error) {
  std::string stored, why;
  {
    // The block ends the lease before the file work, so the codec is not held during disk writes.
    CodecLease codec(*this);
    if (format::sealVersionRecord(*codec, record, stored, why) != format::FormatCode::kOk) {
      error = "cannot seal the record of version " + std::to_string(record.version) + ": " + why;
      return false;
    }
  }
  const std::string relative = format::versionRecordPath(record.taskId, record.version);
  const std::string folder = pathOf(std::string(format::kVersionsFolder));
  // create() does not make the versions folder, so it is made here, from the outside in. The
  // temporary folder must exist already, as the record is renamed from there.
  unsigned int code = sys::makeFolder(folder);
  if (code == 0) code = sys::makeFolder(folder + "/" + record.taskId);
  if (code == 0) code = writeNamed(relative, stored);
  if (code == 0) code = sys::flushGroup(root_);
  if (code != 0) {
    error = "cannot write " + pathOf(relative) + ": " + sys::errorText(code);
    return false;
  }
  return true;
}

// Appends the records of one task to what the caller has. One unreadable record fails the whole
// call instead of being skipped: prune goes by what the store's records name, and a record left
// out would make its objects look unused.
bool SealedStore::readTaskRecords(const std::string& taskFolder,
                                  std::vector<format::VersionRecord>& records,
                                  std::string& error) const {
  const std::string base = std::string(format::kVersionsFolder) + "/" + taskFolder;
  std::vector<sys::FolderEntry> files;
  if (unsigned int code = sys::listFolder(pathOf(base), files)) {
    error = "cannot read " + pathOf(base) + ": " + sys::errorText(code);
    return false;
  }
  CodecLease codec(*this);
  for (const auto& file : files) {
    const std::string relative = base + "/" + file.name;
    std::string taskId, stored, why;
    std::uint64_t version = 0;
    // Only files named as records are the store's.
    if (!format::parseVersionRecordPath(relative, taskId, version)) continue;
    format::VersionRecord record;
    const unsigned int code = readStoreFile(pathOf(relative), stored);
    // The task id and version come from the path and go in with the stored bytes, as a record is
    // sealed under its own path. When the file could not be read, the right side is not run and
    // the message comes from the code.
    if (code != 0 || format::openVersionRecord(*codec, taskId, version, stored, record, why) !=
                         format::FormatCode::kOk) {
      error = "the version record " + pathOf(relative) + " cannot be read: " +
              (code != 0 ? sys::errorText(code) : why);
      return false;
    }
    records.push_back(std::move(record));
  }
  return true;
}

// A store without a versions folder has no versions, which is success with an empty result.
// Entries that are not folders named by a task id are passed over. After false, records may hold
// those of the tasks read before the failure, so use it only after true.
bool SealedStore::readRecords(std::vector<format::VersionRecord>& records,
                              std::string& error) const {
  records.clear();
  std::vector<sys::FolderEntry> tasks;
  const unsigned int listed = sys::listFolder(pathOf(format::kVersionsFolder), tasks);
  if (isMissing(listed)) return true;
  if (listed != 0) {
    error = "cannot read " + pathOf(format::kVersionsFolder) + ": " + sys::errorText(listed);
    return false;
  }
  for (const auto& task : tasks) {
    if (task.status.kind != sys::Kind::kFolder || !format::isTaskId(task.name)) continue;
    if (!readTaskRecords(task.name, records, error)) return false;
  }
  return true;
}

bool SealedStore::removeRecord(const std::string& taskId, std::uint64_t version,
                               std::string& error) {
  const std::string path = pathOf(format::versionRecordPath(taskId, version));
  // A record that is already gone is an error here, unlike the missing list in writeDamaged. Only
  // the file is removed; the folder of the task stays, and readTaskRecords finds nothing in it
  // once its last record is gone.
  unsigned int code = sys::removeFile(path);
  if (code == 0) code = sys::flushGroup(root_);
  if (code != 0) {
    error = "cannot remove " + path + ": " + sys::errorText(code);
    return false;
  }
  return true;
}

}  // namespace zelkdb::cli
