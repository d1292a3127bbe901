/*
 * Turns the rows of one version into a catalog held as store objects, and reads such catalogs back
 * to decide which files need no second read. While a scan runs, PreviousCatalog asks its
 * CatalogCursor for each path and marks unchanged files by their index in the base catalog;
 * saveCarried and loadCarried keep those marks on disk. writeVersionToStore then writes the
 * folders, merges the file rows with the marked items and commits the objects before it writes the
 * record naming them. The merge and the cursor both read forward only, so they rely on the order
 * that beforeInScanOrder defines. The remaining functions read or remove version records.
 */
#include "StoreCatalog.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "CatalogFacts.h"
#include "ChunkList.h"
#include "CliContext.h"
#include "HardLinks.h"
#include "ItemFacts.h"
#include "ItemMeta.h"
#include "ItemPaths.h"
#include "RowPaths.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

// Puts each catalog object into the store as it is closed.
class StoreCatalogSink final : public format::CatalogSink {
 public:
  explicit StoreCatalogSink(ObjectStore& store) : store_(store) {}
  // The name is listed whether or not put had to write bytes, since a catalog may share an object
  // with an earlier one. The list keeps writing order, which is the order a reader needs.
  format::FormatCode writeCatalogObject(std::string_view plain) override {
    const std::string name = store_.nameOf(plain.data(), plain.size());
    bool written = false;
    // FormatCode cannot carry the store's own code, so code_ keeps it for the error text in
    // writeVersionToStore.
    if ((code_ = store_.put(name, plain.data(), plain.size(), written)) != 0) {
      return format::FormatCode::kWriteFailed;
    }
    names_.push_back(name);
    return format::FormatCode::kOk;
  }
  std::vector<std::string>& names() { return names_; }
  unsigned int code() const { return code_; }

 private:
  ObjectStore& store_;
  std::vector<std::string> names_;
  unsigned int code_ = 0;
};

// The extents of a done file: its one object, or the chunks of its list.
bool extentsOf(const ObjectStore& store, const std::string& object, std::int64_t size,
               std::vector<format::Extent>& extents) {
  // An empty file has no extents and still succeeds. For a chunked file the offsets are running
  // sums: chunks of 4, 4 and 2 bytes start at 0, 4 and 8, and the final sum 10 must equal size. A
  // false result can leave extents partly filled, so the caller clears them.
  extents.clear();
  if (size == 0) return true;
  if (size <= kChunkSize) {
    extents.push_back(format::Extent{0, static_cast<std::uint64_t>(size), object});
    return true;
  }
  std::string text;
  std::vector<ChunkRef> chunks;
  if (store.read(object, text) != 0 || !parseChunkList(text, chunks)) return false;
  std::uint64_t offset = 0;
  for (const ChunkRef& chunk : chunks) {
    if (chunk.size <= 0) continue;
    extents.push_back(format::Extent{offset, static_cast<std::uint64_t>(chunk.size), chunk.name});
    offset += static_cast<std::uint64_t>(chunk.size);
  }
  return offset == static_cast<std::uint64_t>(size);
}

// The catalog item of a file row; false for a row that is no item.
bool fileItemOf(const ObjectStore& store, const RowPaths& paths, const _tag_ZELK_FILE_INFO& row,
                format::CatalogItem& item) {
  if (row.type != ZELK_ITEM_TYPE_FILE || !paths.pathOf(row, item.path)) {
    return false;
  }
  // The name column of a row holds the item's metadata as text; the path comes from RowPaths
  // instead.
  const ItemMeta meta = parseItemMeta(toUtf8(row.tName));
  item.type = format::ItemType::kFile;
  // Items without content return here, so no object is looked up for them and a failed one is
  // flagged for its metadata, not its content.
  if (hasNoContent(meta)) {
    item.type = typeOfKind(meta.kind);
    item.mode = meta.mode;
    item.mtimeNs = meta.mtimeNs;
    item.code = static_cast<std::uint32_t>(row.code);
    if (row.status != ZELK_TASK_STATE_SUCCESS) {
      item.flags = format::kItemMetadataIncomplete;
      item.message = "not recorded";
    }
    return true;
  }
  item.size = static_cast<std::uint64_t>(std::max<std::int64_t>(row.size, 0));
  item.mode = meta.valid ? meta.mode : 0644;
  // Without valid metadata the row's time stands in, scaled from milliseconds to nanoseconds: 1500
  // becomes 1500000000.
  item.mtimeNs = meta.valid ? meta.mtimeNs : row.time * 1000000;
  item.ctimeNs = meta.valid ? meta.ctimeNs : 0;
  item.code = static_cast<std::uint32_t>(row.code);
  // The store is asked for extents only when the row succeeded. A file that failed still becomes
  // an item, flagged and without extents, so the catalog shows it and the next run does not take
  // it as unchanged.
  if (row.status != ZELK_TASK_STATE_SUCCESS ||
      !extentsOf(store, toUtf8(row.tNode), row.size, item.extents)) {
    item.flags = format::kItemContentIncomplete;
    item.extents.clear();
    item.message = row.status != ZELK_TASK_STATE_SUCCESS ? "not stored" : "chunk list unreadable";
  } else if (isChangedWhileRead(row)) {
    item.flags = format::kItemChangedWhileRead;
    item.message = "changed while read";
  }
  return true;
}

// Writes the folder items and adds them to count. The batch calls the lambda with the item and its
// facts; a failed write sets ok to false, and returning that stops the batch.
bool addFolders(const std::wstring& uid, int version, const RowPaths& paths,
                const std::string& source, int threads, format::CatalogWriter& writer,
                std::uint64_t& count, std::string& error) {
  HardLinkGroups none;
  bool ok = true;
  FactsBatch batch(source, threads, [&](format::CatalogItem& item, SourceFacts& facts) {
    addFacts(facts, none, item);
    ok = writer.add(item, error) == format::FormatCode::kOk;
    ++count;
    return ok;
  });
  const bool read = forEachFolder(uid, version, [&](const _tag_ZELK_FOLDER_INFO& folder) {
    format::CatalogItem item;
    // A folder without a usable path, or with an empty one, is skipped without ending the walk.
    if (!paths.pathOf(folder, item.path) || item.path.empty()) return true;
    const ItemMeta meta = parseItemMeta(toUtf8(folder.tName));
    item.type = format::ItemType::kFolder;
    item.mode = meta.valid ? meta.mode : 0755;
    item.mtimeNs = meta.valid ? meta.mtimeNs : 0;
    if (folder.status != ZELK_TASK_STATE_SUCCESS || folder.code != 0) {
      item.flags = format::kItemMetadataIncomplete;
      item.code = static_cast<std::uint32_t>(folder.code);
    }
    return batch.add(std::move(item));
  });
  // Items still waiting in the batch are written here. The result can be dropped because the
  // lambda leaves the outcome in ok.
  if (read && ok) (void)batch.flush();
  if (!read && ok) error = "cannot read the folders of version " + std::to_string(version);
  return read && ok;
}

}  // namespace

// An unknown kind falls through to a plain file.
format::ItemType typeOfKind(const std::string& kind) {
  if (kind == "symlink") return format::ItemType::kSymlink;
  if (kind == "hardlink") return format::ItemType::kHardlink;
  if (kind == "fifo") return format::ItemType::kFifo;
  if (kind == "socket") return format::ItemType::kSocket;
  if (kind == "chardev") return format::ItemType::kCharDevice;
  if (kind == "blockdev") return format::ItemType::kBlockDevice;
  return format::ItemType::kFile;
}

// The digest has no key, so the same uid gives the same id on every run: 16 bytes, written as 32
// hex digits.
std::string storeTaskIdOf(const std::string& uidText) {
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(uidText.data()),
                     uidText.size(), nullptr, 0);
  return format::toHex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

// An id already kept in clouduid wins if it has the form of a task id; otherwise one is derived
// from the uid.
std::string storeTaskIdOf(const _tag_ZELK_TASK_BASE_INFO& task) {
  const std::string kept = toUtf8(task.clouduid);
  return format::isTaskId(kept) ? kept : storeTaskIdOf(toUtf8(task.uid));
}

namespace {

// The items of a base catalog that a run carried, in the catalog's order.
class CarriedSource {
 public:
  CarriedSource(const ObjectStore& store, const format::VersionRecord* base,
                const CarriedItems& carried)
      : carried_(carried),
        source_(store, base != nullptr ? base->catalogObjects : none_),
        reader_(source_) {
    // With no base or nothing carried, next returns false at once and the store is not read.
    end_ = base == nullptr || carried.files == 0;
  }
  // The next carried item, or false at the end or on failure (error set).
  bool next(format::CatalogItem& item, std::string& error) {
    while (!end_) {
      bool more = false;
      if (reader_.next(item, more, error) != format::FormatCode::kOk) {
        end_ = true;
        error = "the catalog of the previous version cannot be read: " + error;
        return false;
      }
      // Counts every item of the catalog, folders included, as CatalogCursor does when it hands
      // out indexes; the two counts must stay in step. With marks 1, 0, 1 the items 0 and 2 are
      // returned, and index 3 lies past the marks and ends the walk.
      const std::uint64_t index = next_++;
      if (!more || index >= carried_.items.size()) break;
      if (carried_.items[index]) return true;
    }
    end_ = true;
    return false;
  }

 private:
  const CarriedItems& carried_;
  // Declared before source_, because members are built in declaration order and source_ is given
  // this list when there is no base.
  const std::vector<std::string> none_;
  StoreCatalogSource source_;
  format::CatalogReader reader_;
  std::uint64_t next_ = 0;
  bool end_ = false;
};

}  // namespace

// Builds and stores the catalog of one version, then its record. The record is taken by value
// because its folder count and object names are filled in here. A failure in the merge or the
// commit discards the pending objects and leaves no record.
bool writeVersionToStore(ObjectStore& store, const std::wstring& uid,
                         format::VersionRecord record, const format::VersionRecord* base,
                         const CarriedItems& carried, int threads, std::string& error) {
  const int version = static_cast<int>(record.version);
  StoreCatalogSink sink(store);
  format::CatalogWriter writer(sink);
  const RowPaths paths(uid, version);
  if (!addFolders(uid, version, paths, record.sourcePath, threads, writer, record.folders,
                  error)) {
    return false;
  }
  HardLinkGroups hardLinks;
  bool ok = true;
  // The rows and the carried items each come in scan order: merged so.
  CarriedSource carriedItems(store, base, carried);
  format::CatalogItem pending;
  bool held = carriedItems.next(pending, error);
  std::int64_t carriedCount = 0;
  // Writes the held carried items that come before path, or all that remain when path is null.
  // With a.txt and c.txt carried and a row b.txt, the row's call writes a.txt and the last call
  // writes c.txt. CarriedSource::next returns false both at the end and on failure, so error has
  // to be checked as well.
  auto addCarriedBefore = [&](const std::string* path) {
    while (ok && held && (path == nullptr || beforeInScanOrder(pending.path, *path))) {
      ok = writer.add(pending, error) == format::FormatCode::kOk;
      ++carriedCount;
      held = ok && carriedItems.next(pending, error);
    }
    return ok && error.empty();
  };
  // The merge happens here and not in the row loop, because the batch can hold items back and only
  // this call sees them in the order they are written.
  FactsBatch batch(record.sourcePath, threads, [&](format::CatalogItem& item, SourceFacts& facts) {
    if (!addCarriedBefore(&item.path)) return false;
    addFacts(facts, hardLinks, item);
    ok = writer.add(item, error) == format::FormatCode::kOk;
    return ok;
  });
  bool going = true;
  // If the first carried item could not be read, error is already set and the rows are not read at
  // all.
  const bool read = error.empty() && forEachRow(uid, version, [&](const _tag_ZELK_FILE_INFO& row) {
    format::CatalogItem item;
    if (!fileItemOf(store, paths, row, item)) return true;
    return going = batch.add(std::move(item));
  });
  if (read && going) (void)batch.flush();
  if (read && ok && !addCarriedBefore(nullptr)) ok = false;
  // Guards against a version that silently lacks files: with 3 items carried and only 2 found in
  // the base catalog, the run fails and reports 1 missing.
  if (read && ok && carriedCount != carried.files) {
    error = "the catalog of version " + std::to_string(carried.baseVersion) + " lacks " +
            std::to_string(carried.files - carriedCount) + " of the items carried from it";
    ok = false;
  }
  if (read && ok && !error.empty()) ok = false;
  // finish precedes commit, so that objects it still passes to the sink are committed with the
  // rest.
  if (read && ok) ok = writer.finish() == format::FormatCode::kOk;
  unsigned int code = read && ok ? store.commit() : sink.code();
  if (!read || !ok || code != 0) {
    store.discardPending();
    if (error.empty()) {
      error = !read ? "cannot read the rows of version " + std::to_string(version)
                    : "cannot store the catalog: " + sys::errorText(code);
    }
    return false;
  }
  record.catalogObjects = std::move(sink.names());
  // Written last, after commit has succeeded, so the record does not name catalog objects that are
  // still pending.
  return store.writeRecord(record, error);
}

// Compares component by component. b.txt comes before a/x.txt because it lies directly in the
// folder. a/x comes before a-b/x because the part a is less than a-b, while comparing whole
// strings would reverse them, as '-' sorts below '/'. Changing this order breaks both the merge
// and CatalogCursor::seek.
bool beforeInScanOrder(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t endA = a.find('/', at);
    const std::size_t endB = b.find('/', at);
    const bool lastA = endA == std::string::npos;
    const bool lastB = endB == std::string::npos;
    const std::string_view partA =
        std::string_view(a).substr(at, lastA ? std::string::npos : endA - at);
    const std::string_view partB =
        std::string_view(b).substr(at, lastB ? std::string::npos : endB - at);
    // The items of a folder come before what lies in its subfolders.
    if (lastA != lastB) return lastA;
    if (partA != partB) return partA < partB;
    // Both paths ended with equal parts, so they are the same path and neither comes first.
    if (lastA) return false;
    // The parts are equal and so have equal length, which makes this the right start in b too.
    at = endA + 1;
  }
}

namespace {

constexpr char kCarriedMagic[8] = {'z', 'c', 'a', 'r', 'r', 'y', '1', '\n'};

// The parts are joined without a separator, so dbFolder has to bring its own.
std::string carriedPath(const std::string& dbFolder, const std::string& uidText, int version) {
  return dbFolder + uidText + ".carried." + std::to_string(version);
}

// Writes eight bytes, lowest first, whatever the machine's byte order: 258 becomes 2, 1 and six
// zeros.
void putNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reverses putNumber and moves at only on success. at must not exceed the size of in, or the
// unsigned subtraction wraps.
bool takeNumber(const std::string& in, std::size_t& at, std::uint64_t& value) {
  if (in.size() - at < 8) return false;
  value = 0;
  for (int i = 0; i < 8; ++i) {
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  at += 8;
  return true;
}

}  // namespace

// The layout is the magic, four numbers (base version, files, bytes, item count) and one bit for
// each item, lowest bit first. Ten items take 2 bytes, and item 9 is bit 1 of the second.
// loadCarried must change together with this.
bool saveCarried(const std::string& dbFolder, const std::string& uidText, int version,
                 const CarriedItems& carried) {
  std::string out(kCarriedMagic, sizeof kCarriedMagic);
  putNumber(out, carried.baseVersion);
  putNumber(out, static_cast<std::uint64_t>(carried.files));
  putNumber(out, static_cast<std::uint64_t>(carried.bytes));
  putNumber(out, carried.items.size());
  std::string bits((carried.items.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < carried.items.size(); ++i) {
    if (carried.items[i]) bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
  }
  out += bits;
  const std::string path = carriedPath(dbFolder, uidText, version);
  // The data goes to a temporary name and is renamed once complete, so a failed write leaves an
  // earlier file of that name as it was. The inner block closes the stream before the rename.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(pathOf(temporary), std::ios::binary | std::ios::trunc);
    if (!file || !file.write(out.data(), static_cast<std::streamsize>(out.size())) ||
        !file.flush()) {
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(pathOf(temporary), pathOf(path), ec);
  return !ec;
}

bool loadCarried(const std::string& dbFolder, const std::string& uidText, int version,
                 CarriedItems& carried) {
  carried = CarriedItems{};
  std::ifstream file(pathOf(carriedPath(dbFolder, uidText, version)), std::ios::binary);
  if (!file) return false;
  const std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (in.size() < sizeof kCarriedMagic ||
      in.compare(0, sizeof kCarriedMagic, kCarriedMagic, sizeof kCarriedMagic) != 0) {
    return false;
  }
  std::size_t at = sizeof kCarriedMagic;
  std::uint64_t files = 0, bytes = 0, count = 0;
  // The bytes left after the numbers must be exactly those the count calls for, such as 2 for 10
  // items. A truncated file fails here, and carried is emptied again because baseVersion may
  // already be set.
  if (!takeNumber(in, at, carried.baseVersion) || !takeNumber(in, at, files) ||
      !takeNumber(in, at, bytes) || !takeNumber(in, at, count) ||
      in.size() - at != (count + 7) / 8) {
    carried = CarriedItems{};
    return false;
  }
  carried.files = static_cast<std::int64_t>(files);
  carried.bytes = static_cast<std::int64_t>(bytes);
  carried.items.resize(count);
  std::uint64_t set = 0;
  for (std::size_t i = 0; i < count; ++i) {
    carried.items[i] = (static_cast<unsigned char>(in[at + i / 8]) >> (i % 8) & 1) != 0;
    if (carried.items[i]) ++set;
  }
  // The marks must agree with the stored file count, since writeVersionToStore later compares that
  // count with the items it really carried.
  if (set != files) {
    carried = CarriedItems{};
    return false;
  }
  return true;
}

// A missing file is no error, and a failed removal is ignored.
void dropCarried(const std::string& dbFolder, const std::string& uidText, int version) {
  std::error_code ec;
  std::filesystem::remove(pathOf(carriedPath(dbFolder, uidText, version)), ec);
}

// source_ is built from the member names_, as the parameter has been moved from. This needs names_
// declared before source_, and source_ before reader_.
CatalogCursor::CatalogCursor(const ObjectStore& store, std::vector<std::string> names)
    : names_(std::move(names)), source_(store, names_), reader_(source_) {}

// Paths must be asked for in scan order, as the cursor never goes back. With files a, c and d,
// seeking b passes a, holds c and returns null; seeking c then returns the held item. The pointer
// refers to item_ and is good until the next call. After a read error every path gets null, so
// files are read again.
const format::CatalogItem* CatalogCursor::seek(const std::string& path, std::uint64_t& index) {
  while (!end_) {
    if (!held_) {
      bool more = false;
      if (reader_.next(item_, more, error_) != format::FormatCode::kOk) {
        if (error_.empty()) error_ = "the catalog cannot be read";
        end_ = true;
        break;
      }
      if (!more) {
        end_ = true;
        break;
      }
      held_ = true;
      index_ = next_++;
    }
    if (item_.type == format::ItemType::kFile && item_.path == path) {
      // A match uses the item up, so asking for the same path a second time finds nothing.
      held_ = false;
      index = index_;
      return &item_;
    }
    // Folders, other kinds and files the scan has passed are left behind.
    if (item_.type != format::ItemType::kFile || beforeInScanOrder(item_.path, path)) {
      held_ = false;
      continue;
    }
    return nullptr;  // path is new since
  }
  return nullptr;
}

PreviousCatalog::PreviousCatalog(const ObjectStore& store, const format::VersionRecord& base)
    : store_(store), cursor_(store, base.catalogObjects) {
  carried_.baseVersion = base.version;
}

// Returns null when the file has to be read, otherwise a pointer to file_, which the next match
// overwrites. A match also marks the item as carried, so call this once for each file, in scan
// order. Size, both times and mode must all be equal.
const PreviousFile* PreviousCatalog::unchanged(const std::string& relative,
                                               const std::string& /*node*/,
                                               const sys::FileStatus& status,
                                               const std::string& /*meta*/) {
  std::uint64_t index = 0;
  const format::CatalogItem* item = cursor_.seek(relative, index);
  // A file marked when it was stored, or whose objects the store lacks or
  // knows to be damaged, is read again.
  if (item == nullptr || item->flags != 0 || item->code != 0 ||
      item->size != static_cast<std::uint64_t>(status.size) || item->mtimeNs != status.mtimeNs ||
      item->ctimeNs != status.ctimeNs || item->mode != status.mode) {
    return nullptr;
  }
  std::uint64_t covered = 0;
  for (const auto& extent : item->extents) {
    if (!store_.has(extent.object)) return nullptr;
    covered += extent.length;
  }
  // Extents that do not add up to the full size cannot restore the file, so it is read again.
  if (covered != item->size) return nullptr;
  // The extents name only the chunks; the list object that joins them must be in the store as
  // well.
  const std::string list = chunkListNameOf(store_, *item);
  if (!list.empty() && !store_.has(list)) return nullptr;
  // Grows only as far as the last carried index: with 3 marks and index 5 it becomes 6 long, and 3
  // and 4 stay false. Items beyond the end count as not carried.
  if (carried_.items.size() <= index) carried_.items.resize(index + 1);
  carried_.items[index] = true;
  ++carried_.files;
  carried_.bytes += status.size;
  file_.size = status.size;
  file_.timeMs = 0;
  return &file_;
}

// end is true only when no name was left, and plain is then untouched. The position advances even
// if the read fails, so another call goes on to the next object.
format::FormatCode StoreCatalogSource::readCatalogObject(std::string& plain, bool& end,
                                                         std::string& error) {
  end = next_ >= names_.size();
  if (end) return format::FormatCode::kOk;
  const std::string& name = names_[next_++];
  if (unsigned int code = store_.read(name, plain)) {
    error = "the catalog object " + name + " cannot be read: " + itemErrorText(code);
    return format::FormatCode::kReadFailed;
  }
  return format::FormatCode::kOk;
}

// The catalog does not record the list's name, so the list text is rebuilt from the extents and
// its name computed again. This works only while chunkListText gives the very bytes that were
// stored. An empty result means the item has no chunk list.
std::string chunkListNameOf(const ObjectStore& store, const format::CatalogItem& item) {
  if (item.type != format::ItemType::kFile || item.size <= static_cast<std::uint64_t>(kChunkSize)) {
    return std::string();
  }
  std::vector<ChunkRef> chunks;
  for (const auto& extent : item.extents) {
    chunks.push_back(ChunkRef{extent.object, static_cast<std::int64_t>(extent.length)});
  }
  const std::string text = chunkListText(chunks);
  return store.nameOf(text.data(), text.size());
}

// Adds to named every object the records refer to: catalogs, extents, chunk lists and the empty
// object. Neither named nor versions is reset first. After a false result the set is incomplete
// and must not be taken as the full list of objects in use.
bool namedByRecords(const ObjectStore& store, std::unordered_set<std::string>& named,
                    int& versions, std::string& error) {
  std::vector<format::VersionRecord> records;
  if (!store.readRecords(records, error)) return false;
  for (const auto& record : records) {
    ++versions;
    named.insert(record.catalogObjects.begin(), record.catalogObjects.end());
    StoreCatalogSource source(store, record.catalogObjects);
    format::CatalogReader reader(source);
    format::CatalogItem item;
    for (bool more = true; more;) {
      if (reader.next(item, more, error) != format::FormatCode::kOk) {
        error = "the catalog of version " + std::to_string(record.version) + " of " +
                record.taskName + " cannot be read: " + error;
        return false;
      }
      if (!more) break;
      for (const auto& extent : item.extents) named.insert(extent.object);
      const std::string list = chunkListNameOf(store, item);
      if (!list.empty()) named.insert(list);
      // An empty file's rows name the empty object.
      if (item.type == format::ItemType::kFile && item.size == 0) named.insert(store.nameOf("", 0));
    }
  }
  return true;
}

bool forgetInStore(const std::string& destination, const std::string& taskId, int version,
                   std::map<std::string, std::unique_ptr<ObjectStore>>& stores,
                   std::string& error) {
  // A reference to the map's own slot, so a store opened here is reused for later versions at the
  // same destination. On failure the slot is emptied again and the next call retries.
  std::unique_ptr<ObjectStore>& store = stores[destination];
  if (!store) {
    store = makeStore(destination);
    if (store->open(false, "", error) != ObjectStore::OpenResult::kOk ||
        !store->lock(StoreUse::kRead)) {
      // An empty error means open succeeded and the lock was refused.
      if (error.empty()) error = "the store " + destination + " is being pruned";
      store.reset();
      return false;
    }
  }
  // A store below format version 2 has no record removed here, and that counts as success.
  if (store->formatVersion() < 2) return true;
  return store->removeRecord(taskId, static_cast<std::uint64_t>(version), error);
}

// task may be a name or an id. A version above 0 must match exactly, in any state; otherwise the
// highest finished version wins. With 3 complete, 5 partial and 6 in another state, version 0
// finds 5 and version 6 finds 6. The result points into records and lasts only while that vector
// is unchanged.
const format::VersionRecord* findRecord(const std::vector<format::VersionRecord>& records,
                                        const std::string& task, int version) {
  const format::VersionRecord* best = nullptr;
  for (const auto& record : records) {
    if (record.taskName != task && record.taskId != task) continue;
    const bool finished = record.state == format::VersionState::kComplete ||
                          record.state == format::VersionState::kPartial;
    if (version > 0 ? record.version == static_cast<std::uint64_t>(version)
                    : finished && (best == nullptr || record.version > best->version)) {
      best = &record;
    }
  }
  return best;
}

// Follows findRecord's rule: a version of 0 or less asked for the latest finished one.
std::string noRecordText(const std::string& from, const std::string& task, int version) {
  return "the store " + from + " holds no " +
         (version > 0 ? "version " + std::to_string(version) : std::string("finished version")) +
         " of task " + task;
}

}  // namespace zelkdb::cli
