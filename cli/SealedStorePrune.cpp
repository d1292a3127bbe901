#include <cerrno>

#include "CliContext.h"
#include "SealedStoreShared.h"
#include "format/StorePaths.h"

// Prune: loose objects no version names removed, packs with such objects
// replaced by packs of those they keep.
namespace zelkdb::cli {

using storefiles::FileReader;

struct SealedStore::PrunePlan {
  std::string path;
  std::vector<format::PackEntry> live;  // named, and not kept in another pack
  std::int64_t named = 0;
  std::int64_t unnamed = 0;
  std::int64_t unnamedBytes = 0;
  bool unreadable = false;  // its index no longer reads: left as it is
};

// Per pack: what it holds that is named. The objects of packs that stay
// whole are the copies kept; another pack keeps only what none of those
// holds (an object in two packs, left by a prune that was cut short).
std::vector<SealedStore::PrunePlan> SealedStore::planPrune(
    const std::unordered_set<std::string>& named) const {
  std::vector<PrunePlan> plans;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plans.resize(packs_.packCount());
    for (std::size_t i = 0; i < plans.size(); ++i) {
      plans[i].path = packs_.packPath(static_cast<std::uint32_t>(i));
    }
  }
  // The index in memory keeps less than a name of each object: the packs'
  // own indexes give the whole names again (a pack that no longer reads is
  // left alone, and counted as failed).
  std::vector<std::vector<format::PackEntry>> packEntries(plans.size());
  {
    CodecLease codec(*this);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      FileReader reader;
      std::string why;
      if (reader.open(plans[i].path) != 0 ||
          format::readPackIndex(reader, *codec, packEntries[i], why) != format::FormatCode::kOk) {
        packEntries[i].clear();
        plans[i].unreadable = true;
      }
    }
  }
  std::unordered_set<std::string> kept;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    for (const auto& entry : packEntries[i]) {
      if (named.count(entry.name) != 0) {
        ++plans[i].named;
      } else {
        ++plans[i].unnamed;
        plans[i].unnamedBytes += static_cast<std::int64_t>(entry.length);
      }
    }
    if (plans[i].unnamed == 0) {
      for (const auto& entry : packEntries[i]) kept.insert(entry.name);
    }
  }
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].unnamed == 0) continue;
    for (const auto& entry : packEntries[i]) {
      if (named.count(entry.name) != 0 && kept.insert(entry.name).second) {
        plans[i].live.push_back(entry);
      }
    }
  }
  return plans;
}

// The kept frames go over as they are (a damaged one stays damaged, for
// verify to report).
unsigned int SealedStore::copyIntoNewPack(const PrunePlan& plan, SealedPack& out) {
  OpenPack pack(*this);
  pack.temp = nextTemp();
  FileReader old;
  unsigned int code = pack.file.create(pack.temp);
  if (code == 0) code = old.open(plan.path);
  pack.writer = std::make_unique<format::PackWriter>(pack.out, pack.codec);
  std::string frame;
  for (std::size_t i = 0; code == 0 && i < plan.live.size(); ++i) {
    const format::PackEntry& entry = plan.live[i];
    code = old.readAt(entry.offset, static_cast<std::size_t>(entry.length), frame);
    if (code == 0 && pack.writer->add(entry.name, frame, entry.plainSize) != format::FormatCode::kOk) {
      code = EIO;
    }
  }
  std::string packName;
  if (code == 0 && pack.writer->finish(packName) != format::FormatCode::kOk) code = EIO;
  if (code == 0) code = pack.file.closeForGroup();
  if (code != 0) {
    pack.abandon();
    return code;
  }
  out = SealedPack{pack.temp, packName, pack.writer->entries()};
  return 0;
}

void SealedStore::prunePacks(const std::unordered_set<std::string>& named,
                             StorePruneCounts& counts) {
  counts.failed += static_cast<int>(damagedParts().size());
  const std::vector<PrunePlan> plans = planPrune(named);
  std::vector<storefiles::NewPackFile> written;
  std::vector<storefiles::OldPackFile> replaced, unused;
  bool writeFailed = false;
  for (const PrunePlan& plan : plans) {
    if (plan.unreadable) ++counts.failed;
    counts.kept += static_cast<std::int64_t>(plan.unnamed == 0 ? plan.named : plan.live.size());
    if (plan.unnamed == 0) continue;
    const storefiles::OldPackFile old{plan.path, plan.unnamed, plan.unnamedBytes};
    if (plan.named == 0) {
      unused.push_back(old);
      continue;
    }
    SealedPack pack;
    if (!plan.live.empty() && copyIntoNewPack(plan, pack) != 0) {
      ++counts.failed;
      writeFailed = true;
      continue;
    }
    if (!plan.live.empty()) written.push_back({pack.temp, pathOf(format::packPath(pack.name))});
    replaced.push_back(old);
  }
  storefiles::PackSwapCounts swapped;
  storefiles::replacePacks(root_, written, replaced, unused, writeFailed, swapped);
  counts.removed += swapped.removed;
  counts.removedBytes += swapped.removedBytes;
  counts.rewrittenPacks += swapped.rewritten;
  counts.failed += swapped.failed;
  if (loadPacks() != 0) ++counts.failed;
}

void SealedStore::planPackCounts(const std::unordered_set<std::string>& named,
                                 StorePruneCounts& counts) const {
  counts.failed += static_cast<int>(damagedParts().size());
  for (const PrunePlan& plan : planPrune(named)) {
    if (plan.unreadable) ++counts.failed;
    counts.kept += static_cast<std::int64_t>(plan.unnamed == 0 ? plan.named : plan.live.size());
    if (plan.unnamed == 0) continue;
    counts.removed += plan.unnamed;
    counts.removedBytes += plan.unnamedBytes;
    if (plan.named != 0) ++counts.rewrittenPacks;
  }
}

StorePruneCounts SealedStore::prune(const std::unordered_set<std::string>& named, bool dryRun) {
  StorePruneCounts counts;
  if (!storefiles::pruneLooseObjects(root_, named, dryRun, counts)) return counts;
  if (dryRun) {
    planPackCounts(named, counts);
    return counts;
  }
  prunePacks(named, counts);
  // No writer holds the store: what lies in tmp/ is left by killed runs.
  clearTemporary();
  (void)sys::flushGroup(root_);
  return counts;
}

}  // namespace zelkdb::cli
