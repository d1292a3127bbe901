// What the tool does with the facts of an item that is the same on every
// system: the stable names of item kinds (as the catalog and --json write
// them), which extended attributes a run keeps, reading and writing those
// attributes as a set, and which owner a restore gives an item.
#ifndef ZELKDB_CLI_ITEMFACTS_H_
#define ZELKDB_CLI_ITEMFACTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "SystemCalls.h"

namespace zelkdb::cli {

// "file", "folder", "symlink", "fifo", "socket", "chardev", "blockdev";
// "missing" for kMissing.
const char* itemKindName(sys::ItemKind kind);
// The kind of a name itemKindName gives; false for any other text.
bool itemKindOfName(const std::string& name, sys::ItemKind& kind);

// True when a run keeps the extended attribute name: the "user." namespace
// always, the others (security., trusted., system.) only when privileged,
// as only then can a restore set them again.
bool attributeKept(const std::string& name, bool privileged);

struct Attribute {
  std::string name;
  std::string value;  // bytes
};

// The kept attributes of path itself, sorted by name. A file system or
// system without extended attributes answers 0 with none; an attribute
// removed between the listing and its reading is left out.
[[nodiscard]] unsigned int readKeptAttributes(const std::string& path, bool privileged,
                                              std::vector<Attribute>& out);
// Sets each kept attribute of attributes on path itself; all are tried, and
// the first failure's code is answered (notSupportedCode() where the target
// has no extended attributes).
[[nodiscard]] unsigned int writeAttributes(const std::string& path, bool privileged,
                                           const std::vector<Attribute>& attributes);

struct OwnerIds {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// The owner a restore gives an item that was stored with these facts: the
// local id of the user (group) name where this system knows the name, else
// the stored number; numericOnly keeps the numbers always.
OwnerIds ownerToRestore(const sys::ItemFacts& stored, bool numericOnly);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_ITEMFACTS_H_
