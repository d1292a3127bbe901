#include "VersionTree.h"

#include <algorithm>
#include <cstdio>

#include "CliContext.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "RowPaths.h"
#include "StoreCatalog.h"
#include "StoreRestore.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

// The rows the tool writes today: a file row per file (and chunk rows after
// a large file, which the tree does not need), a folder row per folder. A
// row's metadata text holds the permission bits and the modification time
// in ns; a file row without it (written by an older tool) still has its
// time in ms.
class RecordedVersionTree : public VersionTree {
 public:
  RecordedVersionTree(std::wstring uid, int version) : uid_(std::move(uid)), version_(version) {}

  bool forEachItem(const std::function<bool(const TreeItem&)>& visit) override {
    bool stopped = false;
    TreeItem item;
    const RowPaths paths(uid_, version_);
    const bool foldersRead = forEachFolder(uid_, version_, [&](const _tag_ZELK_FOLDER_INFO& row) {
      if (row.status != ZELK_TASK_STATE_SUCCESS) return true;
      if (!paths.pathOf(row, item.path)) return true;
      const ItemMeta meta = parseItemMeta(toUtf8(row.tName));
      item.kind = TreeKind::kFolder;
      item.size = 0;
      item.hasMode = meta.valid;
      item.mode = meta.mode;
      item.mtimeNs = meta.valid ? meta.mtimeNs : 0;
      item.digest.clear();
      item.target.clear();
      stopped = !visit(item);
      return !stopped;
    });
    if (!foldersRead) return false;
    if (stopped) return true;
    return forEachRow(uid_, version_, [&](const _tag_ZELK_FILE_INFO& row) {
      if (row.type != ZELK_ITEM_TYPE_FILE || row.status != ZELK_TASK_STATE_SUCCESS) return true;
      if (!paths.pathOf(row, item.path) || item.path.empty()) return true;
      const ItemMeta meta = parseItemMeta(toUtf8(row.tName));
      // Links, FIFOs, devices and later names are done rows of their kind.
      item.kind = typeOfKind(meta.kind);
      item.size = row.size;
      item.hasMode = meta.valid;
      item.mode = meta.mode;
      item.mtimeNs = meta.valid ? meta.mtimeNs : row.time * 1000000;
      item.digest = toUtf8(row.md5);
      item.target.clear();
      return visit(item);
    });
  }

 private:
  std::wstring uid_;
  int version_;
};

// The catalog of a version in DEST: every item the backup saw, with its
// metadata, link target and the objects of its content. Items whose content
// or link was not stored, and folders the backup could not list, are left
// out, as the rows of failed items are.
class CatalogVersionTree : public VersionTree {
 public:
  explicit CatalogVersionTree(std::unique_ptr<VersionCatalog> catalog)
      : catalog_(std::move(catalog)) {}

  bool forEachItem(const std::function<bool(const TreeItem&)>& visit) override {
    TreeItem item;
    item.kind = TreeKind::kFolder;
    if (!visit(item)) return true;  // the root, which the catalog does not list
    // The catalog is read as a stream to its end; once visit has had
    // enough, the rest is only read past.
    bool stopped = false;
    return catalog_->forEachItem([&](const format::CatalogItem& entry) {
      if (stopped || !shown(entry)) return;
      item.kind = entry.type;
      item.path = entry.path;
      item.size = entry.type == format::ItemType::kFile ? static_cast<std::int64_t>(entry.size) : 0;
      item.hasMode = true;
      item.mode = entry.mode & 07777;
      item.mtimeNs = entry.mtimeNs;
      item.digest = entry.type == format::ItemType::kFile
                        ? contentObjectOf(catalog_->store(), entry)
                        : std::string();
      item.target = entry.type == format::ItemType::kSymlink ? entry.linkTarget : std::string();
      stopped = !visit(item);
    });
  }

 private:
  static bool shown(const format::CatalogItem& entry) {
    if (entry.path.empty() || (entry.flags & format::kItemContentIncomplete) != 0) return false;
    return entry.type == format::ItemType::kFile || entry.code == 0;
  }

  std::unique_ptr<VersionCatalog> catalog_;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Floor division of a time in ns into whole seconds and the ns beyond.
void splitNs(std::int64_t ns, std::int64_t& seconds, std::int64_t& rest) {
  seconds = ns / 1000000000;
  rest = ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --seconds;
  }
}

}  // namespace

std::unique_ptr<VersionTree> VersionTrees::open(int version, bool* noCatalog) {
  const std::string location = absolutePath(recordedDestination(uid_, version, task_));
  std::unique_ptr<ObjectStore>& store = stores_[location];
  if (!store) {
    std::string error;
    store = openStoreForReading(location, error);
    if (!store) {
      std::fprintf(stderr, "zelkdb: cannot read version %d: %s\n", version, error.c_str());
      stores_.erase(location);
      return nullptr;
    }
  }
  if (store->formatVersion() < 2) return std::make_unique<RecordedVersionTree>(uid_, version);
  auto catalog = std::make_unique<VersionCatalog>();
  std::string error;
  if (!catalog->find(*store, storeTaskIdOf(task_), version, error)) {
    if (noCatalog != nullptr && catalog->noRecord()) {
      *noCatalog = true;
      return nullptr;
    }
    std::fprintf(stderr, "zelkdb: cannot read version %d: %s\n", version, error.c_str());
    return nullptr;
  }
  return std::make_unique<CatalogVersionTree>(std::move(catalog));
}

bool sortedItems(VersionTree& tree, const std::function<bool(const TreeItem&)>& keep,
                 std::vector<TreeItem>& items) {
  items.clear();
  const bool ok = tree.forEachItem([&](const TreeItem& item) {
    if (keep(item)) items.push_back(item);
    return true;
  });
  if (!ok) return false;
  std::sort(items.begin(), items.end(),
            [](const TreeItem& a, const TreeItem& b) { return treePathLess(a.path, b.path); });
  return true;
}

bool treePathLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

bool normalTreePath(const std::string& text, std::string& path) {
  std::string unified = text;
#ifdef _WIN32
  std::replace(unified.begin(), unified.end(), '\\', '/');
#endif
  path.clear();
  std::size_t start = 0;
  while (start <= unified.size()) {
    std::size_t end = unified.find('/', start);
    if (end == std::string::npos) end = unified.size();
    const std::string part = unified.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!path.empty()) path += '/';
      path += part;
    }
    start = end + 1;
  }
  return true;
}

bool isAtOrBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return true;
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string lastComponent(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

const char* kindName(TreeKind kind) { return format::itemTypeName(kind); }

std::string shownPath(const TreeItem& item) {
  if (item.kind == TreeKind::kFolder) return item.path + "/";
  if (!item.target.empty()) return item.path + " -> " + item.target;
  return item.path;
}

std::string modeText(const TreeItem& item) {
  if (!item.hasMode) return "-";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned int>(item.mode & 07777));
  return buf;
}

std::string utcTimeText(std::int64_t ns) {
  std::int64_t seconds = 0;
  std::int64_t rest = 0;
  splitNs(ns, seconds, rest);
  std::int64_t days = seconds / 86400;
  std::int64_t daySeconds = seconds % 86400;
  if (daySeconds < 0) {
    daySeconds += 86400;
    --days;
  }
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%09lldZ", year, month, day,
                static_cast<int>(daySeconds / 3600), static_cast<int>(daySeconds / 60 % 60),
                static_cast<int>(daySeconds % 60), static_cast<long long>(rest));
  return buf;
}

std::string localTimeText(std::int64_t ns) {
  std::int64_t seconds = 0;
  std::int64_t rest = 0;
  splitNs(ns, seconds, rest);
  return formatTimeMs(seconds * 1000);
}

Json::Value itemJson(const TreeItem& item) {
  Json::Value j(Json::objectValue);
  j["path"] = item.path;
  j["name"] = lastComponent(item.path);
  j["type"] = kindName(item.kind);
  j["size"] = Json::Value(static_cast<Json::Int64>(item.size));
  j["mode"] = modeText(item);
  j["mtime"] = utcTimeText(item.mtimeNs);
  j["mtimeNs"] = Json::Value(static_cast<Json::Int64>(item.mtimeNs));
  if (item.kind == TreeKind::kFile) j["digest"] = item.digest;
  if (!item.target.empty()) j["target"] = item.target;
  return j;
}

}  // namespace zelkdb::cli
