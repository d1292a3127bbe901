// What DEST keeps of each version beside its objects, so that a restore,
// a verify or a prune needs nothing but DEST: the version's catalog (every
// item with its metadata and the objects of its content) and its version
// record (CatalogFormat.h, VersionRecord.h). The backup writes both from
// the rows it recorded; restore and prune read them back.
#ifndef ZELKDB_CLI_STORECATALOG_H_
#define ZELKDB_CLI_STORECATALOG_H_

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "ObjectStore.h"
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

// Writes the catalog of version record.version of the task uid from its
// rows (folders, then files) and the facts of each item in
// record.sourcePath (owner, extended attributes, link targets), commits
// its objects, then writes the record naming them. False with a message.
[[nodiscard]] bool writeVersionToStore(ObjectStore& store, const std::wstring& uid,
                                       format::VersionRecord record, std::string& error);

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
