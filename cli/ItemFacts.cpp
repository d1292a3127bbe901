/*
 * Turns item kinds into names and back through one table, and moves extended attributes between a
 * path and a list. One filter, attributeKept, decides on both reading and writing, so a list made
 * by a privileged run can be given to an unprivileged one, which sets only what it may. Reading
 * gives the complete set or none, while writing does as much as it can and reports its first
 * failure. Owners are chosen separately for user and group.
 */
#include "ItemFacts.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace zelkdb::cli {
namespace {

const struct {
  sys::ItemKind kind;
  const char* name;
} kKindNames[] = {
    {sys::ItemKind::kMissing, "missing"},   {sys::ItemKind::kRegular, "file"},
    {sys::ItemKind::kFolder, "folder"},     {sys::ItemKind::kSymlink, "symlink"},
    {sys::ItemKind::kFifo, "fifo"},         {sys::ItemKind::kSocket, "socket"},
    {sys::ItemKind::kCharDevice, "chardev"}, {sys::ItemKind::kBlockDevice, "blockdev"},
};

}  // namespace

// A kind without a row in the table also gives "missing", so a new kind needs its row to survive
// the way to a name and back.
const char* itemKindName(sys::ItemKind kind) {
  for (const auto& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "missing";
}

bool itemKindOfName(const std::string& name, sys::ItemKind& kind) {
  for (const auto& entry : kKindNames) {
    if (name == entry.name) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

bool attributeKept(const std::string& name, bool privileged) {
  constexpr std::string_view kUser = "user.";
  // The name has to be longer than the prefix: a bare "user." is kept only by a privileged run,
  // and an empty name by none.
  if (name.size() > kUser.size() && name.starts_with(kUser)) return true;
  return privileged && !name.empty();
}

unsigned int readKeptAttributes(const std::string& path, bool privileged,
                                std::vector<Attribute>& out) {
  out.clear();
  std::vector<std::string> names;
  const unsigned int listed = sys::listAttributes(path, names);
  if (sys::isNotSupported(listed)) return 0;
  if (listed != 0) return listed;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!attributeKept(name, privileged)) continue;
    Attribute attribute{name, {}};
    const unsigned int code = sys::getAttribute(path, name, attribute.value);
    // Removed since the listing.
    if (code == ENODATA) continue;
    if (code != 0) {
      // Drops what was read so far, so that a caller never takes part of the attributes for all of
      // them.
      out.clear();
      return code;
    }
    out.push_back(std::move(attribute));
  }
  return 0;
}

unsigned int writeAttributes(const std::string& path, bool privileged,
                             const std::vector<Attribute>& attributes) {
  unsigned int first = 0;
  for (const Attribute& attribute : attributes) {
    if (!attributeKept(attribute.name, privileged)) continue;
    const unsigned int code = sys::setAttribute(path, attribute.name, attribute.value);
    if (code != 0 && first == 0) first = code;
  }
  return first;
}

OwnerIds ownerToRestore(const sys::ItemFacts& stored, bool numericOnly) {
  OwnerIds ids{stored.uid, stored.gid};
  if (numericOnly) return ids;
  // Shared by both lookups, and read only after one that succeeded. A known user with an unknown
  // group gets the local uid and the stored gid.
  std::uint32_t local = 0;
  if (sys::userIdOf(stored.userName, local)) ids.uid = local;
  if (sys::groupIdOf(stored.groupName, local)) ids.gid = local;
  return ids;
}

}  // namespace zelkdb::cli
