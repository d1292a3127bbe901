// What a restore of a version of a store of format 2 takes from the
// catalog beside file contents: which items a restore of chosen paths
// brings back, the items with no content of their own (symbolic links,
// later names of hard-linked files, FIFOs, devices; sockets are skipped
// with a note), and the facts of every item (owner and group when
// privileged, permission bits, extended attributes, times).
#ifndef ZELKDB_CLI_ITEMRESTORE_H_
#define ZELKDB_CLI_ITEMRESTORE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ObjectStore.h"
#include "SystemCalls.h"
#include "format/CatalogFormat.h"

namespace zelkdb::cli {

// A catalog path that stays below TARGET on every system: relative, no
// empty, "." or ".." part between "/" or "\\", no drive ("C:") in front (the
// catalog may be of a hostile store).
bool safeRelativePath(const std::string& path);

// The paths a restore brings back: every item when none is named, else the
// named files and folders and what lies below them.
class PathSelection {
 public:
  // Takes the PATH arguments ("./" in front and "/" at the end dropped);
  // false with a message for a path that would leave TARGET.
  [[nodiscard]] bool set(const std::vector<std::string>& paths, std::string& error);
  bool all() const { return paths_.empty(); }
  bool covers(const std::string& relative) const;
  // Notes that the version holds relative (for missing()).
  void noteHeld(const std::string& relative);
  // The named paths no noteHeld met.
  std::vector<std::string> missing() const;
  // The named paths as one text, to tell one restore's selection from another's.
  std::string text() const;

 private:
  std::vector<std::string> paths_;
  std::set<std::string> held_;
};

// Writes data at offset of out, leaving each aligned block of zeros in it
// unwritten: a hole, so that a sparse file comes back sparse.
[[nodiscard]] unsigned int writeSkippingZeros(sys::SparseFile& out, std::int64_t offset,
                                              const std::string& data);

// Writes a file item's content from its extents (extents of zeros stay
// holes) at path where nothing is there, else under a temporary name beside
// path, sets its bits and time and renames a temporary name into place.
[[nodiscard]] unsigned int restoreFileContent(const ObjectStore& store,
                                              const format::CatalogItem& item,
                                              const std::string& path);

// Restores the items of one catalog into target, as they are read in
// catalog order: add() each chosen item, keepForCopy() the file items that
// are not chosen but that a chosen later name names, then finish().
class CatalogItemRestore {
 public:
  // writeFiles: files (and folders) are made here; else they were restored
  // already and only their facts are set.
  CatalogItemRestore(const ObjectStore& store, std::string target, bool writeFiles);

  void add(const format::CatalogItem& item) { add(item, writeFiles_); }
  // writeContent: a file item's content is written here whatever
  // writeFiles says (one the restore table cannot carry).
  void add(const format::CatalogItem& item, bool writeContent);
  void keepForCopy(const format::CatalogItem& item);
  // Symbolic links and later names, then the folders' facts, deepest first.
  void finish();

  int files() const { return files_; }
  int folders() const { return folders_; }
  int others() const { return others_; }
  int failed() const { return failed_; }

 private:
  void fail(const std::string& relative, const std::string& what, unsigned int code);
  // Owner, bits, attributes and times of the item at path.
  void setFacts(const format::CatalogItem& item, const std::string& path);
  unsigned int makeParent(const std::string& relative);
  void makeNode(const format::CatalogItem& item, const std::string& path);
  void makeHardLink(const format::CatalogItem& item, const std::string& path);
  // The local id of the stored owner or group name, looked up once per
  // name: a tree's items share few owners.
  struct NameId {
    bool found = false;
    std::uint32_t id = 0;
  };
  std::uint32_t localUserId(const std::string& name, std::uint32_t stored);
  std::uint32_t localGroupId(const std::string& name, std::uint32_t stored);

  const ObjectStore& store_;
  std::string target_;
  bool writeFiles_;
  bool privileged_;
  std::vector<format::CatalogItem> folderItems_;
  std::vector<format::CatalogItem> links_;
  std::vector<format::CatalogItem> hardLinks_;
  std::set<std::string> restoredFiles_;
  std::map<std::string, format::CatalogItem> copies_;
  std::unordered_map<std::string, NameId> userIds_;
  std::unordered_map<std::string, NameId> groupIds_;
  int files_ = 0;
  int folders_ = 0;
  int others_ = 0;
  int failed_ = 0;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_ITEMRESTORE_H_
