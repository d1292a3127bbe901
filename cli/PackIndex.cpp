#include "PackIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "format/BinaryCodec.h"

namespace zelkdb::cli {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Keys compare as big-endian numbers: the same order as their bytes, in
// two loads where a byte-wise compare calls memcmp.
struct KeyWords {
  std::uint64_t high;
  std::uint32_t low;
};

KeyWords wordsOf(const std::array<std::uint8_t, PackIndex::kKeyBytes>& key) {
  static_assert(PackIndex::kKeyBytes == 12);
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  std::memcpy(&high, key.data(), sizeof high);
  std::memcpy(&low, key.data() + sizeof high, sizeof low);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap32(low);
  }
  return KeyWords{high, low};
}

bool keyLess(const PackIndex::Entry& a, const PackIndex::Entry& b) {
  const KeyWords x = wordsOf(a.key);
  const KeyWords y = wordsOf(b.key);
  return x.high != y.high ? x.high < y.high : x.low < y.low;
}

bool placeLess(const PackIndex::Entry& a, const PackIndex::Entry& b) {
  return a.key != b.key ? keyLess(a, b) : a.pack < b.pack;
}

// A run's fence holds every kFenceStep-th entry: a search of the small
// fence, which stays in the core's cache, narrows the search of the run to
// one step's entries.
constexpr std::size_t kFenceStep = 64;

}  // namespace

bool objectKeyOf(const std::string& name, ObjectKey& key) {
  static_assert(sizeof(ObjectKey) == format::kDigestBytes);
  return format::digestBytesOf(name, key.data());
}

std::string objectNameOfKey(const ObjectKey& key) {
  std::string name(key.size() * 2, '0');
  for (std::size_t i = 0; i < key.size(); ++i) {
    name[2 * i] = kHexDigits[key[i] >> 4];
    name[2 * i + 1] = kHexDigits[key[i] & 0x0f];
  }
  return name;
}

bool PackIndex::addPack(const std::string& path, const std::vector<format::PackEntry>& entries) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  if (paths_.size() >= kMax32) return false;
  const auto pack = static_cast<std::uint32_t>(paths_.size());
  std::vector<Entry> run;
  run.reserve(entries.size());
  for (const auto& entry : entries) {
    ObjectKey whole;
    if (!objectKeyOf(entry.name, whole) || entry.offset > kMax32 || entry.length > kMax32) {
      return false;
    }
    Entry e;
    std::copy(whole.begin(), whole.begin() + kKeyBytes, e.key.begin());
    e.offset = static_cast<std::uint32_t>(entry.offset);
    e.length = static_cast<std::uint32_t>(entry.length);
    e.pack = pack;
    run.push_back(e);
  }
  // Stable: a name twice in one pack is found at its first entry.
  std::stable_sort(run.begin(), run.end(), keyLess);
  paths_.push_back(path);
  if (!run.empty()) runs_.emplace_back(run.begin(), run.end());
  mergeRuns();
  // Only the last run is new or merged: the fences before it still hold.
  fences_.resize(runs_.size());
  if (!runs_.empty()) {
    const Run& last = runs_.back();
    std::vector<Entry>& fence = fences_.back();
    fence.clear();
    fence.reserve(last.size() / kFenceStep + 1);
    for (std::size_t i = 0; i < last.size(); i += kFenceStep) fence.push_back(last[i]);
  }
  return true;
}

void PackIndex::mergeRuns() {
  while (runs_.size() >= 2 && runs_[runs_.size() - 2].size() <= 2 * runs_.back().size()) {
    Run& older = runs_[runs_.size() - 2];
    Run& newer = runs_.back();
    Run merged;
    // From the older run first on equal places; each entry taken is popped,
    // which frees the inputs' blocks as the merged run grows.
    while (!older.empty() && !newer.empty()) {
      Run& from = placeLess(newer.front(), older.front()) ? newer : older;
      merged.push_back(from.front());
      from.pop_front();
    }
    for (Run* rest : {&older, &newer}) {
      while (!rest->empty()) {
        merged.push_back(rest->front());
        rest->pop_front();
      }
    }
    runs_.pop_back();
    runs_.back() = std::move(merged);
  }
}

void PackIndex::clear() {
  paths_.clear();
  runs_.clear();
  fences_.clear();
}

const PackIndex::Entry* PackIndex::find(const std::string& name) const {
  ObjectKey whole;
  return objectKeyOf(name, whole) ? find(whole) : nullptr;
}

const PackIndex::Entry* PackIndex::find(const ObjectKey& whole) const {
  Entry probe;
  std::copy(whole.begin(), whole.begin() + kKeyBytes, probe.key.begin());
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    const std::vector<Entry>& fence = fences_[r];
    // fence[j] is the first fence entry not below the probe: the run's
    // first such entry lies after fence[j - 1]'s place, at most at fence[j]'s.
    const auto j = static_cast<std::size_t>(
        std::lower_bound(fence.begin(), fence.end(), probe, keyLess) - fence.begin());
    const std::size_t from = j == 0 ? 0 : (j - 1) * kFenceStep + 1;
    const std::size_t to = j < fence.size() ? std::min(run.size(), j * kFenceStep + 1) : run.size();
    const auto end = run.begin() + static_cast<std::ptrdiff_t>(to);
    const auto it =
        std::lower_bound(run.begin() + static_cast<std::ptrdiff_t>(from), end, probe, keyLess);
    if (it != end && it->key == probe.key) return &*it;
  }
  return nullptr;
}

std::size_t PackIndex::objectCount() const {
  std::size_t count = 0;
  for (const auto& run : runs_) count += run.size();
  return count;
}

}  // namespace zelkdb::cli
