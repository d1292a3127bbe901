// Content-defined chunking: an insertion or an append stores only the chunks
// around it anew (the figures are printed), sizes stay within their bounds,
// and the cuts depend on the seed and the bytes only, never on how the bytes
// were fed.
#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "format/Chunker.h"

namespace zelkdb::cli::testing {
namespace {

using format::Chunker;
using format::ChunkerLimits;

// The tests run repeatable data through a Chunker and compare where it cuts. cutsOf feeds the
// bytes in blocks and calls finish, which closes the last chunk and readies the chunker for
// another stream. The cuts are end offsets added to the caller's vector; chunksOf turns them back
// into chunks, and newBytes matches those by digest to measure what an edit would store again.
constexpr std::size_t kMiB = 1024 * 1024;

// The tag is the first byte of a seed that is otherwise zero, so a tag gives the same bytes on
// every run, and different tags give unrelated streams.
std::string randomBytes(std::size_t size, unsigned char tag) {
  unsigned char seed[randombytes_SEEDBYTES] = {tag};
  std::string bytes(size, '\0');
  randombytes_buf_deterministic(bytes.data(), bytes.size(), seed);
  return bytes;
}

std::vector<unsigned char> seedOf(unsigned char tag) {
  return std::vector<unsigned char>(32, tag);
}

// The cuts of bytes fed in blocks of blockSize (0: random sizes up to 1 MiB).
std::vector<std::uint64_t> cutsOf(const std::string& bytes, const std::vector<unsigned char>& seed,
                                  std::size_t blockSize = 64 * 1024) {
  // The chunker gets a bare pointer with no length, so the vector must hold the full seed; seedOf
  // makes 32 bytes.
  Chunker chunker(seed.data());
  std::vector<std::uint64_t> cuts;
  // Seeded with a constant, so the random block sizes repeat from run to run.
  std::mt19937 rng(7);
  for (std::size_t at = 0; at < bytes.size();) {
    // The + 1 keeps a random size from being 0, and the minimum keeps the last block inside the
    // bytes.
    const std::size_t size = std::min(bytes.size() - at, blockSize ? blockSize : rng() % kMiB + 1);
    chunker.feed(bytes.data() + at, size, cuts);
    at += size;
  }
  // Without it the bytes after the last cut found by content would belong to no chunk.
  chunker.finish(cuts);
  return cuts;
}

// Needs rising cuts, the last at the end of the bytes, or the tail is dropped. For "abcde" and the
// cuts 3 and 5 it gives "abc" and "de".
std::vector<std::string> chunksOf(const std::string& bytes, const std::vector<std::uint64_t>& cuts) {
  std::vector<std::string> chunks;
  std::uint64_t start = 0;
  for (std::uint64_t end : cuts) {
    chunks.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return chunks;
}

std::string digestOf(const std::string& bytes) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The bytes of the chunks of after whose digests are not among before's.
std::uint64_t newBytes(const std::string& before, const std::string& after,
                       const std::vector<unsigned char>& seed) {
  std::set<std::string> known;
  for (const std::string& chunk : chunksOf(before, cutsOf(before, seed))) {
    known.insert(digestOf(chunk));
  }
  std::uint64_t fresh = 0;
  for (const std::string& chunk : chunksOf(after, cutsOf(after, seed))) {
    // known is not extended here, so a new chunk that occurs twice in after counts twice.
    if (!known.count(digestOf(chunk))) fresh += chunk.size();
  }
  return fresh;
}

TEST(Chunker, AnEditStoresOnlyTheChunksAroundIt) {
  const auto seed = seedOf(1);
  const std::string forty = randomBytes(40 * 1000 * 1000, 1);
  const std::string sixtyFour = randomBytes(64 * kMiB, 2);
  const struct {
    const char* what;
    // A reference, so the large inputs are not copied; they must outlive the table.
    const std::string& before;
    std::function<std::string(const std::string&)> edit;
  } kEdits[] = {
      {"one byte inserted at the start of 40 MB", forty,
       [](const std::string& b) { return "x" + b; }},
      {"one byte inserted in the middle of 40 MB", forty,
       [](const std::string& b) { return b.substr(0, b.size() / 2) + "x" + b.substr(b.size() / 2); }},
      {"one byte removed at the start of 40 MB", forty,
       [](const std::string& b) { return b.substr(1); }},
      {"1 MiB appended to 64 MiB", sixtyFour,
       [](const std::string& b) { return b + randomBytes(kMiB, 3); }},
  };
  for (const auto& e : kEdits) {
    const std::uint64_t fresh = newBytes(e.before, e.edit(e.before), seed);
    std::cout << "[ chunking ] " << e.what << ": " << fresh << " bytes stored anew ("
              << static_cast<double>(fresh) / kMiB << " MiB)\n";
    // Storing 40 MB whole would be about 38 MiB. In the append case the added 1 MiB counts too,
    // which leaves 2 MiB for old bytes that are cut anew.
    EXPECT_LE(fresh, 3 * kMiB) << e.what;
  }
}

TEST(Chunker, SizesStayWithinTheirBounds) {
  const auto seed = seedOf(2);
  // cutsOf passes no limits to the chunker, so the defaults are the bounds to check.
  const ChunkerLimits limits;
  const struct {
    const char* what;
    std::string bytes;
  } kStreams[] = {
      {"random", randomBytes(48 * kMiB, 4)},
      {"zeros", std::string(20 * kMiB, '\0')},
      {"text", [] {
         std::string text;
         for (int i = 0; text.size() < 20 * kMiB; ++i) text += "line " + std::to_string(i) + "\n";
         return text;
       }()},
  };
  for (const auto& s : kStreams) {
    const auto cuts = cutsOf(s.bytes, seed);
    // Stops here on an empty result, as back() below needs an element.
    ASSERT_FALSE(cuts.empty()) << s.what;
    EXPECT_EQ(cuts.back(), s.bytes.size()) << s.what;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      const std::uint64_t size = cuts[i] - start;
      // The last chunk may be shorter than the minimum, because the stream can end anywhere.
      if (i + 1 < cuts.size()) {
        EXPECT_GE(size, limits.minimum) << s.what << " chunk " << i;
      }
      EXPECT_LE(size, limits.maximum) << s.what << " chunk " << i;
      EXPECT_GT(size, 0u);
      start = cuts[i];
    }
    if (std::string(s.what) == "random") {
      const double mean = static_cast<double>(s.bytes.size()) / cuts.size();
      std::cout << "[ chunking ] mean chunk of random data: " << mean / kMiB << " MiB over "
                << cuts.size() << " chunks\n";
      // For 48 MiB, the two limits allow between 30 and 64 chunks.
      EXPECT_GT(mean, 0.75 * kMiB);
      EXPECT_LT(mean, 1.6 * kMiB);
    }
  }
  // Short streams: one chunk, or none.
  Chunker chunker(seed.data());
  std::vector<std::uint64_t> cuts;
  chunker.finish(cuts);
  EXPECT_TRUE(cuts.empty());
  chunker.feed("abc", 3, cuts);
  chunker.finish(cuts);
  // The finish on no bytes left nothing behind, so the cut is at 3, counted from the start of
  // "abc".
  EXPECT_EQ(cuts, std::vector<std::uint64_t>{3});
}

TEST(Chunker, CutsDependOnTheSeedAndTheBytesOnly) {
  const std::string bytes = randomBytes(24 * kMiB, 5);
  const auto seed = seedOf(3);
  const auto cuts = cutsOf(bytes, seed);
  EXPECT_EQ(cutsOf(bytes, seed, 0), cuts);           // random block sizes
  EXPECT_EQ(cutsOf(bytes, seed, 4093), cuts);        // odd block size
  EXPECT_NE(cutsOf(bytes, seedOf(4)), cuts);         // another store's seed
  // One byte at a time, over the first chunks.
  const std::string head = bytes.substr(0, 6 * kMiB);
  // Compared with a fresh run over head, not with the first of cuts, since finish puts a last cut
  // at 6 MiB that the longer stream need not have.
  EXPECT_EQ(cutsOf(head, seed, 1), cutsOf(head, seed));
  // A chunker is reusable after finish: the next stream starts at 0.
  Chunker chunker(seed.data());
  std::vector<std::uint64_t> first, second;
  chunker.feed(head.data(), head.size(), first);
  chunker.finish(first);
  chunker.feed(head.data(), head.size(), second);
  chunker.finish(second);
  // If finish kept the old position, the second cuts would all lie 6 MiB further on.
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace zelkdb::cli::testing
