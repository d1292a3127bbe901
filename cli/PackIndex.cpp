#include "PackIndex.h"

#include <algorithm>
#include <limits>

namespace zelkdb::cli {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool keyLess(const PackIndex::Entry& a, const PackIndex::Entry& b) { return a.key < b.key; }

bool placeLess(const PackIndex::Entry& a, const PackIndex::Entry& b) {
  return a.key != b.key ? a.key < b.key : a.pack < b.pack;
}

}  // namespace

bool objectKeyOf(const std::string& name, ObjectKey& key) {
  if (name.size() != key.size() * 2) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hexValue(name[2 * i]);
    const int low = hexValue(name[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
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
}

const PackIndex::Entry* PackIndex::find(const std::string& name) const {
  ObjectKey whole;
  if (!objectKeyOf(name, whole)) return nullptr;
  Entry probe;
  std::copy(whole.begin(), whole.begin() + kKeyBytes, probe.key.begin());
  for (const auto& run : runs_) {
    const auto it = std::lower_bound(run.begin(), run.end(), probe, keyLess);
    if (it != run.end() && it->key == probe.key) return &*it;
  }
  return nullptr;
}

std::size_t PackIndex::objectCount() const {
  std::size_t count = 0;
  for (const auto& run : runs_) count += run.size();
  return count;
}

}  // namespace zelkdb::cli
