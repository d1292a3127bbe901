/*
 * Writes catalog items into a target folder in two phases. As items are read, files, devices and
 * FIFOs are written at once, while folders' facts, symbolic links and later names of files are
 * only collected; finish() then works through the collected ones, since they depend on what else
 * was restored. Item paths are checked before use, and each parent folder is walked part by part
 * from the target down. Files written or found in place are remembered by path, which decides
 * whether a later name becomes a hard link or a copy. A failed item is reported and counted, and
 * the restore goes on with the next.
 */
#include "ItemRestore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "CliContext.h"
#include "ItemFacts.h"
#include "ItemPaths.h"
#include "ObjectDigest.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

// Everything before the last "/": "a/b/c" gives "a/b", and a name directly below the target gives
// "", for which makeParent has nothing to make.
std::string parentOf(const std::string& relative) {
  const std::size_t cut = relative.rfind('/');
  return cut == std::string::npos ? std::string() : relative.substr(0, cut);
}

// The unit of holes a restore leaves: the block size of common file systems.
constexpr std::size_t kHoleBlock = 4096;

bool allZero(const char* data, std::size_t size) {
  return std::all_of(data, data + size, [](char c) { return c == '\0'; });
}

bool isFileKind(format::ItemType type) { return type == format::ItemType::kFile; }

// The temporary name beside path that its content is written under: the
// name + ".zelkdb-part", or where that would pass the longest name a folder
// holds (255 bytes), a short name made of a digest of the name.
std::string partNameOf(const std::string& path) {
  constexpr std::size_t kMaxNameBytes = 255;
  const std::string suffix = ".zelkdb-part";
  const std::size_t cut = path.rfind('/');
  const std::size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
  // The suffix has 12 bytes, so a name of up to 243 bytes keeps its own name in front. A longer
  // one becomes the suffix, "-" and 32 hex digits, 45 bytes in all, in the same folder, so that
  // the later rename stays within it.
  if (path.size() - nameStart + suffix.size() <= kMaxNameBytes) return path + suffix;
  const std::string name = path.substr(nameStart);
  return path.substr(0, nameStart) + suffix + "-" +
         objectNameOf(name.data(), name.size()).substr(0, 32);
}

}  // namespace

bool safeRelativePath(const std::string& path) {
  // The drive test looks only at the second character, so a plain name such as "a:b" is refused
  // too, on every system.
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos ||
      (path.size() >= 2 && path[1] == ':')) {
    return false;
  }
  std::size_t start = 0;
  // Runs once more when start equals the size, so that a "/" at the end yields an empty part: "a/"
  // is split into "a" and "" and refused.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Works on a copy of each argument, as the loops below shorten it. "./" shrinks to "" and "/"
// stays as it is; safeRelativePath refuses both, so neither can turn into a selection of
// everything. On false the paths before the bad one are already stored, so the selection is not to
// be used.
bool PathSelection::set(const std::vector<std::string>& paths, std::string& error) {
  paths_.clear();
  for (std::string path : paths) {
    while (path.size() >= 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!safeRelativePath(path)) {
      error = "PATH " + path + " is not a path inside the version (relative, no . or ..)";
      return false;
    }
    paths_.push_back(path);
  }
  return true;
}

bool PathSelection::covers(const std::string& relative) const {
  if (paths_.empty()) return true;
  for (const auto& path : paths_) {
    // The character after the match must be "/" or the end: "a/b" covers "a/b" and "a/b/c" but not
    // "a/bc".
    if (relative.size() >= path.size() && relative.compare(0, path.size(), path) == 0 &&
        (relative.size() == path.size() || relative[path.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// Counts only an exact match, so a named folder is held when its own item is noted, not when
// something below it is.
void PathSelection::noteHeld(const std::string& relative) {
  for (const auto& path : paths_) {
    if (path == relative) held_.insert(path);
  }
}

std::vector<std::string> PathSelection::missing() const {
  std::vector<std::string> out;
  for (const auto& path : paths_) {
    if (held_.count(path) == 0) out.push_back(path);
  }
  return out;
}

// Ends each path with a newline and keeps the order of the arguments, so the same paths in another
// order give another text; "" when everything is selected.
std::string PathSelection::text() const {
  std::string out;
  for (const auto& path : paths_) out += path + '\n';
  return out;
}

// Collects neighbouring data blocks into one write and flushes the run when a block of zeros ends
// it. With offset 6144 and 10240 bytes the blocks are 2048, 4096 and 4096 long; if the middle one
// is zeros, 2048 bytes go to 6144 and 4096 bytes to 12288, and 8192 to 12287 stays a hole. The
// first failing write ends it with that code.
unsigned int writeSkippingZeros(sys::SparseFile& out, std::int64_t offset,
                                const std::string& data) {
  std::size_t start = 0;  // of the run of data blocks not yet written
  std::size_t at = 0;
  while (at < data.size()) {
    // Blocks are aligned to the file, so that a hole covers whole blocks.
    const std::size_t inBlock =
        static_cast<std::size_t>(offset + static_cast<std::int64_t>(at)) % kHoleBlock;
    const std::size_t size = std::min(kHoleBlock - inBlock, data.size() - at);
    if (allZero(data.data() + at, size)) {
      if (at > start) {
        if (unsigned int code = out.writeAt(offset + static_cast<std::int64_t>(start),
                                            data.data() + start, at - start)) {
          return code;
        }
      }
      // The next run can begin only after this block of zeros.
      start = at + size;
    }
    at += size;
  }
  if (at > start) {
    return out.writeAt(offset + static_cast<std::int64_t>(start), data.data() + start, at - start);
  }
  return 0;
}

// Returns 0 or the first error code; each step runs only while code is 0. A file already at path
// stays untouched until the rename, so a failed restore leaves it as it was.
unsigned int restoreFileContent(const ObjectStore& store, const format::CatalogItem& item,
                                const std::string& path) {
  // In place where nothing is at path; else under the temporary name,
  // renamed over what is there once whole.
  sys::SparseFile out;
  std::string written = path;
  unsigned int code = out.createNew(path);
  // Only EEXIST leads to the temporary name; any other error ends the restore of this file.
  if (code == EEXIST) {
    written = partNameOf(path);
    code = out.createNew(written);
    if (code == EEXIST) {
      (void)sys::removeFile(written);
      // The temporary name was taken too, as after an interrupted restore, so it is removed and
      // made afresh.
      code = out.create(written);
    }
  }
  if (code != 0) return code;
  std::string data;
  for (std::size_t i = 0; code == 0 && i < item.extents.size(); ++i) {
    const format::Extent& extent = item.extents[i];
    code = store.read(extent.object, data);
    // A sealed object stored under another object's name opens; only its
    // name tells it apart.
    if (code == 0 && (data.size() != extent.length ||
                      store.nameOf(data.data(), data.size()) != extent.object)) {
      code = kCodeChecksum;
    }
    if (code == 0) code = writeSkippingZeros(out, static_cast<std::int64_t>(extent.offset), data);
  }
  // The size is passed on because blocks of zeros at the end were never written, so the writes
  // alone may stop short of it.
  if (code == 0) code = out.finish(static_cast<std::int64_t>(item.size));
  if (code == 0) code = sys::setPermissions(written, item.mode & 07777);
  // After the last write, which would change the modification time again, and before the rename,
  // so that the file appears at path with its bits and time set.
  if (code == 0) code = sys::setModifiedTime(written, item.mtimeNs);
  if (code == 0 && written != path) code = sys::renameReplace(written, path);
  // Removes only what this call made: the temporary file, or path itself where nothing was there
  // before.
  if (code != 0) (void)sys::removeFile(written);
  return code;
}

CatalogItemRestore::CatalogItemRestore(const ObjectStore& store, std::string target,
                                       bool writeFiles)
    : store_(store),
      target_(std::move(target)),
      writeFiles_(writeFiles),
      privileged_(sys::runsPrivileged()) {}

// A code of 0 means there is no system error to add, and the message ends with what.
void CatalogItemRestore::fail(const std::string& relative, const std::string& what,
                              unsigned int code) {
  ++failed_;
  std::fprintf(stderr, "zelkdb: %s: %s%s\n", relative.c_str(), what.c_str(),
               code != 0 ? (": " + itemErrorText(code)).c_str() : "");
}

// The folders above relative, made one by one; a part that exists as
// anything but a folder (a link planted in TARGET, or one of the catalog)
// is refused, so that nothing is written through a link.
unsigned int CatalogItemRestore::makeParent(const std::string& relative) {
  const std::string parent = parentOf(relative);
  std::string path = target_;
  std::size_t start = 0;
  while (start < parent.size()) {
    std::size_t end = parent.find('/', start);
    if (end == std::string::npos) end = parent.size();
    path += "/" + parent.substr(start, end - start);
    start = end + 1;
    sys::FileStatus status;
    if (sys::statusOf(path, false, status) == 0) {
      if (status.kind != sys::Kind::kFolder) return kCodeUnsafePath;
      // Made read-only by an earlier restore: its bits are set again at the end.
      (void)sys::letOwnerWriteInto(path);
      continue;
    }
    // The first missing part is made here, and the parts below it follow in the next rounds.
    if (unsigned int code = sys::makeFolder(path)) return code;
  }
  return 0;
}

// A name known on this system wins over the stored number: an owner stored as 1000 whose name has
// the id 1005 here gets 1005. An empty or unknown name falls back to the stored number.
std::uint32_t CatalogItemRestore::localUserId(const std::string& name, std::uint32_t stored) {
  if (name.empty()) return stored;
  auto [it, added] = userIds_.try_emplace(name);
  // Asks the system only when the name is new to the map; a failed lookup is remembered as well,
  // so an unknown name is not asked for again.
  if (added) it->second.found = sys::userIdOf(name, it->second.id);
  return it->second.found ? it->second.id : stored;
}

std::uint32_t CatalogItemRestore::localGroupId(const std::string& name, std::uint32_t stored) {
  if (name.empty()) return stored;
  auto [it, added] = groupIds_.try_emplace(name);
  if (added) it->second.found = sys::groupIdOf(name, it->second.id);
  return it->second.found ? it->second.id : stored;
}

// Sets owner, bits, attributes and times in that order. A step that fails is reported and counted,
// and the later steps still run, so one item can add more than one failure.
void CatalogItemRestore::setFacts(const format::CatalogItem& item, const std::string& path) {
  const bool link = item.type == format::ItemType::kSymlink;
  // A fact the item has already (a file the restore table brought back has
  // its bits and times, and root's files their owner) is not set again: each
  // change is a write of the item's metadata.
  sys::ItemFacts now;
  const bool known = !link && sys::itemFactsOf(path, now) == 0;
  bool ownerSet = false;
  if (privileged_) {
    // As ownerToRestore: the local ids of the stored names, else the stored ids.
    const std::uint32_t uid = localUserId(item.user, item.uid);
    const std::uint32_t gid = localGroupId(item.group, item.gid);
    // When the present facts could not be read, or the item is a link, known is false and the
    // owner is set regardless.
    if (!known || now.uid != uid || now.gid != gid) {
      ownerSet = true;
      if (unsigned int code = sys::setOwner(path, uid, gid)) {
        fail(item.path, "cannot set its owner", code);
      }
    }
  }
  // After the owner: a change of owner clears set-user-id and set-group-id.
  if (!link && (!known || ownerSet || now.mode != (item.mode & 07777))) {
    if (unsigned int code = sys::setItemPermissions(path, item.mode & 07777)) {
      fail(item.path, "cannot set its permission bits", code);
    }
  }
  // After the owner, because on Linux a change of owner also drops file capabilities, which are
  // kept in an extended attribute.
  if (!item.xattrs.empty()) {
    std::vector<Attribute> attributes;
    for (const auto& x : item.xattrs) attributes.push_back(Attribute{x.name, x.value});
    const unsigned int code = writeAttributes(path, privileged_, attributes);
    // A target that cannot hold attributes gives a note and no failure; any other error counts.
    if (code != 0 && !sys::isNotSupported(code)) {
      fail(item.path, "cannot set its extended attributes", code);
    } else if (code != 0) {
      std::fprintf(stderr, "zelkdb: %s: TARGET keeps no extended attributes; left out\n",
                   item.path.c_str());
    }
  }
  // The stored modification time serves as access time as well, so both must match for the call to
  // be skipped.
  if (known && now.atimeNs == item.mtimeNs && now.mtimeNs == item.mtimeNs) return;
  const unsigned int code = sys::setItemTimes(path, item.mtimeNs, item.mtimeNs);
  if (code != 0 && !(link && sys::isNotSupported(code)))
    fail(item.path, "cannot set its times", code);
}

void CatalogItemRestore::makeNode(const format::CatalogItem& item, const std::string& path) {
  const bool device =
      item.type == format::ItemType::kCharDevice || item.type == format::ItemType::kBlockDevice;
  if (item.type == format::ItemType::kSocket) {
    std::fprintf(stderr, "zelkdb: %s: a socket; skipped (a program makes it when it runs)\n",
                 item.path.c_str());
    return;
  }
  // Skipped with a note and not counted as failed, so an unprivileged restore of a tree with
  // devices can still end without failures.
  if (device && !privileged_) {
    std::fprintf(stderr, "zelkdb: %s: a device node; skipped (only root makes one)\n",
                 item.path.c_str());
    return;
  }
  if (unsigned int code = makeParent(item.path)) return fail(item.path, "cannot be made", code);
  (void)sys::removeFile(path);
  const unsigned int code = device ? sys::makeDevice(path,
                                                     item.type == format::ItemType::kCharDevice
                                                         ? sys::ItemKind::kCharDevice
                                                         : sys::ItemKind::kBlockDevice,
                                                     item.mode & 07777, item.rdev)
                                   : sys::makeFifo(path, item.mode & 07777);
  if (code != 0) return fail(item.path, "cannot be made", code);
  ++others_;
  setFacts(item, path);
}

// Checks the path before anything is touched, then acts by type. Links and later names are only
// queued here, so finish() must follow for them to appear.
void CatalogItemRestore::add(const format::CatalogItem& item, bool writeContent) {
  const std::string path = underFolder(target_, item.path);
  if (!safeRelativePath(item.path)) return fail(item.path, "would leave TARGET", kCodeUnsafePath);
  const bool incomplete = (item.flags & format::kItemContentIncomplete) != 0;
  switch (item.type) {
    case format::ItemType::kFolder: {
      if (writeFiles_) {
        unsigned int code = makeParent(item.path);
        sys::FileStatus status;
        if (code == 0 && sys::statusOf(path, false, status) != 0) code = sys::makeFolder(path);
        // Looks again after making it: a link or file already at path is refused, not taken for
        // the folder.
        if (code == 0 && sys::statusOf(path, false, status) == 0 &&
            status.kind != sys::Kind::kFolder) {
          code = kCodeUnsafePath;
        }
        if (code != 0) return fail(item.path, "cannot be made", code);
        ++folders_;
      }
      // Facts wait for finish(): items made in the folder later would change its time, and
      // restored bits might forbid writing into it.
      folderItems_.push_back(item);
      return;
    }
    case format::ItemType::kFile: {
      if (writeContent) {
        if (incomplete) return fail(item.path, "not stored by the backup", 0);
        unsigned int code = makeParent(item.path);
        if (code == 0) code = restoreFileContent(store_, item, path);
        if (code != 0) return fail(item.path, "cannot be restored", code);
        ++files_;
        if ((item.flags & format::kItemChangedWhileRead) != 0) {
          std::fprintf(stderr, "zelkdb: %s: changed while read; restored as the backup read it\n",
                       item.path.c_str());
        }
      } else {
        sys::FileStatus status;
        // Content was to be restored elsewhere; if no regular file is there, the item gets no
        // facts and does not count as a target for hard links.
        if (sys::statusOf(path, false, status) != 0 || status.kind != sys::Kind::kRegular) return;
      }
      restoredFiles_.insert(item.path);
      setFacts(item, path);
      return;
    }
    case format::ItemType::kSymlink:
      if (incomplete) return fail(item.path, "its link target was not stored", 0);
      links_.push_back(item);
      return;
    case format::ItemType::kHardlink:
      // The target is checked like a path of its own, as it comes from the catalog too and is
      // joined to the target folder.
      if (incomplete || !safeRelativePath(item.hardlinkTarget)) {
        return fail(item.path, "its other name was not stored", 0);
      }
      hardLinks_.push_back(item);
      return;
    default:
      makeNode(item, path);
      return;
  }
}

// Keeps the catalog item, not its content; makeHardLink reads the content from the store if it
// needs a copy.
void CatalogItemRestore::keepForCopy(const format::CatalogItem& item) {
  if (isFileKind(item.type)) copies_[item.path] = item;
}

void CatalogItemRestore::makeHardLink(const format::CatalogItem& item, const std::string& path) {
  if (unsigned int code = makeParent(item.path)) return fail(item.path, "cannot be made", code);
  (void)sys::removeFile(path);
  // The first name was written or found by add(), so path becomes another name of the same file.
  // Its facts belong to that file and are already set.
  if (restoredFiles_.count(item.hardlinkTarget) != 0) {
    const unsigned int code = sys::makeHardLink(underFolder(target_, item.hardlinkTarget), path);
    if (code != 0) return fail(item.path, "cannot be linked to " + item.hardlinkTarget, code);
    ++others_;
    return;
  }
  // The first name is not restored (a restore of chosen paths): a copy.
  auto first = copies_.find(item.hardlinkTarget);
  if (first == copies_.end() || (first->second.flags & format::kItemContentIncomplete) != 0) {
    return fail(item.path, "its first name " + item.hardlinkTarget + " was not stored", 0);
  }
  // Extents, bits, owner and times come from the first name; only the path changes, so that
  // messages name the item being made.
  format::CatalogItem copy = first->second;
  copy.path = item.path;
  if (unsigned int code = restoreFileContent(store_, copy, path)) {
    return fail(item.path, "cannot be restored", code);
  }
  ++files_;
  restoredFiles_.insert(item.path);
  setFacts(copy, path);
}

void CatalogItemRestore::finish() {
  for (const auto& item : hardLinks_) makeHardLink(item, underFolder(target_, item.path));
  // Links last: nothing written after them can pass through one.
  for (const auto& item : links_) {
    const std::string path = underFolder(target_, item.path);
    if (unsigned int code = makeParent(item.path)) {
      fail(item.path, "cannot be made", code);
      continue;
    }
    sys::FileStatus status;
    // A folder is never replaced by a link; what it holds stays, and the link counts as failed.
    if (sys::statusOf(path, false, status) == 0 && status.kind == sys::Kind::kFolder) {
      fail(item.path, "a folder of TARGET is in its place", 0);
      continue;
    }
    (void)sys::removeFile(path);
    if (unsigned int code = sys::makeSymlink(item.linkTarget, path)) {
      fail(item.path, "cannot be made", code);
      continue;
    }
    ++others_;
    setFacts(item, path);
  }
  // Deepest first, so that setting a folder's time is not undone below it.
  auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
  // Depth is the number of "/": "a/b/c" (2) comes before "a/b" (1) and "a" (0). A folder whose
  // restored bits forbid entering it is thus set after the folders below it, which could otherwise
  // no longer be reached.
  std::stable_sort(
      folderItems_.begin(), folderItems_.end(),
      [&depth](const auto& a, const auto& b) { return depth(a.path) > depth(b.path); });
  for (const auto& item : folderItems_) {
    const std::string path = underFolder(target_, item.path);
    sys::FileStatus status;
    // A folder that was not made, or has been replaced by something else, is passed over without a
    // message, so its facts never land on another kind of item.
    if (sys::statusOf(path, false, status) != 0 || status.kind != sys::Kind::kFolder) continue;
    setFacts(item, path);
  }
}

}  // namespace zelkdb::cli
