#include "HardLinks.h"

namespace zelkdb::cli {

HardLinkGroups::Role HardLinkGroups::add(std::uint64_t device, std::uint64_t inode,
                                         std::uint64_t linkCount,
                                         const std::string& relativePath) {
  if (linkCount < 2) return Role{};
  const auto key = std::make_pair(device, inode);
  const auto found = groups_.find(key);
  if (found == groups_.end()) {
    groups_.emplace(key, Group{relativePath, linkCount - 1});
    return Role{};
  }
  Role role{true, found->second.firstPath};
  // The count is the one read with the first name. A name removed during
  // the scan keeps the group to the end; a name added may end it early,
  // and the names after that are stored as a file of their own again.
  if (--found->second.namesLeft == 0) groups_.erase(found);
  return role;
}

}  // namespace zelkdb::cli
