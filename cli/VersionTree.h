// The tree of a backup version as the browsing commands (ls, diff, find)
// read it: its items by relative path, with type, size, permission bits,
// modification time, content digest and link target. VersionTree is the one
// reader the commands use and VersionTrees picks it: for a version in a
// store of format 2 the reader of its catalog in DEST (the rows of such a
// version hold only what its run handled), for one of format 1 the reader
// of what the tool recorded (the version's file and folder rows, in pages).
#ifndef ZELKDB_CLI_VERSIONTREE_H_
#define ZELKDB_CLI_VERSIONTREE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include <ZELKDB/ZELKDBConsole.h>

#include "ObjectStore.h"
#include "format/CatalogFormat.h"

namespace zelkdb::cli {

using TreeKind = format::ItemType;

// One item a version holds.
struct TreeItem {
  TreeKind kind = TreeKind::kFile;
  std::string path;          // relative, "/" between components; "" is the root
  std::int64_t size = 0;     // bytes of a file, 0 for a folder
  bool hasMode = false;      // false for rows that recorded no permission bits
  std::uint32_t mode = 0;    // permission bits (07777)
  std::int64_t mtimeNs = 0;  // modification time, ns since 1970
  // A file's content digest: equal texts for equal content between
  // versions of one store (the recorded rows give the MD5 hex, a catalog
  // the store's name of the content: its object, or its chunk list's).
  std::string digest;
  std::string target;        // what a link names, "" for other items
};

class VersionTree {
 public:
  virtual ~VersionTree() = default;
  // Calls visit for every item the version holds (the root folder, path "",
  // included), in no set order; stops early when visit answers false. Items that
  // failed or are not done yet are left out. False when the items could not
  // be read.
  [[nodiscard]] virtual bool forEachItem(const std::function<bool(const TreeItem&)>& visit) = 0;
};

// The readers of the versions of one task: each store that a version was
// written to is opened once (with the passphrase of an encrypted one) and
// kept for the next version.
class VersionTrees {
 public:
  // task: the task's record (not owned, outlives this).
  VersionTrees(std::wstring uid, const _tag_ZELK_TASK_BASE_INFO& task)
      : uid_(std::move(uid)), task_(task) {}
  VersionTrees(const VersionTrees&) = delete;
  VersionTrees& operator=(const VersionTrees&) = delete;

  // The reader of a version. Null when the version's items cannot be
  // reached (its store cannot be opened, or holds no catalog of it), with
  // a message on stderr; but when noCatalog is given and the store holds no
  // catalog of the version (a run that did not finish writes none), it is
  // set and nothing is written.
  [[nodiscard]] std::unique_ptr<VersionTree> open(int version, bool* noCatalog = nullptr);

 private:
  std::wstring uid_;
  const _tag_ZELK_TASK_BASE_INFO& task_;
  std::map<std::string, std::unique_ptr<ObjectStore>> stores_;
};

// The items of tree for which keep answers true, sorted by treePathLess.
// False when the tree could not be read.
[[nodiscard]] bool sortedItems(VersionTree& tree, const std::function<bool(const TreeItem&)>& keep,
                               std::vector<TreeItem>& items);

// Order of relative paths in which a folder's entries follow it directly
// and entries of one folder are sorted by name (bytes, "/" below every
// other byte).
bool treePathLess(const std::string& a, const std::string& b);

// The relative path a user names ("docs/", "/docs", "./docs/a" and "" or
// "." for the root): components without empty or "." ones. False when a
// component is "..".
[[nodiscard]] bool normalTreePath(const std::string& text, std::string& path);

// Whether path is folder itself or lies below it ("" holds everything).
bool isAtOrBelow(const std::string& path, const std::string& folder);
// The last component of a path ("" for the root).
std::string lastComponent(const std::string& path);

// "file", "folder", "symlink", ... (the catalog's names of item types).
const char* kindName(TreeKind kind);
// The path as tables show it: a folder's with a trailing "/", a link's
// with " -> " and its target.
std::string shownPath(const TreeItem& item);
// "0644", or "-" when the item recorded no bits.
std::string modeText(const TreeItem& item);
// "2027-01-01T12:00:00.123456789Z": a time in UTC as JSON gives it.
std::string utcTimeText(std::int64_t ns);
// Local "YYYY-MM-DD HH:MM:SS" of a time, as tables give it.
std::string localTimeText(std::int64_t ns);
// The fields of an item in the JSON of ls and find: path, name, type,
// size, mode, mtime, mtimeNs, digest for a file and target for a link.
Json::Value itemJson(const TreeItem& item);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_VERSIONTREE_H_
