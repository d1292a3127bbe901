// The facts of a catalog's items that the source holds beyond their rows
// (owner, change time, device, link target, extended attributes), read a
// batch at a time on several threads and put into the items in catalog
// order.
#ifndef ZELKDB_CLI_CATALOGFACTS_H_
#define ZELKDB_CLI_CATALOGFACTS_H_

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "HardLinks.h"
#include "ItemFacts.h"
#include "SystemCalls.h"
#include "format/CatalogFormat.h"

namespace zelkdb::cli {

// What the source holds of one item beyond its row: owner, names, change
// time, device, identity, extended attributes and link target, read
// without following links. Read apart from the catalog's order, so that
// the items of a batch are read on several threads at once.
struct SourceFacts {
  unsigned int code = 0;  // of reading the item's status
  sys::ItemFacts facts;
  unsigned int linkCode = 0;
  std::string linkTarget;
  unsigned int attributesCode = 0;
  std::vector<Attribute> attributes;
};

// Puts the facts read of an item into it; the link target of a later name
// of a hard-linked file comes from the groups of names met so far, so
// items are given in scan order. What could not be read is marked as
// incomplete metadata.
void addFacts(SourceFacts& read, HardLinkGroups& hardLinks, format::CatalogItem& item);

// Items gathered in catalog order, a batch at a time: the facts of a full
// batch are read on up to `threads` threads (each item's calls into the
// source wait on the file system), then each item is handed on in order
// with its facts.
class FactsBatch {
 public:
  using Hand = std::function<bool(format::CatalogItem&, SourceFacts&)>;

  FactsBatch(const std::string& source, int threads, Hand hand)
      : source_(source),
        threads_(std::max(threads, 1)),
        privileged_(sys::runsPrivileged()),
        hand_(std::move(hand)) {
    items_.reserve(kItems);
  }
  // False once hand answered false.
  bool add(format::CatalogItem&& item) {
    items_.push_back(std::move(item));
    return items_.size() < kItems || flush();
  }
  // Hands on what is gathered; false when hand answered false.
  bool flush() {
    facts_.resize(items_.size());
    readAll();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!hand_(items_[i], facts_[i])) return false;
    }
    items_.clear();
    return true;
  }

 private:
  static constexpr std::size_t kItems = 2048;

  void readAll();

  const std::string& source_;
  int threads_;
  bool privileged_;  // asked once: it keeps every namespace of attributes
  Hand hand_;
  std::vector<format::CatalogItem> items_;
  std::vector<SourceFacts> facts_;
};


}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_CATALOGFACTS_H_
