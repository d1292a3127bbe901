/*
 * Carries out the file steps that keep a store consistent on disk: small files read and written
 * whole, temporary files renamed into place, the store lock, and the removal of objects and packs
 * that no version names. Functions that return an unsigned int give 0 for success or an error
 * code, while the prune functions add up their results in a counts structure and go on past single
 * failures. New data is written and flushed under a temporary name first, then renamed to its
 * final path, and old packs are removed after that.
 */
#include "StoreFiles.h"

#include <cerrno>

#include "format/StorePaths.h"

namespace zelkdb::cli::storefiles {

unsigned int readWholeFile(const std::string& path, std::string& data, std::uint64_t maxBytes) {
  sys::File file;
  if (unsigned int code = file.openRead(path)) return code;
  sys::FileStatus status;
  if (unsigned int code = file.status(status)) return code;
  // Checked before the resize, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(status.size) > maxBytes) return EFBIG;
  data.resize(static_cast<std::size_t>(status.size));
  std::size_t got = 0;
  if (unsigned int code = file.readFull(data.data(), data.size(), got)) return code;
  // A file that shrank after its size was taken yields the bytes really read, still with code 0; a
  // caller that needs an exact length must compare it.
  data.resize(got);
  return 0;
}

unsigned int writeWholeFile(const std::string& path, const std::string& data) {
  sys::File file;
  if (unsigned int code = file.create(path)) return code;
  if (unsigned int code = file.writeAll(data.data(), data.size())) return code;
  // Flushed before the close, so that a later rename does not give a final name to data that is
  // not yet on disk.
  if (unsigned int code = file.flush()) return code;
  return file.close();
}

unsigned int renameIntoFan(const std::string& temp, const std::string& path) {
  unsigned int code = sys::renameReplace(temp, path);
  // The folders are made after a rename has failed for want of them, which spares the usual case
  // the extra calls. For ".../objects/ab/cdef" the parent ".../objects" comes first, then
  // ".../objects/ab", and the second rename decides the result.
  if (ObjectStore::isMissing(code)) {
    const std::string fan = path.substr(0, path.rfind('/'));
    code = sys::makeFolder(fan.substr(0, fan.rfind('/')));
    if (code == 0) code = sys::makeFolder(fan);
    if (code == 0) code = sys::renameReplace(temp, path);
  }
  return code;
}

bool lockStore(sys::FileLock& lock, const std::string& lockPath, StoreUse use,
               const std::string& tempFolder) {
  if (use == StoreUse::kAlone) return lock.tryLock(lockPath, true);
  // Getting the exclusive lock shows that nobody else holds the store, so no live writer owns a
  // file in tempFolder. Whether or not that worked, the writer goes on to ask for the shared lock.
  if (use == StoreUse::kWrite && lock.tryLock(lockPath, true)) clearFolder(tempFolder);
  return lock.tryLock(lockPath, false);
}

void clearFolder(const std::string& folder) {
  std::vector<sys::FolderEntry> leftovers;
  if (sys::listFolder(folder, leftovers) != 0) return;
  for (const auto& entry : leftovers) (void)sys::removeFile(folder + "/" + entry.name);
}

bool pruneLooseObjects(const std::string& root, const std::unordered_set<std::string>& named,
                       bool dryRun, StorePruneCounts& counts) {
  const std::string objects = root + "/" + format::kObjectsFolder;
  std::vector<sys::FolderEntry> fans;
  if (unsigned int code = sys::listFolder(objects, fans)) {
    counts.error = "cannot read " + objects + ": " + sys::errorText(code);
    return false;
  }
  for (const auto& fan : fans) {
    if (fan.status.kind != sys::Kind::kFolder) continue;
    std::vector<sys::FolderEntry> files;
    // A fan folder that cannot be listed counts as one failure and the others are still pruned, so
    // a true result does not mean that nothing failed; counts.failed tells.
    if (sys::listFolder(objects + "/" + fan.name, files) != 0) {
      ++counts.failed;
      continue;
    }
    for (const auto& file : files) {
      const std::string relative =
          std::string(format::kObjectsFolder) + "/" + fan.name + "/" + file.name;
      std::string name;
      if (file.status.kind != sys::Kind::kRegular || !format::parseObjectPath(relative, name)) {
        continue;
      }
      // The test of dryRun comes before removeFile in the next condition, so a dry run counts the
      // same objects and bytes without deleting them.
      if (named.count(name) != 0) {
        ++counts.kept;
      } else if (dryRun || sys::removeFile(root + "/" + relative) == 0) {
        ++counts.removed;
        counts.removedBytes += file.status.size;
      } else {
        ++counts.failed;
      }
    }
  }
  return true;
}

namespace {

// The new packs made durable under their paths: 0, or the failure (their
// temporary files removed).
unsigned int publishPacks(const std::string& root, const std::vector<NewPackFile>& written) {
  // The first flush puts the contents on disk before they get their final names, the second one
  // the renames. After the first failure the remaining temporary files are removed without a
  // rename; packs already renamed stay in place.
  unsigned int code = written.empty() ? 0 : sys::flushGroup(root);
  for (const auto& pack : written) {
    if (code == 0) code = renameIntoFan(pack.temp, pack.path);
    if (code != 0) (void)sys::removeFile(pack.temp);
  }
  if (code == 0 && !written.empty()) code = sys::flushGroup(root);
  return code;
}

}  // namespace

void replacePacks(const std::string& root, const std::vector<NewPackFile>& written,
                  const std::vector<OldPackFile>& replaced,
                  const std::vector<OldPackFile>& unused, bool writeFailed,
                  PackSwapCounts& counts) {
  // The new packs are durable under their names before an old one goes.
  if (publishPacks(root, written) != 0) {
    // All new packs count as failed, even those renamed before the failure, and the replaced packs
    // below are kept because they may hold the last durable copy of a named object.
    counts.failed += static_cast<int>(written.size());
    writeFailed = true;
  }
  // After a failure, the kept copies are not all known to be durable: only
  // the packs that hold no named object go.
  const auto removePack = [&counts](const OldPackFile& pack) {
    // The objects of a pack enter the totals once its file is really gone; a pack that stays adds
    // to failed alone.
    if (sys::removeFile(pack.path) != 0) {
      ++counts.failed;
      return false;
    }
    counts.removed += pack.unnamed;
    counts.removedBytes += pack.unnamedBytes;
    return true;
  };
  for (const OldPackFile& pack : unused) (void)removePack(pack);
  if (!writeFailed) {
    for (const OldPackFile& pack : replaced) {
      if (removePack(pack)) ++counts.rewritten;
    }
  }
  (void)sys::flushGroup(root);
}

unsigned int FileWriter::write(const void* data, std::size_t size) {
  const unsigned int code = file_.writeAll(data, size);
  // Later failures do not overwrite the first code, which is nearest to the cause.
  if (code != 0 && failure_ == 0) failure_ = code;
  return code;
}

unsigned int FileWriter::failure() const {
  return failure_ != 0 ? failure_ : static_cast<unsigned int>(EIO);
}

unsigned int FileReader::open(const std::string& path) {
  sys::FileStatus status;
  unsigned int code = file_.openRead(path);
  if (code == 0) code = file_.status(status);
  size_ = static_cast<std::uint64_t>(status.size);
  return code;
}

unsigned int FileReader::readAt(std::uint64_t offset, std::size_t size, std::string& out) {
  // Written as a subtraction because offset + size could wrap around. With size_ 100 and offset
  // 90, a size of 20 exceeds the 10 bytes left and is refused.
  if (offset > size_ || size > size_ - offset) return format::kByteIoOutOfRange;
  out.resize(size);
  std::size_t got = 0;
  if (unsigned int code = file_.readAt(static_cast<std::int64_t>(offset), out.data(), size, got)) {
    return code;
  }
  return got == size ? 0u : format::kByteIoOutOfRange;
}

}  // namespace zelkdb::cli::storefiles
