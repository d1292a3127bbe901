// A version's catalog: every item of the source as the backup saw it,
// written as a sequence of catalog objects of bounded size, each stored as
// an ordinary object, and read back one object at a time, so that a source
// of millions of items is never held as one string.
//
// A catalog object's plaintext: the magic "zcat", the format version and the
// number of records (varints), then the records. An item record: kind 1,
// record flags, type, path, size, mode, uid, gid, user, group, mtime and
// ctime (ns, zigzag), link target, hard-link target, rdev, extended
// attributes (count, then name and value each), item flags, code, message,
// extents (count, then offset, length and the 32-byte object name each).
// Numbers are varints and texts length-prefixed bytes. An item with more
// than kMaxExtentsPerRecord extents continues in records of kind 2 (record
// flags, extents), in the same or the next catalog objects; record flag 1
// says that a continuation follows. Extents ascend and do not overlap;
// a gap between them is a hole of the file (zeros on restore).
//
// Every length is bounded (the k* constants below): the writer refuses an
// item past them, and the reader refuses a catalog that holds one.
#ifndef ZELKDB_CLI_FORMAT_CATALOGFORMAT_H_
#define ZELKDB_CLI_FORMAT_CATALOGFORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BinaryCodec.h"
#include "FormatStatus.h"

namespace zelkdb::cli::format {

enum class ItemType : std::uint8_t {
  kFile = 1,
  kFolder,
  kSymlink,
  kHardlink,  // another name of an earlier file item (hardlinkTarget)
  kFifo,
  kSocket,
  kCharDevice,
  kBlockDevice,
};
// "file", "folder", "symlink", "hardlink", "fifo", "socket", "char device",
// "block device".
const char* itemTypeName(ItemType type);

// Item flags.
constexpr std::uint32_t kItemChangedWhileRead = 1;  // content is what the last read gave
constexpr std::uint32_t kItemContentIncomplete = 2; // some content could not be read
constexpr std::uint32_t kItemMetadataIncomplete = 4;  // owner, xattrs, ... not all read
constexpr std::uint32_t kKnownItemFlags = 7;

constexpr std::size_t kMaxPathBytes = 64 * 1024;
constexpr std::size_t kMaxOwnerNameBytes = 1024;
constexpr std::size_t kMaxMessageBytes = 4096;
constexpr std::size_t kMaxXattrNameBytes = 1024;
constexpr std::size_t kMaxXattrBytes = 1024 * 1024;  // names and values of one item
constexpr std::size_t kMaxXattrs = 4096;
constexpr std::size_t kMaxExtentsPerRecord = 16384;
constexpr std::size_t kMaxExtentsPerItem = std::size_t{1} << 24;
// A catalog object is closed once its records pass this size.
constexpr std::size_t kCatalogObjectTarget = 1024 * 1024;

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // > 0
  std::string object;        // 64 hex digits

  bool operator==(const Extent&) const = default;
};

struct Xattr {
  std::string name;
  std::string value;

  bool operator==(const Xattr&) const = default;
};

struct CatalogItem {
  std::string path;  // relative to the source, as bytes
  ItemType type = ItemType::kFile;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string user;   // may be empty
  std::string group;  // may be empty
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  std::string linkTarget;      // symlink only
  std::string hardlinkTarget;  // hardlink only: the path of the item it names
  std::uint64_t rdev = 0;
  std::vector<Xattr> xattrs;
  std::uint32_t flags = 0;  // kItem* flags
  std::uint32_t code = 0;   // with a flag: what went wrong (0: nothing more to say)
  std::string message;
  std::vector<Extent> extents;  // file only

  bool operator==(const CatalogItem&) const = default;
};

// Checks an item against the format's bounds and rules; false with a
// message.
[[nodiscard]] bool checkCatalogItem(const CatalogItem& item, std::string& error);

// Where the writer puts each catalog object's plaintext (the store encodes
// it as an object and records its name in the version record).
class CatalogSink {
 public:
  virtual ~CatalogSink() = default;
  [[nodiscard]] virtual FormatCode writeCatalogObject(std::string_view plain) = 0;
};

// Where the reader gets the next catalog object's plaintext from; end is set
// when there is none left. A failure answers its code and a message.
class CatalogSource {
 public:
  virtual ~CatalogSource() = default;
  [[nodiscard]] virtual FormatCode readCatalogObject(std::string& plain, bool& end,
                                                     std::string& error) = 0;
};

class CatalogWriter {
 public:
  // sink: not owned, outlives the writer. targetBytes: where an object is
  // closed, at most kCatalogObjectTarget (tests pass less).
  explicit CatalogWriter(CatalogSink& sink, std::size_t targetBytes = kCatalogObjectTarget);
  CatalogWriter(const CatalogWriter&) = delete;
  CatalogWriter& operator=(const CatalogWriter&) = delete;

  // kOk, kInvalidArgument with a message (checkCatalogItem), or the sink's code.
  [[nodiscard]] FormatCode add(const CatalogItem& item, std::string& error);
  // Writes the last, partly filled object (none when the catalog is empty).
  [[nodiscard]] FormatCode finish();

  std::uint64_t items() const { return items_; }
  std::uint64_t objects() const { return objects_; }

 private:
  FormatCode endRecord();
  FormatCode flush();
  void putExtents(BinaryWriter& out, const std::vector<Extent>& extents, std::size_t from,
                  std::size_t count);

  CatalogSink& sink_;
  std::size_t targetBytes_;
  std::string body_;
  std::uint64_t records_ = 0;
  std::uint64_t items_ = 0;
  std::uint64_t objects_ = 0;
};

class CatalogReader {
 public:
  // source: not owned, outlives the reader.
  explicit CatalogReader(CatalogSource& source) : source_(source) {}
  CatalogReader(const CatalogReader&) = delete;
  CatalogReader& operator=(const CatalogReader&) = delete;

  // The next item: kOk with more set, or kOk with more false at the end;
  // else kDamaged (or kUnsupported, or the source's code) with a message,
  // and every later call fails the same way.
  [[nodiscard]] FormatCode next(CatalogItem& item, bool& more, std::string& error);

 private:
  // Moves to the next record, fetching objects as needed; end at the end.
  FormatCode nextRecord(bool& end, std::string& error);
  FormatCode openObject(std::string& error);
  bool readItem(CatalogItem& item, bool& continued);
  bool readContinuation(CatalogItem& item, bool& continued);
  bool readExtents(CatalogItem& item);
  FormatCode fail(FormatCode code, const std::string& error);

  CatalogSource& source_;
  std::string plain_;
  BinaryReader in_{std::string_view()};
  std::uint64_t recordsLeft_ = 0;
  FormatCode failed_ = FormatCode::kOk;
  std::string failure_;
  bool ended_ = false;
};

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_CATALOGFORMAT_H_
