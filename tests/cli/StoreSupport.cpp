// What the tests read of a store of format 2, with the format's own
// readers and the tests' passphrase: where each object lies, whether its
// frame opens, the name the store gives to bytes, the chunks of a chunk
// list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "ChunkList.h"
#include "CliContext.h"
#include "CliProcessSupport.h"
#include "ObjectDigest.h"
#include "ObjectStore.h"
#include "StoreCatalog.h"
#include "format/ByteIO.h"
#include "format/ObjectCodec.h"
#include "format/PackFormat.h"
#include "format/StoreKeys.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;
using format::FormatCode;

// The keys of the store, opened with kTestPassphrase (a test fails when
// they do not open).
struct OpenedStore {
  // Declared before the codec that is built from it, so it is also destroyed after it.
  format::StoreKeys keys;
  // Held by pointer because it can only be built once the constructor body has opened the keys.
  std::unique_ptr<format::ObjectCodec> codec;
  // Stays false when the key file does not open; sealedStoreObjects then answers an empty map.
  bool ok = false;

  explicit OpenedStore(const std::string& store) {
    std::string error;
    const std::string text = readFile(store + "/" + format::kKeyFileName);
    // A store without encryption opens here too, because openKeys takes any passphrase for it.
    ok = format::openKeys(text, kTestPassphrase, keys, error) == FormatCode::kOk;
    // A store whose making was cut short before its key has no objects.
    EXPECT_TRUE(ok || (text.empty() && regularFilesBelow(store + "/objects").empty() &&
                       regularFilesBelow(store + "/packs").empty()))
        << store << ": " << error;
    // The default compression settings are passed when the codec is made, whether or not the keys
    // opened.
    codec = std::make_unique<format::ObjectCodec>(keys, format::Compression{});
  }
};

// Takes the pack's full path for reading and its path below packs/ for checking the name. A pack
// that fails its checks adds no objects and is reported by its full path; a single bad frame is
// reported by its object's name.
void addPackObjects(const std::string& full, const std::string& path, OpenedStore& opened,
                    std::map<std::string, StoredObject>& objects,
                    std::vector<std::string>* damaged) {
  const std::string bytes = readFile(full);
  const std::string fileName = fs::path(path).filename().string();
  format::StringReaderAt reader(bytes);
  std::vector<format::PackEntry> entries;
  std::string error;
  // The index must open, the file must be named by the unkeyed digest of its whole content, and
  // the folder must repeat the first two digits of that name. Any changed byte, even inside one
  // frame, breaks the digest, so the whole pack is then left out.
  if (format::readPackIndex(reader, *opened.codec, entries, error) != FormatCode::kOk ||
      fileName != objectNameOf(bytes.data(), bytes.size()) + ".pack" ||
      path.substr(0, 2) != fileName.substr(0, 2)) {
    if (damaged != nullptr) damaged->push_back(full);
    return;
  }
  for (const auto& entry : entries) {
    std::string plain;
    // Frames are decoded only when the caller asks for damage; without a list the index alone is
    // enough. An object whose frame fails is still added below, so callers see where it lies.
    if (damaged != nullptr &&
        format::readPackedObject(reader, entry, *opened.codec, plain, error) != FormatCode::kOk) {
      damaged->push_back(entry.name);
    }
    // emplace keeps an entry that is already there. Loose objects are entered before packs, so a
    // loose copy wins over a packed one, and of two packed copies the first pack read wins.
    objects.emplace(entry.name,
                    StoredObject{full, static_cast<std::int64_t>(entry.offset),
                                 static_cast<std::int64_t>(entry.length),
                                 static_cast<std::int64_t>(entry.plainSize)});
  }
}

}  // namespace

std::map<std::string, StoredObject> sealedStoreObjects(const std::string& store,
                                                       std::vector<std::string>* damaged) {
  std::map<std::string, StoredObject> objects;
  OpenedStore opened(store);
  if (!opened.ok) return objects;
  for (const auto& path : regularFilesBelow(store + "/objects")) {
    // The path below objects/ is the name split by a slash: "ab/cc..." gives "abcc...".
    std::string name = path;
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    const std::string full = store + "/objects/" + path;
    const std::string frame = readFile(full);
    std::string plain, error;
    // Decoding is given the name from the path, and the plaintext is needed anyway for its size,
    // so loose frames are decoded even when no damage list is passed.
    const bool opens = opened.codec->decodeObject(name, frame, plain, error) == FormatCode::kOk;
    if (damaged != nullptr && !opens) damaged->push_back(name);
    // Offset -1 marks an object with a file of its own, whose size is that of the whole file. The
    // plain size comes from the decoded bytes here, but from the index for packed objects.
    objects[name] = StoredObject{full, -1, static_cast<std::int64_t>(frame.size()),
                                 static_cast<std::int64_t>(plain.size())};
  }
  for (const auto& path : storePacks(store)) {
    addPackObjects(store + "/packs/" + path, path, opened, objects, damaged);
  }
  return objects;
}

// Opens the key file on each call, since the name of the same bytes can differ from store to
// store.
std::string storeNameOf(const std::string& store, const std::string& bytes) {
  OpenedStore opened(store);
  return opened.keys.objectName(bytes.data(), bytes.size());
}

// Encodes the bytes under the given name with the store's keys and returns the frame; nothing is
// written to the store. The name is taken as given and not compared with the bytes.
std::string sealedFrameOf(const std::string& store, const std::string& name,
                          const std::string& bytes) {
  OpenedStore opened(store);
  std::string frame;
  EXPECT_EQ(opened.codec->encodeObject(name, bytes, frame), FormatCode::kOk) << name;
  return frame;
}

// The plaintext of a stored object; false when its frame does not open.
bool plainOf(OpenedStore& opened, const std::string& name, const StoredObject& object,
             std::string& plain) {
  const std::string file = readFile(object.path);
  // For a packed object only its slice of the pack is a frame; the bytes around it belong to other
  // objects or the index.
  const std::string frame = object.packed() ? file.substr(static_cast<std::size_t>(object.offset),
                                                          static_cast<std::size_t>(object.size))
                                            : file;
  std::string error;
  return opened.codec->decodeObject(name, frame, plain, error) == FormatCode::kOk;
}

// Catalogs are told by content, not by any record: an object counts when its plaintext starts with
// "zcat". Searching backwards from position 0 tests the start only and does not scan the rest.
std::set<std::string> catalogObjects(const std::string& store) {
  std::set<std::string> catalogs;
  OpenedStore opened(store);
  for (const auto& [name, object] : sealedStoreObjects(store)) {
    std::string plain;
    if (plainOf(opened, name, object, plain) && plain.rfind("zcat", 0) == 0) catalogs.insert(name);
  }
  return catalogs;
}

// Follows the named objects to the chunks they list. Names not in the store, frames that do not
// open and plaintexts that are not chunk lists are skipped, so callers may pass mixed names. A
// chunk shared by several lists appears once.
std::set<std::string> listedChunks(const std::string& store, const std::set<std::string>& names) {
  std::set<std::string> chunks;
  const auto objects = sealedStoreObjects(store);
  OpenedStore opened(store);
  for (const auto& name : names) {
    const auto it = objects.find(name);
    if (it == objects.end()) continue;
    std::string plain;
    std::vector<ChunkRef> refs;
    // The plaintext is parsed only after its frame has opened.
    if (!plainOf(opened, name, it->second, plain) || !parseChunkList(plain, refs)) continue;
    for (const auto& ref : refs) chunks.insert(ref.name);
  }
  return chunks;
}

// Reads through makeStore and the catalog reader instead of the helpers above, so it also checks
// the order and uniqueness of the items on the way.
std::map<std::string, format::CatalogItem> catalogItems(const std::string& store,
                                                        const std::string& task, int version) {
  std::map<std::string, format::CatalogItem> items;
  std::unique_ptr<ObjectStore> opened = makeStore(store);
  std::string error;
  std::vector<format::VersionRecord> records;
  // The records are read only when the open succeeded, and either failure shows the same error
  // text.
  EXPECT_TRUE(opened->open(false, "", error) == ObjectStore::OpenResult::kOk &&
              opened->readRecords(records, error))
      << error;
  const format::VersionRecord* record = findRecord(records, task, version);
  EXPECT_NE(record, nullptr) << noRecordText(store, task, version);
  // The expectation above reports a missing record but does not leave the function, so the pointer
  // must be checked before use.
  if (record == nullptr) return items;
  StoreCatalogSource source(*opened, record->catalogObjects);
  format::CatalogReader reader(source);
  format::CatalogItem item;
  std::string last;
  for (bool more = true; more;) {
    EXPECT_EQ(reader.next(item, more, error), FormatCode::kOk) << error;
    // At the end of the catalog the item holds nothing new, so it is not used. Leaving on an error
    // as well keeps a failing reader from looping forever.
    if (!more || !error.empty()) break;
    // Folders first, then the other items in the order of the scan.
    if (item.type != format::ItemType::kFolder) {
      // An empty last means that no such item came before; folders do not take part in the
      // comparison.
      EXPECT_TRUE(last.empty() || beforeInScanOrder(last, item.path)) << last << " " << item.path;
      last = item.path;
    }
    // A second item with the same path is not inserted, and the failed insertion fails the test.
    EXPECT_TRUE(items.emplace(item.path, item).second) << "twice in the catalog: " << item.path;
  }
  return items;
}

// Collects what the files of a version need: the objects of their extents, the chunk list where a
// file has one, and the object of empty content for a file of size 0. Catalog objects are not
// included.
std::set<std::string> versionObjects(const std::string& store, const std::string& task,
                                     int version) {
  std::set<std::string> objects;
  std::unique_ptr<ObjectStore> opened = makeStore(store);
  std::string error;
  EXPECT_EQ(opened->open(false, "", error), ObjectStore::OpenResult::kOk) << error;
  for (const auto& [path, item] : catalogItems(store, task, version)) {
    if (item.type != format::ItemType::kFile) continue;
    for (const auto& extent : item.extents) objects.insert(extent.object);
    const std::string list = chunkListNameOf(*opened, item);
    // An empty name means that the file has no chunk list.
    if (!list.empty()) objects.insert(list);
    if (item.size == 0) objects.insert(storeNameOf(store, ""));
  }
  return objects;
}

format::FormatCode TestCatalogSink::writeCatalogObject(std::string_view plain) {
  // The name is recorded before the put, so names follows the order of writing and also holds the
  // name of an object whose put failed.
  names.push_back(store_.nameOf(plain.data(), plain.size()));
  bool written = false;
  return store_.put(names.back(), plain.data(), plain.size(), written) == 0
             ? format::FormatCode::kOk
             : format::FormatCode::kWriteFailed;
}

}  // namespace zelkdb::cli::testing
