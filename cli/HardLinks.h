// Hard links found during a scan: the first item of each group of names of
// one file is stored as it is, and each later name as a link to that first
// item (by its relative path), so that a restore of the tree makes links
// again instead of copies.
#ifndef ZELKDB_CLI_HARDLINKS_H_
#define ZELKDB_CLI_HARDLINKS_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace zelkdb::cli {

class HardLinkGroups {
 public:
  struct Role {
    bool linksToEarlier = false;  // a later name of a file already seen
    std::string firstPath;        // then: the relative path of the first name
  };

  // Called for each item that is not a folder, in scan order, with its
  // volume, identity and link count. An item with one name is never a
  // link and is not remembered. A group is forgotten once all of its names
  // were seen; names outside the scanned tree keep it until the end.
  Role add(std::uint64_t device, std::uint64_t inode, std::uint64_t linkCount,
           const std::string& relativePath);

  // Groups still waiting for names (for tests and memory checks).
  std::size_t openGroups() const { return groups_.size(); }

 private:
  struct Group {
    std::string firstPath;
    std::uint64_t namesLeft = 0;
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, Group> groups_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_HARDLINKS_H_
