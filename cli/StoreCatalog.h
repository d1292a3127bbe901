// What DEST keeps of each version beside its objects, so that a restore,
// a verify or a prune needs nothing but DEST: the version's catalog (every
// item with its metadata and the objects of its content) and its version
// record (CatalogFormat.h, VersionRecord.h). The backup writes both from
// the rows it recorded and the items it carried unchanged from the
// catalog of the version it follows; restore and prune read them back.
#ifndef ZELKDB_CLI_STORECATALOG_H_
#define ZELKDB_CLI_STORECATALOG_H_

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "ObjectStore.h"
#include "VersionRows.h"
#include "format/CatalogFormat.h"
#include "format/VersionRecord.h"

namespace zelkdb::cli {

// The id in DEST of a task made before tasks had a random id of their
// own: a digest of its uid, 32 hex digits.
std::string storeTaskIdOf(const std::string& uidText);
// The id of a task in DEST: the random one its record keeps (in clouduid),
// else that of storeTaskIdOf.
std::string storeTaskIdOf(const _tag_ZELK_TASK_BASE_INFO& task);

// The catalog type of an item kind of a row's metadata text (ItemMeta.h);
// kFile for none.
format::ItemType typeOfKind(const std::string& kind);

// Whether the item at relative path a comes before the one at b in the
// order the scan meets them: in each folder its files (and other items) by
// name, then each subfolder by name with all that lies below it. Catalogs
// list folders first, then the other items in this order.
bool beforeInScanOrder(const std::string& a, const std::string& b);

// Which items of the catalog of the version a run compared with (its base)
// the run carried into its own version unchanged, without a row: by their
// place in the base catalog (every item counted, folders included).
struct CarriedItems {
  std::uint64_t baseVersion = 0;  // 0: none
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  std::vector<bool> items;
};
// Kept beside the task database ("<uid>.carried.<version>") from the end of
// the scan until the version is finished, so that a resumed run writes the
// same catalog. load answers false when there is none or it is damaged.
[[nodiscard]] bool saveCarried(const std::string& dbFolder, const std::string& uidText,
                               int version, const CarriedItems& carried);
[[nodiscard]] bool loadCarried(const std::string& dbFolder, const std::string& uidText,
                               int version, CarriedItems& carried);
void dropCarried(const std::string& dbFolder, const std::string& uidText, int version);

// Writes the catalog of version record.version of the task uid from its
// rows (folders, then files) and the facts of each item in
// record.sourcePath (owner, extended attributes, link targets), merged in
// scan order with the items carried unchanged from the catalog of base
// (null, or carried empty: none), which keep the facts that catalog holds;
// commits its objects, then writes the record naming them. The facts are
// read on up to `threads` threads. False with a message.
[[nodiscard]] bool writeVersionToStore(ObjectStore& store, const std::wstring& uid,
                                       format::VersionRecord record,
                                       const format::VersionRecord* base,
                                       const CarriedItems& carried, int threads,
                                       std::string& error);

// Reads the catalog objects a record names, one at a time.
class StoreCatalogSource final : public format::CatalogSource {
 public:
  StoreCatalogSource(const ObjectStore& store, const std::vector<std::string>& names)
      : store_(store), names_(names) {}
  [[nodiscard]] format::FormatCode readCatalogObject(std::string& plain, bool& end,
                                                     std::string& error) override;

 private:
  const ObjectStore& store_;
  const std::vector<std::string>& names_;
  std::size_t next_ = 0;
};

// Walks the file items of a catalog in scan order, one catalog object held
// at a time, answering for each path asked (in scan order) the item of that
// path. A catalog that cannot be read ends the walk: later paths get none.
class CatalogCursor {
 public:
  CatalogCursor(const ObjectStore& store, std::vector<std::string> names);
  CatalogCursor(const CatalogCursor&) = delete;
  CatalogCursor& operator=(const CatalogCursor&) = delete;
  // The file item at path and its place in the catalog, or null.
  const format::CatalogItem* seek(const std::string& path, std::uint64_t& index);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::vector<std::string> names_;
  StoreCatalogSource source_;
  format::CatalogReader reader_;
  format::CatalogItem item_;
  std::uint64_t next_ = 0;  // place of the next item read
  std::uint64_t index_ = 0;
  bool held_ = false;
  bool end_ = false;
  std::string error_;
};

// The base of an incremental run into a store of catalogs: its version's
// catalog, walked with the scan. An unchanged file is carried (no row).
class PreviousCatalog final : public PreviousItems {
 public:
  PreviousCatalog(const ObjectStore& store, const format::VersionRecord& base);
  const PreviousFile* unchanged(const std::string& relative, const std::string& node,
                                const sys::FileStatus& status, const std::string& meta) override;
  bool rowsForUnchanged() const override { return false; }
  const CarriedItems& carried() const { return carried_; }

 private:
  const ObjectStore& store_;
  CatalogCursor cursor_;
  PreviousFile file_;
  CarriedItems carried_;
};

// The name of the chunk list of a file item cut into chunks (more than
// kChunkSize bytes), as the backup stored it; empty for another item.
std::string chunkListNameOf(const ObjectStore& store, const format::CatalogItem& item);

// Every object that a version record of DEST names: the catalog objects,
// every extent of every item and the chunk lists of large files. False
// with a message when a record or a catalog cannot be read (nothing may
// then be removed).
[[nodiscard]] bool namedByRecords(const ObjectStore& store, std::unordered_set<std::string>& named,
                                  int& versions, std::string& error);

// The record of a task (its name or its id in DEST) and version: that
// number, else (version <= 0) the newest that finished (complete or
// partial). Null when DEST holds none; noRecordText says so.
const format::VersionRecord* findRecord(const std::vector<format::VersionRecord>& records,
                                        const std::string& task, int version);
std::string noRecordText(const std::string& from, const std::string& task, int version);

// Removes the record of a version from the store it was written to (a
// store of format 1, which has none, is left alone). stores keeps each store
// open for the next version of the same command. False with a message.
[[nodiscard]] bool forgetInStore(const std::string& destination, const std::string& taskId,
                                 int version,
                                 std::map<std::string, std::unique_ptr<ObjectStore>>& stores,
                                 std::string& error);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_STORECATALOG_H_
