/*
 * Reads owner, link and attribute data from the source for a batch of catalog items, then merges
 * it into them. The reading half may run on several threads, each writing only the slot of the
 * item it took; the merging half updates the shared hard-link groups, so it depends on catalog
 * order. Failures pass between the halves as codes and end up as flags and a message on the item.
 */
#include "CatalogFacts.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "ItemPaths.h"

namespace zelkdb::cli {
namespace {

void readSourceFacts(const std::string& source, bool privileged,
                     const format::CatalogItem& item, SourceFacts& out) {
  out = SourceFacts{};
  const std::string path = underFolder(source, item.path);
  // On failure the link and attribute codes stay 0, so a reader must test this code first.
  if ((out.code = sys::itemFactsOf(path, out.facts)) != 0) return;
  if (item.type == format::ItemType::kSymlink) {
    out.linkCode = sys::readLinkTarget(path, out.linkTarget);
  }
  // Names of one hard-linked file share its attributes, so a later name does not read them again.
  if (item.type != format::ItemType::kHardlink) {
    out.attributesCode = readKeptAttributes(path, privileged, out.attributes);
  }
}

}  // namespace

void addFacts(SourceFacts& read, HardLinkGroups& hardLinks, format::CatalogItem& item) {
  auto incomplete = [&item](const std::string& message) {
    item.flags |= format::kItemMetadataIncomplete;
    // The first message stays; later problems only add flags.
    if (item.message.empty()) item.message = message;
  };
  if (read.code != 0) {
    // For these two types the target is the content, so losing it costs more than metadata.
    if (item.type == format::ItemType::kSymlink || item.type == format::ItemType::kHardlink) {
      item.flags |= format::kItemContentIncomplete;
    }
    incomplete("gone from the source before its facts were read");
    return;
  }
  const sys::ItemFacts& facts = read.facts;
  item.uid = facts.uid;
  item.gid = facts.gid;
  item.user = facts.userName.substr(0, format::kMaxOwnerNameBytes);
  item.group = facts.groupName.substr(0, format::kMaxOwnerNameBytes);
  item.ctimeNs = facts.ctimeNs;
  if (item.type == format::ItemType::kCharDevice || item.type == format::ItemType::kBlockDevice) {
    item.rdev = facts.rdev;
  }
  if (item.type == format::ItemType::kSymlink) {
    item.linkTarget = std::move(read.linkTarget);
    if (read.linkCode != 0 || item.linkTarget.size() > format::kMaxPathBytes) {
      item.linkTarget.clear();
      item.flags |= format::kItemContentIncomplete;
      incomplete("its link target cannot be read");
    }
  }
  // Regular items that are not links are added too, so that a later name finds its first path.
  if (facts.kind == sys::ItemKind::kRegular) {
    const HardLinkGroups::Role role =
        hardLinks.add(facts.device, facts.inode, facts.linkCount, item.path);
    if (item.type == format::ItemType::kHardlink) {
      if (role.linksToEarlier) {
        item.hardlinkTarget = role.firstPath;
      } else {
        item.flags |= format::kItemContentIncomplete;
        incomplete("its other names changed during the backup");
      }
    }
  }
  if (read.attributesCode != 0) incomplete("its extended attributes cannot be read");
  std::size_t bytes = 0;
  for (auto& attribute : read.attributes) {
    bytes += attribute.name.size() + attribute.value.size();
    // The byte total already includes this attribute; those stored before the limit was hit
    // remain.
    if (item.xattrs.size() >= format::kMaxXattrs || bytes > format::kMaxXattrBytes ||
        attribute.name.size() > format::kMaxXattrNameBytes) {
      incomplete("more extended attributes than a catalog item holds");
      break;
    }
    item.xattrs.push_back(format::Xattr{std::move(attribute.name), std::move(attribute.value)});
  }
}

void FactsBatch::readAll() {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to one thread, so no slot of facts_ is written twice.
    for (std::size_t i; (i = next.fetch_add(1)) < items_.size();) {
      readSourceFacts(source_, privileged_, items_[i], facts_[i]);
    }
  };
  // With 8 threads, 2048 items give min(7, 32) = 7 helpers; fewer than 64 items give none.
  const std::size_t helpers =
      std::min<std::size_t>(static_cast<std::size_t>(threads_ - 1), items_.size() / 64);
  std::vector<std::thread> running;
  running.reserve(helpers);
  try {
    for (std::size_t i = 0; i < helpers; ++i) running.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to be had: those started and this one read the rest.
  }
  work();
  for (auto& t : running) t.join();
}

}  // namespace zelkdb::cli
