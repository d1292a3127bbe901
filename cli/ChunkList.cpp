/*
 * Writes a list of chunks as text and parses it back, refusing text whose first line is not the
 * exact header.
 */
#include "ChunkList.h"

#include <sstream>

#include "ObjectDigest.h"

namespace zelkdb::cli {
namespace {

constexpr const char* kChunkListHeader = "zelkdb chunk list 1";

}  // namespace

std::string chunkListText(const std::vector<ChunkRef>& chunks) {
  std::string text = std::string(kChunkListHeader) + "\n";
  for (const auto& chunk : chunks) {
    text += chunk.name + " " + std::to_string(chunk.size) + "\n";
  }
  return text;
}

// After false, chunks may still hold the entries before the bad line; a header alone gives true
// and an empty list.
bool parseChunkList(const std::string& text, std::vector<ChunkRef>& chunks) {
  chunks.clear();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kChunkListHeader) return false;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    ChunkRef chunk;
    chunk.name = line.substr(0, space);
    const std::string size = line.substr(space + 1);
    // Eighteen digits stay below the 64-bit maximum of about 9.2e18, so stoll cannot overflow; the
    // digit test also refuses signs.
    if (!isObjectName(chunk.name) || size.empty() || size.size() > 18 ||
        size.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    chunk.size = std::stoll(size);
    chunks.push_back(std::move(chunk));
  }
  return true;
}

}  // namespace zelkdb::cli
