/*
 * A worker thread walks the source tree depth first and queues one listing per folder, and the
 * scan takes them from the front through next(). Both sides share held_, heldEntries_, walked_ and
 * stopped_ under mutex_ and wake each other through changed_. The queue helps only while the scan
 * asks for folders in the order they were queued. The first mismatch sets stopped_ for good, and
 * from then on next() lists on the caller's thread.
 */
#include "ScanAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "ItemPaths.h"

namespace zelkdb::cli {

ScanAhead::ScanAhead(std::string root, RuleOf ruleOf, Descends descends)
    : root_(std::move(root)), ruleOf_(std::move(ruleOf)), descends_(std::move(descends)) {
  try {
    thread_ = std::thread([this] {
      walk("");
      std::lock_guard<std::mutex> lock(mutex_);
      walked_ = true;
      changed_.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the scan lists every folder itself.
    stopped_ = true;
    walked_ = true;
  }
}

ScanAhead::~ScanAhead() {
  // The stop comes first: a worker waiting in put() on a full queue would otherwise not wake, and
  // the join would hang.
  stop();
  if (thread_.joinable()) thread_.join();
}

FolderListing ScanAhead::list(const std::string& relative) const {
  FolderListing listing;
  listing.relative = relative;
  const std::string path = underFolder(root_, relative);
  if ((listing.code = sys::listFolder(path, listing.entries)) != 0) {
    listing.entries.clear();
    return listing;
  }
  // Sorting comes before the rules are collected, since rules[i] belongs to entries[i].
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  listing.rules.reserve(listing.entries.size());
  for (const auto& entry : listing.entries) {
    const std::string childRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
    listing.rules.push_back(ruleOf_(path, childRelative, entry));
  }
  return listing;
}

void ScanAhead::walk(const std::string& relative) {
  FolderListing listing = list(relative);
  std::vector<std::string> subfolders;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const sys::FolderEntry& entry = listing.entries[i];
    if (listing.rules[i] != nullptr || entry.error != 0 || entry.status.kind != sys::Kind::kFolder) {
      continue;
    }
    std::string childRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
    if (descends_(childRelative)) subfolders.push_back(std::move(childRelative));
  }
  // Handed over before the descent, so a parent precedes its children. The subfolder names were
  // collected first because the listing is moved away here.
  if (!put(std::move(listing))) return;
  for (const std::string& child : subfolders) {
    walk(child);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
  }
}

bool ScanAhead::put(FolderListing&& listing) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] {
    // An empty queue takes a listing of any size, or a folder with more than kHeldEntries entries
    // would wait forever.
    return stopped_ || held_.empty() ||
           (held_.size() < kHeldListings && heldEntries_ < kHeldEntries);
  });
  if (stopped_) return false;
  heldEntries_ += listing.entries.size();
  held_.push_back(std::move(listing));
  changed_.notify_all();
  return true;
}

FolderListing ScanAhead::next(const std::string& relative) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stopped_ || walked_ || !held_.empty(); });
    if (!stopped_ && !held_.empty() && held_.front().relative == relative) {
      FolderListing listing = std::move(held_.front());
      held_.pop_front();
      // Counted from the moved-out listing, as its place in held_ is gone.
      heldEntries_ -= listing.entries.size();
      changed_.notify_all();
      return listing;
    }
  }
  // The thread went another way than the scan (the tree changed between
  // two looks at a folder) or ended: the rest is listed here.
  stop();
  return list(relative);
}

void ScanAhead::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  held_.clear();
  heldEntries_ = 0;
  changed_.notify_all();
}

}  // namespace zelkdb::cli
