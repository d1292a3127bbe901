// Where every packed object of a store lies, kept compact so that a store
// of millions of small objects costs 24 bytes per object: the first 12 bytes
// of its 32-byte name (not 64 hex digits), its pack as a number, its offset
// and the length of its frame, in sorted runs searched by binary search.
//
// An entry found by name is one whose name begins with the same 12 bytes
// (two of a million objects share them with a chance of about 1e-17):
// the object's frame, sealed under its whole name, tells when it holds
// another (the store reads it checked, and checks it before taking it as
// the object a put would write). What prune needs besides (whole names,
// plaintext sizes) it reads again from the packs.
//
// Packs are numbered in the order they are added. An object found in more
// than one pack (a prune cut short leaves such copies) is found in the pack
// added first. Runs are merged as they grow (the newest with the one before
// it once that is at most twice its size), so adding n objects costs
// O(n log n) in all and a search looks at O(log n) runs.
//
// Not thread-safe: the store guards it with its own mutex.
#ifndef ZELKDB_CLI_PACKINDEX_H_
#define ZELKDB_CLI_PACKINDEX_H_

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "format/PackFormat.h"

namespace zelkdb::cli {

// An object's name as the 32 bytes its 64 hex digits spell.
using ObjectKey = std::array<std::uint8_t, 32>;

// False when name is not 64 lower-case hex digits.
[[nodiscard]] bool objectKeyOf(const std::string& name, ObjectKey& key);
std::string objectNameOfKey(const ObjectKey& key);

class PackIndex {
 public:
  static constexpr std::size_t kKeyBytes = 12;

  struct Entry {
    std::array<std::uint8_t, kKeyBytes> key{};
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // of the frame
    std::uint32_t pack = 0;
  };

  // Adds a pack and its objects; answers false (and adds nothing) when an
  // entry cannot be held: a name that is not an object name, an offset or a
  // frame past 4 GiB (no pack this tool writes comes near).
  [[nodiscard]] bool addPack(const std::string& path,
                             const std::vector<format::PackEntry>& entries);
  void clear();

  // The first place of an object whose name begins as name does, or null.
  // The pointer is valid until the index next changes.
  const Entry* find(const std::string& name) const;
  const Entry* find(const ObjectKey& whole) const;
  bool contains(const std::string& name) const { return find(name) != nullptr; }

  std::size_t packCount() const { return paths_.size(); }
  const std::string& packPath(std::uint32_t pack) const { return paths_[pack]; }
  std::size_t objectCount() const;

 private:
  void mergeRuns();

  std::vector<std::string> paths_;
  // Each run sorted by (key, pack); an older run holds lower pack numbers.
  // Deques, so that a merge gives back the blocks of its inputs as it goes
  // (the index never needs twice its size) and a run grows without copies.
  using Run = std::deque<Entry>;
  std::vector<Run> runs_;
  std::vector<std::vector<Entry>> fences_;  // one per run (see find)
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_PACKINDEX_H_
