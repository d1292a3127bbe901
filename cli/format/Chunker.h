// Content-defined chunking (FastCDC): a gear hash rolls over the bytes and a
// chunk ends where its top bits are zero, so that an insertion or an append
// moves only the cut points near it. Normalized chunking: below the average
// size the test asks for more zero bits than above it, which keeps sizes
// close to the average; no chunk is shorter than the minimum (but the last)
// or longer than the maximum.
//
// The gear table is derived from the store's chunker seed, so that chunk
// boundaries, which an observer of DEST can see, do not tell content apart
// between stores. The chunker is fed blocks of any size and answers cut
// points as absolute offsets; the cuts do not depend on how the bytes were
// split into blocks, and a large file is never held whole.
#ifndef ZELKDB_CLI_FORMAT_CHUNKER_H_
#define ZELKDB_CLI_FORMAT_CHUNKER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelkdb::cli::format {

struct ChunkerLimits {
  std::uint64_t minimum = 256 * 1024;
  std::uint64_t average = 1024 * 1024;  // a power of two
  // At most 2 MiB: an append then stores anew at most the file's last chunk
  // (under 2 MiB) and what was appended.
  std::uint64_t maximum = 2 * 1024 * 1024;
};

class Chunker {
 public:
  // seed: 32 bytes (StoreKeys::chunkerSeed), read once. Limits that do not
  // hold 64 <= minimum < average <= maximum, average a power of two, are
  // replaced by the defaults.
  explicit Chunker(const unsigned char* seed, ChunkerLimits limits = {});
  // Zeroes the gear table (it is derived from a store's secret seed).
  ~Chunker();
  Chunker(const Chunker&) = delete;
  Chunker& operator=(const Chunker&) = delete;

  const ChunkerLimits& limits() const { return limits_; }
  // Feeds the next size bytes of the stream; appends to cuts the end offset
  // (from the start of the stream) of every chunk that ends in them.
  void feed(const void* data, std::size_t size, std::vector<std::uint64_t>& cuts);
  // Ends the stream: appends the end of the last chunk when bytes are left
  // after the last cut, and starts a new stream at offset 0.
  void finish(std::vector<std::uint64_t>& cuts);

 private:
  ChunkerLimits limits_;
  std::uint64_t gear_[256];
  std::uint64_t maskSmall_ = 0;  // more bits: before the average size
  std::uint64_t maskLarge_ = 0;  // fewer bits: from the average size on
  std::uint64_t offset_ = 0;     // bytes fed since the stream began
  std::uint64_t length_ = 0;     // bytes of the chunk being cut
  std::uint64_t hash_ = 0;
};

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_CHUNKER_H_
