/*
 * Loads the index of each readable pack into packs_, and reads objects back through it. A lookup
 * goes to the packs first and to the object's loose file second, in has as in readFrame. read is
 * readChecked plus a call of noteLost for a name found damaged or missing. mutex_ guards packs_
 * and the damage lists, and is let go before an object's file is opened, so that one thread's disk
 * access does not hold up the lookups of others.
 */
#include "CliContext.h"
#include "ObjectDigest.h"
#include "SealedStoreShared.h"
#include "format/StorePaths.h"

// Reading: the index of every pack, and objects read back checked.
namespace zelkdb::cli {

using storefiles::FileReader;

// Reads the index of every file named as a pack; a pack whose index does
// not open is left out and listed as damaged.
unsigned int SealedStore::loadPacks() {
  std::lock_guard<std::mutex> lock(mutex_);
  packs_.clear();
  damagedPacks_.clear();
  const std::string folder = pathOf(format::kPacksFolder);
  std::vector<sys::FolderEntry> fans;
  const unsigned int listed = sys::listFolder(folder, fans);
  // A store without a packs folder holds no packs: that gives an empty index, not a failure.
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

bool SealedStore::has(const std::string& name) const {
  ObjectKey key;
  if (!objectKeyOf(name, key)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A name on the damaged list counts as absent even when a pack or a loose file still has it,
    // so that a caller who asks first can store it again.
    if (!damaged_.empty() && damaged_.count(name) != 0) return false;
    if (packs_.find(key) != nullptr) return true;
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
    // Entry and path are copied while the lock is held: found points into the index, which
    // loadPacks clears under the same lock.
    std::lock_guard<std::mutex> lock(mutex_);
    const PackIndex::Entry* found = packs_.find(name);
    packed = found != nullptr;
    if (packed) {
      at = *found;
      path = packs_.packPath(at.pack);
    }
  }
  if (!packed) return readStoreFile(pathOf(format::objectPath(name)), frame);
  FileReader reader;
  if (unsigned int code = reader.open(path)) return code;
  const unsigned int code = reader.readAt(at.offset, static_cast<std::size_t>(at.length), frame);
  // A range past the end of the pack means damage, so it becomes the code that makes read note the
  // object as lost.
  return code == format::kByteIoOutOfRange ? static_cast<unsigned int>(kCodeChecksum) : code;
}

bool SealedStore::packedCopyHolds(const std::string& name) const {
  std::string frame, plain, why;
  bool packed = false;
  // A loose copy does not count here: put asks only about the packed one.
  if (readFrame(name, frame, packed) != 0 || !packed) return false;
  CodecLease codec(*this);
  return (*codec).decodeObject(name, frame, plain, why) == format::FormatCode::kOk;
}

unsigned int SealedStore::read(const std::string& name, std::string& data) const {
  if (!isObjectName(name)) return kCodeUnsafePath;
  const unsigned int code = readChecked(name, data);
  // Other codes, such as a refused open, do not prove that the object is gone, and leave it
  // unmarked.
  if (code == kCodeChecksum || isMissing(code)) noteLost(name);
  return code;
}

unsigned int SealedStore::readChecked(const std::string& name, std::string& data) const {
  std::string frame, why;
  bool packed = false;
  unsigned int code = readFrame(name, frame, packed);
  // A file longer than the largest frame cannot be an object: that is damage too.
  if (code == EFBIG) code = kCodeChecksum;
  CodecLease codec(*this);
  if (code == 0 && (*codec).decodeObject(name, frame, data, why) == format::FormatCode::kOk) {
    return 0;
  }
  if (code == 0) code = kCodeChecksum;
  // A packed object that fails may have a sound copy that repair wrote
  // loose beside its pack.
  if (!packed || readStoreFile(pathOf(format::objectPath(name)), frame) != 0) return code;
  // Up to here the packed copy's code was kept, so that without a loose file the caller learns
  // what was wrong with the pack.
  return (*codec).decodeObject(name, frame, data, why) == format::FormatCode::kOk
             ? 0u
             : static_cast<unsigned int>(kCodeChecksum);
}

}  // namespace zelkdb::cli
