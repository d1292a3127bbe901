// How the tool lays a backup out in the version tables: the drive ids of the
// source and the destination, the chunk size of large files, and the stored
// node text of an item (its relative path, starting with "/", in the form of
// encodeForStore), by which an incremental run finds an item's previous
// version.
#ifndef ZELKDB_CLI_ITEMPATHS_H_
#define ZELKDB_CLI_ITEMPATHS_H_

#include <cstdint>
#include <string>

namespace zelkdb::cli {

constexpr int kSourceDriveId = 1;       // first drive a version registers
constexpr int kDestinationDriveId = 2;  // second drive: the destination
constexpr int kRootFolderId = 1;        // the source folder itself
constexpr int kRootParentId = 0;        // parent of the root: its name is the top name
constexpr std::int64_t kChunkSize = 4 * 1024 * 1024;  // files above it are chunked
constexpr std::size_t kMaxStoredText = 766;           // wide units of a stored text

// Stored node of a relative path ("" is the root): "/" + encoded path when
// that fits in kMaxStoredText wide units. A longer path gets its long node,
// which fits: "/", the longest start of the encoded path that leaves room
// (cut between characters and escapes, without a trailing "/"), the marker
// "//#", and the 64 lower-case hex digits of the BLAKE2b-256 digest of the
// path's bytes. A node of a path has no empty component, so the marker
// never occurs in one; the same path always gives the same node.
std::string nodeOfRelativePath(const std::string& relative);

// Whether node has the form of a long node (its path is then rebuilt from
// the names of the row and its folders, RowPaths.h).
bool isLongNode(const std::string& node);

// Relative path of a stored node. False when the node does not start with
// "/" or a component is empty, "." or ".." or holds a NUL byte, so that a
// damaged or foreign database cannot make the tool write outside its
// target folder; false for a long node too (its empty component).
[[nodiscard]] bool relativePathOfNode(const std::string& node, std::string& relative);

// Whether name is one component of a path: not empty, not "." or "..",
// without "/" or a NUL byte.
bool isPathComponent(const std::string& name);

// folder + "/" + relative ("" gives folder).
std::string underFolder(const std::string& folder, const std::string& relative);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_ITEMPATHS_H_
