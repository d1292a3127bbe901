// The object that names the chunks of a large file, in order, with their
// sizes: a header line, then "<object> <size>" per chunk.
#ifndef ZELKDB_CLI_CHUNKLIST_H_
#define ZELKDB_CLI_CHUNKLIST_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zelkdb::cli {

// One chunk of a chunk list: its object and its size.
struct ChunkRef {
  std::string name;
  std::int64_t size = 0;
};

// The text of a chunk list object, and its reverse (false when the text is
// not a chunk list).
std::string chunkListText(const std::vector<ChunkRef>& chunks);
[[nodiscard]] bool parseChunkList(const std::string& text, std::vector<ChunkRef>& chunks);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_CHUNKLIST_H_
