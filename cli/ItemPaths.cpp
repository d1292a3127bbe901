/*
 * Converts between relative paths and stored node text, validating on the way back, and joins
 * paths below a folder.
 */
#include "ItemPaths.h"

#include "TextConv.h"

namespace zelkdb::cli {

std::string nodeOfRelativePath(const std::string& relative) {
  return "/" + encodeForStore(relative);
}

bool relativePathOfNode(const std::string& node, std::string& relative) {
  if (node.empty() || node[0] != '/') return false;
  const std::string decoded = decodeStored(node.substr(1));
  if (decoded.empty()) {
    relative.clear();
    return true;
  }
  std::size_t start = 0;
  // The <= lets a trailing slash yield a last, empty part, which is refused: for "a/" start
  // becomes 2, equal to the size, and the part is "".
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string part = decoded.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
      return false;
    }
    start = end + 1;
  }
  // Set only after every part has passed; on false, relative keeps its old value.
  relative = decoded;
  return true;
}

std::string underFolder(const std::string& folder, const std::string& relative) {
  if (relative.empty()) return folder;
  if (!folder.empty() && folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

}  // namespace zelkdb::cli
