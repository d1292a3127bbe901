#include "SealedStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sstream>

#include "CliContext.h"
#include "LocalStore.h"
#include "ObjectDigest.h"
#include "Passphrase.h"
#include "format/Chunker.h"
#include "format/DamagedList.h"
#include "format/StorePaths.h"

namespace zelkdb::cli {
namespace {

constexpr const char* kMagicLine = "zelkdb backup store";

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

unsigned int readWholeFile(const std::string& path, std::string& data) {
  sys::File file;
  if (unsigned int code = file.openRead(path)) return code;
  sys::FileStatus status;
  if (unsigned int code = file.status(status)) return code;
  if (static_cast<std::uint64_t>(status.size) > format::kMaxObjectFrameBytes) return EFBIG;
  data.resize(static_cast<std::size_t>(status.size));
  std::size_t got = 0;
  if (unsigned int code = file.readFull(data.data(), data.size(), got)) return code;
  data.resize(got);
  return 0;
}

// A format Writer over an open file.
class FileWriter final : public format::Writer {
 public:
  explicit FileWriter(sys::File& file) : file_(file) {}
  unsigned int write(const void* data, std::size_t size) override {
    const unsigned int code = file_.writeAll(data, size);
    if (code != 0 && failure_ == 0) failure_ = code;
    return code;
  }
  // The first failed write's code (EIO when none failed).
  unsigned int failure() const { return failure_ != 0 ? failure_ : static_cast<unsigned int>(EIO); }

 private:
  sys::File& file_;
  unsigned int failure_ = 0;
};

// A format ReaderAt over a file.
class FileReader final : public format::ReaderAt {
 public:
  unsigned int open(const std::string& path) {
    sys::FileStatus status;
    unsigned int code = file_.openRead(path);
    if (code == 0) code = file_.status(status);
    size_ = static_cast<std::uint64_t>(status.size);
    return code;
  }
  std::uint64_t size() const override { return size_; }
  unsigned int readAt(std::uint64_t offset, std::size_t size, std::string& out) override {
    if (offset > size_ || size > size_ - offset) return format::kByteIoOutOfRange;
    out.resize(size);
    std::size_t got = 0;
    if (unsigned int code = file_.readAt(static_cast<std::int64_t>(offset), out.data(), size, got)) {
      return code;
    }
    return got == size ? 0u : format::kByteIoOutOfRange;
  }

 private:
  sys::File file_;
  std::uint64_t size_ = 0;
};

unsigned int renameIntoFan(const std::string& temp, const std::string& path) {
  unsigned int code = sys::renameReplace(temp, path);
  if (ObjectStore::isMissing(code)) {
    const std::string fan = path.substr(0, path.rfind('/'));
    code = sys::makeFolder(fan.substr(0, fan.rfind('/')));
    if (code == 0) code = sys::makeFolder(fan);
    if (code == 0) code = sys::renameReplace(temp, path);
  }
  return code;
}

}  // namespace

// A codec of the pool, given back when the lease goes.
class SealedStore::CodecLease {
 public:
  explicit CodecLease(const SealedStore& store) : store_(store) {
    std::lock_guard<std::mutex> lock(store.codecMutex_);
    if (!store.codecs_.empty()) {
      codec_ = std::move(store.codecs_.back());
      store.codecs_.pop_back();
    }
    if (!codec_) codec_ = std::make_unique<format::ObjectCodec>(store.keys_, store.compression_);
  }
  ~CodecLease() {
    std::lock_guard<std::mutex> lock(store_.codecMutex_);
    store_.codecs_.push_back(std::move(codec_));
  }
  CodecLease(const CodecLease&) = delete;
  CodecLease& operator=(const CodecLease&) = delete;
  format::ObjectCodec& operator*() { return *codec_; }

 private:
  const SealedStore& store_;
  std::unique_ptr<format::ObjectCodec> codec_;
};

// The pack being written: its temporary file and the format's writer over
// it (whose index is sealed with a codec of its own).
struct SealedStore::OpenPack {
  explicit OpenPack(const SealedStore& store) : codec(store.keys_, store.compression_) {}
  sys::File file;
  FileWriter out{file};
  format::ObjectCodec codec;
  std::unique_ptr<format::PackWriter> writer;
  std::string temp;

  void abandon() {
    (void)file.close();
    (void)sys::removeFile(temp);
  }
};

SealedStore::SealedStore(std::string root, StoreAccess access)
    : root_(std::move(root)), access_(std::move(access)) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  tempPrefix_ = std::to_string(sys::processId()) + "-" + std::to_string(stamp % 1000000007) + "-";
}

SealedStore::~SealedStore() {
  discardPending();
  std::lock_guard<std::mutex> lock(mutex_);
  if (damagedChanged_) (void)writeDamaged();
}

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

std::unique_ptr<format::Chunker> SealedStore::makeChunker() const {
  return std::make_unique<format::Chunker>(keys_.chunkerSeed());
}

std::vector<std::string> SealedStore::describe() const {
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
  sys::File file;
  unsigned int code = file.create(temp);
  if (code == 0) code = file.writeAll(text.data(), text.size());
  if (code == 0) code = file.flush();
  if (code == 0) code = file.close();
  if (code == 0) code = sys::renameReplace(temp, pathOf(relative));
  if (code != 0) (void)sys::removeFile(temp);
  return code;
}

// The folders, the key file, then the format file last: a store whose
// creation was cut short has none, and the next run makes it again.
unsigned int SealedStore::create(const std::string& owner, std::string& error) {
  format::EncryptionMode mode = format::EncryptionMode::kXChaCha20Poly1305;
  if (access_.encryption == "none") mode = format::EncryptionMode::kNone;
  if (!format::parseCompression(access_.compression, compression_, error)) return EINVAL;
  Secret passphrase;
  if (mode != format::EncryptionMode::kNone &&
      !passphraseFor(PassphraseUse::kCreate, "the new store " + root_, passphrase, error)) {
    return EINVAL;
  }
  kdf_ = format::defaultKdfLimits();
  if (format::createKeys(mode, passphrase.text(), kdf_, keyText_, keys_,
                         error) != format::FormatCode::kOk) {
    return EINVAL;
  }
  for (const std::string& folder : {root_, pathOf(format::kObjectsFolder),
                                    pathOf(format::kPacksFolder), pathOf(format::kTempFolder)}) {
    if (unsigned int code = sys::makeFolder(folder)) return code;
  }
  if (unsigned int code = writeNamed(format::kKeyFileName, keyText_)) return code;
  const std::string text = formatText(format::compressionText(compression_), owner);
  if (unsigned int code = writeNamed(format::kStoreFormatFileName, text)) return code;
  return sys::flushGroup(root_);
}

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
  FileReader file;
  std::vector<std::string> names;
  std::string why;
  if (file.open(pathOf(format::kDamagedFileName)) != 0) return;
  {
    CodecLease codec(*this);
    if (format::readDamagedList(file, *codec, names, why) != format::FormatCode::kOk) return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& name : names) damaged_.insert(std::move(name));
}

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
  if (damaged_.insert(name).second) damagedChanged_ = true;
}

void SealedStore::noteDamaged(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t before = damaged_.size();
  for (const auto& name : names) {
    if (isObjectName(name)) damaged_.insert(name);
  }
  if (damaged_.size() != before) (void)writeDamaged();
}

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
    error = "cannot create the store in " + root_ + ": " + (why.empty() ? sys::errorText(code) : why);
    return OpenResult::kError;
  }
  return OpenResult::kOk;
}

// The format file: what the folder is, its format, compression and owner.
SealedStore::OpenResult SealedStore::readFormat(const std::string& owner, std::string& error) {
  const std::string path = pathOf(format::kStoreFormatFileName);
  std::string text;
  if (unsigned int code = readWholeFile(path, text)) {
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
    if (line.rfind("format-version: ", 0) == 0) version = line.substr(16);
    if (line.rfind("compression: ", 0) == 0) compression = line.substr(13);
  }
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

SealedStore::OpenResult SealedStore::openKeyFile(std::string& error) {
  const std::string path = pathOf(format::kKeyFileName);
  if (unsigned int code = readWholeFile(path, keyText_)) {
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
  if (format::changePassphrase(keyText_, heldPassphrase_->text(), newPassphrase.text(),
                               format::defaultKdfLimits(), text, why) != format::FormatCode::kOk) {
    error = "cannot change the passphrase: " + why;
    return false;
  }
  unsigned int code = writeNamed(format::kKeyFileName, text);
  if (code == 0) code = sys::flushGroup(root_);
  if (code != 0) {
    error = "cannot write the key file of " + root_ + ": " + sys::errorText(code);
    return false;
  }
  keyText_ = std::move(text);
  return true;
}

// Reads the index of every file named as a pack; a pack whose index does
// not open is left out and listed as damaged.
unsigned int SealedStore::loadPacks() {
  std::lock_guard<std::mutex> lock(mutex_);
  packs_.clear();
  damagedPacks_.clear();
  const std::string folder = pathOf(format::kPacksFolder);
  std::vector<sys::FolderEntry> fans;
  const unsigned int listed = sys::listFolder(folder, fans);
  if (isMissing(listed)) return 0;
  if (listed != 0) return listed;
  CodecLease codec(*this);
  for (const auto& fan : fans) {
    if (fan.status.kind != sys::Kind::kFolder) continue;
    std::vector<sys::FolderEntry> files;
    if (unsigned int code = sys::listFolder(folder + "/" + fan.name, files)) return code;
    for (const auto& file : files) {
      const std::string relative =
          std::string(format::kPacksFolder) + "/" + fan.name + "/" + file.name;
      std::string packName;
      if (file.status.kind != sys::Kind::kRegular || !format::parsePackPath(relative, packName)) {
        continue;
      }
      FileReader reader;
      std::vector<format::PackEntry> entries;
      std::string why;
      if (reader.open(pathOf(relative)) != 0 ||
          format::readPackIndex(reader, *codec, entries, why) != format::FormatCode::kOk) {
        damagedPacks_.push_back(pathOf(relative));
        continue;
      }
      if (!addPack(pathOf(relative), entries)) damagedPacks_.push_back(pathOf(relative));
    }
  }
  return 0;
}

// With mutex_ held. A name indexed already keeps its first place.
bool SealedStore::addPack(const std::string& path, const std::vector<format::PackEntry>& entries) {
  return packs_.addPack(path, entries);
}

unsigned int SealedStore::writeTemp(const std::string& temp, const std::string& frame) {
  sys::File file;
  if (unsigned int code = file.create(temp)) return code;
  if (unsigned int code = file.writeAll(frame.data(), frame.size())) return code;
  return file.closeForGroup();
}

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
  if (added != format::FormatCode::kOk) {
    const unsigned int code = added == format::FormatCode::kWriteFailed
                                  ? openPack_->out.failure()
                                  : static_cast<unsigned int>(kCodeBadObject);
    abandonOpenPack(code);
    return code;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    states_[name] = State::kPending;
  }
  if (openPack_->writer->size() >= static_cast<std::uint64_t>(kPackTargetSize) ||
      openPack_->writer->entries().size() >= format::kMaxPackEntries) {
    sealOpenPack();
  }
  return 0;
}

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
  sealed_.push_back(SealedPack{openPack_->temp, packName, openPack_->writer->entries()});
  openPack_.reset();
}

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
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto it = states_.find(name); it != states_.end(); it = states_.find(name)) {
      if (it->second != State::kWriting) return 0;
      changed_.wait(lock);
    }
    lost = damaged_.count(name) != 0;
    if (!lost && packs_.contains(name)) return 0;
    states_[name] = State::kWriting;
  }
  if (lost) return rewriteLost(name, data, size, written);
  sys::FileStatus status;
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
  const std::string temp = packed ? std::string() : nextTemp();
  const unsigned int code = packed ? putIntoPack(name, frame, size) : writeTemp(temp, frame);
  if (code == 0) bytesWritten_ += static_cast<std::int64_t>(size);
  return finishPut(name, temp, code, true, written);
}

unsigned int SealedStore::rewrite(const std::string& name, const char* data, std::size_t size) {
  if (!isObjectName(name)) return kCodeUnsafePath;
  {
    std::unique_lock<std::mutex> lock(mutex_);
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
    if (!temp.empty()) {
      states_[name] = State::kPending;
      pending_.push_back({temp, name});
    }
    written = true;
    ++objectsWritten_;
  }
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
  for (const auto& pack : packs) {
    for (const auto& entry : pack.entries) states_.erase(entry.name);
  }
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
  if (code != 0 || !damagedChanged_) return code;
  return writeDamaged();
}

unsigned int SealedStore::commitWrites() {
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
    if (!lost.empty()) changed_.notify_all();
  }
  if (batch.empty() && packs.empty()) return packFailure;
  // The bytes are on disk before a name points to them, and the names
  // before the database records that the objects exist.
  unsigned int first = sys::flushGroup(root_);
  const std::vector<bool> packNamed = namePacks(packs, first);
  const std::vector<std::string> done = nameLoose(batch, first);
  if (first == 0) first = sys::flushGroup(root_);
  settleCommit(batch, packs, packNamed, done, first == 0);
  return first != 0 ? first : packFailure;
}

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

bool SealedStore::lock(StoreUse use) {
  const std::string path = pathOf(format::kLockFileName);
  if (use == StoreUse::kAlone) return lock_.tryLock(path, true);
  if (use == StoreUse::kWrite && lock_.tryLock(path, true)) clearTemporary();
  return lock_.tryLock(path, false);
}

void SealedStore::clearTemporary() {
  const std::string folder = pathOf(format::kTempFolder);
  std::vector<sys::FolderEntry> leftovers;
  if (sys::listFolder(folder, leftovers) != 0) return;
  for (const auto& entry : leftovers) (void)sys::removeFile(folder + "/" + entry.name);
}

bool SealedStore::has(const std::string& name) const {
  if (!isObjectName(name)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (damaged_.count(name) != 0) return false;
    if (packs_.contains(name)) return true;
  }
  sys::FileStatus status;
  return sys::statusOf(pathOf(format::objectPath(name)), true, status) == 0 &&
         status.kind == sys::Kind::kRegular;
}

// The frame of an object: from its pack, else its loose file.
unsigned int SealedStore::readFrame(const std::string& name, std::string& frame,
                                    bool& packed) const {
  std::string path;
  PackIndex::Entry at;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const PackIndex::Entry* found = packs_.find(name);
    packed = found != nullptr;
    if (packed) {
      at = *found;
      path = packs_.packPath(at.pack);
    }
  }
  if (!packed) return readWholeFile(pathOf(format::objectPath(name)), frame);
  FileReader reader;
  if (unsigned int code = reader.open(path)) return code;
  const unsigned int code = reader.readAt(at.offset, static_cast<std::size_t>(at.length), frame);
  return code == format::kByteIoOutOfRange ? static_cast<unsigned int>(kCodeChecksum) : code;
}

unsigned int SealedStore::read(const std::string& name, std::string& data) const {
  if (!isObjectName(name)) return kCodeUnsafePath;
  const unsigned int code = readChecked(name, data);
  if (code == kCodeChecksum || isMissing(code)) noteLost(name);
  return code;
}

unsigned int SealedStore::readChecked(const std::string& name, std::string& data) const {
  std::string frame, why;
  bool packed = false;
  unsigned int code = readFrame(name, frame, packed);
  if (code == EFBIG) code = kCodeChecksum;
  CodecLease codec(*this);
  if (code == 0 && (*codec).decodeObject(name, frame, data, why) == format::FormatCode::kOk) {
    return 0;
  }
  if (code == 0) code = kCodeChecksum;
  // A packed object that fails may have a sound copy that repair wrote
  // loose beside its pack.
  if (!packed || readWholeFile(pathOf(format::objectPath(name)), frame) != 0) return code;
  return (*codec).decodeObject(name, frame, data, why) == format::FormatCode::kOk
             ? 0u
             : static_cast<unsigned int>(kCodeChecksum);
}

bool SealedStore::pruneLoose(const std::unordered_set<std::string>& named, bool dryRun,
                             StorePruneCounts& counts) {
  const std::string objects = pathOf(format::kObjectsFolder);
  std::vector<sys::FolderEntry> fans;
  if (unsigned int code = sys::listFolder(objects, fans)) {
    counts.error = "cannot read " + objects + ": " + sys::errorText(code);
    return false;
  }
  for (const auto& fan : fans) {
    std::vector<sys::FolderEntry> files;
    if (fan.status.kind != sys::Kind::kFolder) continue;
    if (sys::listFolder(objects + "/" + fan.name, files) != 0) {
      ++counts.failed;
      continue;
    }
    for (const auto& file : files) {
      const std::string relative =
          std::string(format::kObjectsFolder) + "/" + fan.name + "/" + file.name;
      std::string name;
      // Files that are not objects are not the store's to remove.
      if (file.status.kind != sys::Kind::kRegular || !format::parseObjectPath(relative, name)) {
        continue;
      }
      if (named.count(name) != 0) {
        ++counts.kept;
      } else if (dryRun || sys::removeFile(pathOf(relative)) == 0) {
        ++counts.removed;
        counts.removedBytes += file.status.size;
      } else {
        ++counts.failed;
      }
    }
  }
  return true;
}

struct SealedStore::PrunePlan {
  std::string path;
  std::vector<format::PackEntry> live;  // named, and not kept in another pack
  std::int64_t named = 0;
  std::int64_t unnamed = 0;
  std::int64_t unnamedBytes = 0;
};

// Per pack: what it holds that is named. The objects of packs that stay
// whole are the copies kept; another pack keeps only what none of those
// holds (an object in two packs, left by a prune that was cut short).
std::vector<SealedStore::PrunePlan> SealedStore::planPrune(
    const std::unordered_set<std::string>& named) const {
  std::vector<std::vector<format::PackEntry>> packEntries;
  std::vector<PrunePlan> plans;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plans.resize(packs_.packCount());
    for (const auto& entries : packs_.entriesByPack()) {
      std::vector<format::PackEntry>& list = packEntries.emplace_back();
      list.reserve(entries.size());
      for (const PackIndex::Entry& e : entries) {
        list.push_back({objectNameOfKey(e.key), e.offset, e.length, e.plainSize});
      }
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
      plans[i].path = packs_.packPath(static_cast<std::uint32_t>(i));
    }
  }
  std::unordered_set<std::string> kept;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    for (const auto& entry : packEntries[i]) {
      if (named.count(entry.name) != 0) {
        ++plans[i].named;
      } else {
        ++plans[i].unnamed;
        plans[i].unnamedBytes += static_cast<std::int64_t>(entry.length);
      }
    }
    if (plans[i].unnamed == 0) {
      for (const auto& entry : packEntries[i]) kept.insert(entry.name);
    }
  }
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].unnamed == 0) continue;
    for (const auto& entry : packEntries[i]) {
      if (named.count(entry.name) != 0 && kept.insert(entry.name).second) {
        plans[i].live.push_back(entry);
      }
    }
  }
  return plans;
}

// The kept frames go over as they are (a damaged one stays damaged, for
// verify to report).
unsigned int SealedStore::copyIntoNewPack(const PrunePlan& plan, SealedPack& out) {
  OpenPack pack(*this);
  pack.temp = nextTemp();
  FileReader old;
  unsigned int code = pack.file.create(pack.temp);
  if (code == 0) code = old.open(plan.path);
  pack.writer = std::make_unique<format::PackWriter>(pack.out, pack.codec);
  std::string frame;
  for (std::size_t i = 0; code == 0 && i < plan.live.size(); ++i) {
    const format::PackEntry& entry = plan.live[i];
    code = old.readAt(entry.offset, static_cast<std::size_t>(entry.length), frame);
    if (code == 0 && pack.writer->add(entry.name, frame, entry.plainSize) != format::FormatCode::kOk) {
      code = EIO;
    }
  }
  std::string packName;
  if (code == 0 && pack.writer->finish(packName) != format::FormatCode::kOk) code = EIO;
  if (code == 0) code = pack.file.closeForGroup();
  if (code != 0) {
    pack.abandon();
    return code;
  }
  out = SealedPack{pack.temp, packName, pack.writer->entries()};
  return 0;
}

unsigned int SealedStore::publishPacks(const std::vector<SealedPack>& written) {
  unsigned int code = written.empty() ? 0 : sys::flushGroup(root_);
  for (const auto& pack : written) {
    if (code == 0) code = renameIntoFan(pack.temp, pathOf(format::packPath(pack.name)));
    if (code != 0) (void)sys::removeFile(pack.temp);
  }
  if (code == 0 && !written.empty()) code = sys::flushGroup(root_);
  return code;
}

void SealedStore::prunePacks(const std::unordered_set<std::string>& named,
                             StorePruneCounts& counts) {
  counts.failed += static_cast<int>(damagedParts().size());
  const std::vector<PrunePlan> plans = planPrune(named);
  std::vector<SealedPack> written;
  std::vector<const PrunePlan*> replaced, unused;
  bool writeFailed = false;
  for (const PrunePlan& plan : plans) {
    counts.kept += static_cast<std::int64_t>(plan.unnamed == 0 ? plan.named : plan.live.size());
    if (plan.unnamed == 0) continue;
    if (plan.named == 0) {
      unused.push_back(&plan);
      continue;
    }
    SealedPack pack;
    if (!plan.live.empty() && copyIntoNewPack(plan, pack) != 0) {
      ++counts.failed;
      writeFailed = true;
      continue;
    }
    if (!plan.live.empty()) written.push_back(std::move(pack));
    replaced.push_back(&plan);
  }
  // The new packs are durable under their names before an old one goes;
  // after a failure only the packs that hold no named object go.
  if (publishPacks(written) != 0) {
    counts.failed += static_cast<int>(written.size());
    writeFailed = true;
  }
  std::vector<const PrunePlan*> removals = unused;
  if (!writeFailed) removals.insert(removals.end(), replaced.begin(), replaced.end());
  for (const PrunePlan* plan : removals) {
    if (sys::removeFile(plan->path) != 0) {
      ++counts.failed;
      continue;
    }
    counts.removed += plan->unnamed;
    counts.removedBytes += plan->unnamedBytes;
    if (plan->named != 0) ++counts.rewrittenPacks;
  }
  (void)sys::flushGroup(root_);
  if (loadPacks() != 0) ++counts.failed;
}

void SealedStore::planPackCounts(const std::unordered_set<std::string>& named,
                                 StorePruneCounts& counts) const {
  counts.failed += static_cast<int>(damagedParts().size());
  for (const PrunePlan& plan : planPrune(named)) {
    counts.kept += static_cast<std::int64_t>(plan.unnamed == 0 ? plan.named : plan.live.size());
    if (plan.unnamed == 0) continue;
    counts.removed += plan.unnamed;
    counts.removedBytes += plan.unnamedBytes;
    if (plan.named != 0) ++counts.rewrittenPacks;
  }
}

StorePruneCounts SealedStore::prune(const std::unordered_set<std::string>& named, bool dryRun) {
  StorePruneCounts counts;
  if (!pruneLoose(named, dryRun, counts)) return counts;
  if (dryRun) {
    planPackCounts(named, counts);
    return counts;
  }
  prunePacks(named, counts);
  // No writer holds the store: what lies in tmp/ is left by killed runs.
  clearTemporary();
  (void)sys::flushGroup(root_);
  return counts;
}

bool SealedStore::writeRecord(const format::VersionRecord& record, std::string& error) {
  std::string stored, why;
  {
    CodecLease codec(*this);
    if (format::sealVersionRecord(*codec, record, stored, why) != format::FormatCode::kOk) {
      error = "cannot seal the record of version " + std::to_string(record.version) + ": " + why;
      return false;
    }
  }
  const std::string relative = format::versionRecordPath(record.taskId, record.version);
  const std::string folder = pathOf(std::string(format::kVersionsFolder));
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
    const unsigned int code = readWholeFile(pathOf(relative), stored);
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
  unsigned int code = sys::removeFile(path);
  if (code == 0) code = sys::flushGroup(root_);
  if (code != 0) {
    error = "cannot remove " + path + ": " + sys::errorText(code);
    return false;
  }
  return true;
}

}  // namespace zelkdb::cli
