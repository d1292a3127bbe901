// The tree of a backup version as the browsing commands (ls, diff, find)
// read it: its folders and files by relative path, with type, size,
// permission bits, modification time and content digest. VersionTree is the
// one reader the commands use; recordedVersionTree reads what the tool
// records today (the version's file and folder rows, in pages), and a reader
// of another record of the version implements the same interface.
#ifndef ZELKDB_CLI_VERSIONTREE_H_
#define ZELKDB_CLI_VERSIONTREE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace zelkdb::cli {

enum class TreeKind { kFolder, kFile };

// One folder or file a version holds.
struct TreeItem {
  TreeKind kind = TreeKind::kFile;
  std::string path;          // relative, "/" between components; "" is the root
  std::int64_t size = 0;     // bytes of a file, 0 for a folder
  bool hasMode = false;      // false for rows that recorded no permission bits
  std::uint32_t mode = 0;    // permission bits (07777)
  std::int64_t mtimeNs = 0;  // modification time, ns since 1970
  std::string digest;        // MD5 hex of a file's bytes, "" for a folder
};

class VersionTree {
 public:
  virtual ~VersionTree() = default;
  // Calls visit for every folder (the root included) and file the version
  // holds, in no set order; stops early when visit answers false. Items that
  // failed or are not done yet are left out. False when the items could not
  // be read.
  [[nodiscard]] virtual bool forEachItem(const std::function<bool(const TreeItem&)>& visit) = 0;
};

// The reader of the version tables of task uid (the library's file and
// folder rows of version, read through its exports).
std::unique_ptr<VersionTree> recordedVersionTree(const std::wstring& uid, int version);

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

const char* kindName(TreeKind kind);
// "0644", or "-" when the item recorded no bits.
std::string modeText(const TreeItem& item);
// "2027-01-01T12:00:00.123456789Z": a time in UTC as JSON gives it.
std::string utcTimeText(std::int64_t ns);
// Local "YYYY-MM-DD HH:MM:SS" of a time, as tables give it.
std::string localTimeText(std::int64_t ns);
// The fields of an item in the JSON of ls and find: path, name, type,
// size, mode, mtime, mtimeNs, and digest for a file.
Json::Value itemJson(const TreeItem& item);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_VERSIONTREE_H_
