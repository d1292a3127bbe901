#include "Chunker.h"

#include <sodium.h>

#include <algorithm>

namespace zelkdb::cli::format {
namespace {

// The normalization level: two bits more before the average, two fewer after.
constexpr int kNormalization = 2;

int log2Of(std::uint64_t value) {
  int bits = 0;
  while (value > 1) value >>= 1, ++bits;
  return bits;
}

// The top `bits` bits of a 64-bit word: in a gear hash the high bits depend
// on the most bytes (bit k on the last k + 1), so the test reads those.
std::uint64_t topBits(int bits) { return bits <= 0 ? 0 : ~std::uint64_t{0} << (64 - bits); }

bool limitsHold(const ChunkerLimits& limits) {
  return limits.minimum >= 64 && limits.minimum < limits.average &&
         limits.average <= limits.maximum && (limits.average & (limits.average - 1)) == 0;
}

}  // namespace

Chunker::Chunker(const unsigned char* seed, ChunkerLimits limits)
    : limits_(limitsHold(limits) ? limits : ChunkerLimits()) {
  unsigned char table[sizeof gear_];
  randombytes_buf_deterministic(table, sizeof table, seed);
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint64_t value = 0;
    for (int b = 7; b >= 0; --b) value = (value << 8) | table[8 * i + b];
    gear_[i] = value;
  }
  sodium_memzero(table, sizeof table);
  const int bits = log2Of(limits_.average);
  maskSmall_ = topBits(bits + kNormalization);
  maskLarge_ = topBits(bits - kNormalization);
}

Chunker::~Chunker() { sodium_memzero(gear_, sizeof gear_); }

void Chunker::feed(const void* data, std::size_t size, std::vector<std::uint64_t>& cuts) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t at = 0;
  while (at < size) {
    // The first bytes of a chunk are never a cut point: skip them unread.
    if (length_ < limits_.minimum) {
      const std::size_t skip = static_cast<std::size_t>(
          std::min<std::uint64_t>(limits_.minimum - length_, size - at));
      length_ += skip, offset_ += skip, at += skip;
      continue;
    }
    const std::uint64_t mask = length_ < limits_.average ? maskSmall_ : maskLarge_;
    std::uint64_t hash = hash_;
    std::uint64_t length = length_;
    const std::uint64_t limit = length_ < limits_.average ? limits_.average : limits_.maximum;
    const std::size_t end = at + static_cast<std::size_t>(std::min<std::uint64_t>(limit - length, size - at));
    bool cut = false;
    std::size_t i = at;
    while (i < end) {
      hash = (hash << 1) + gear_[bytes[i++]];
      if ((hash & mask) == 0) {
        cut = true;
        break;
      }
    }
    length += i - at;
    offset_ += i - at;
    at = i;
    if (cut || length == limits_.maximum) {
      cuts.push_back(offset_);
      length = 0;
      hash = 0;
    }
    length_ = length;
    hash_ = hash;
  }
}

void Chunker::finish(std::vector<std::uint64_t>& cuts) {
  if (length_ > 0) cuts.push_back(offset_);
  offset_ = 0;
  length_ = 0;
  hash_ = 0;
}

}  // namespace zelkdb::cli::format
