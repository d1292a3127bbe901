/*
 * Packs catalog items into objects for a sink and rebuilds them from a source. On the way out, add
 * checks an item and appends its records to body_, and endRecord flushes once body_ reaches the
 * target; finish has to follow the last add, or the records still in body_ are lost. On the way
 * in, next takes records through nextRecord, which opens objects as they run out, and joins
 * continuations into one item. Both directions end in checkCatalogItem, so a rule changed there
 * changes what can be written and what can be read.
 */
#include "CatalogFormat.h"

#include <algorithm>

namespace zelkdb::cli::format {
namespace {

constexpr std::string_view kMagic = "zcat";
constexpr std::uint64_t kVersion = 1;
constexpr std::uint8_t kItemRecord = 1;
constexpr std::uint8_t kExtentsRecord = 2;
// Also serves as the upper bound when record flags are read, so a record with any other flag bit
// is refused.
constexpr std::uint64_t kContinued = 1;
constexpr std::uint32_t kMaxU32 = 0xFFFFFFFFu;

// Walks the extents with end as the first offset still free. For size 100, {0, 40} then {60, 40}
// holds: 60 is not below 40, and not above 100 - 40. Length is compared with size first so that
// size - length cannot wrap, and the two tests together keep offset + length from overflowing.
// Extents may touch.
bool extentsHold(const CatalogItem& item, std::string& error) {
  if (item.extents.size() > kMaxExtentsPerItem) {
    error = "the item has more extents than the format holds";
    return false;
  }
  if (!item.extents.empty() && item.type != ItemType::kFile) {
    error = "only a file has content";
    return false;
  }
  std::uint64_t end = 0;
  for (const Extent& e : item.extents) {
    if (e.length == 0 || e.offset < end || e.length > item.size || e.offset > item.size - e.length ||
        !isDigestHex(e.object)) {
      error = "the item's extents are out of order, empty, past its size or misnamed";
      return false;
    }
    end = e.offset + e.length;
  }
  return true;
}

bool textsHold(const CatalogItem& item, std::string& error) {
  std::size_t xattrBytes = 0;
  for (const Xattr& x : item.xattrs) {
    if (x.name.empty() || x.name.size() > kMaxXattrNameBytes) {
      error = "an extended attribute's name is empty or too long";
      return false;
    }
    xattrBytes += x.name.size() + x.value.size();
  }
  if (item.xattrs.size() > kMaxXattrs || xattrBytes > kMaxXattrBytes) {
    error = "the item's extended attributes are larger than the format holds";
    return false;
  }
  if (item.path.size() > kMaxPathBytes || item.path.find('\0') != std::string::npos ||
      item.linkTarget.size() > kMaxPathBytes || item.hardlinkTarget.size() > kMaxPathBytes ||
      item.user.size() > kMaxOwnerNameBytes || item.group.size() > kMaxOwnerNameBytes ||
      item.message.size() > kMaxMessageBytes) {
    error = "a path, name or message of the item is longer than the format holds";
    return false;
  }
  return true;
}

// readItem takes the fields in exactly this order, so the two have to change together. The extents
// follow separately, from putExtents.
void putItemHead(BinaryWriter& out, const CatalogItem& item, bool continued) {
  out.byte(kItemRecord);
  out.varint(continued ? kContinued : 0);
  out.byte(static_cast<std::uint8_t>(item.type));
  out.bytes(item.path);
  out.varint(item.size);
  out.varint(item.mode);
  out.varint(item.uid);
  out.varint(item.gid);
  out.bytes(item.user);
  out.bytes(item.group);
  out.signedVarint(item.mtimeNs);
  out.signedVarint(item.ctimeNs);
  out.bytes(item.linkTarget);
  out.bytes(item.hardlinkTarget);
  out.varint(item.rdev);
  out.varint(item.xattrs.size());
  for (const Xattr& x : item.xattrs) {
    out.bytes(x.name);
    out.bytes(x.value);
  }
  out.varint(item.flags);
  out.varint(item.code);
  out.bytes(item.message);
}

}  // namespace

const char* itemTypeName(ItemType type) {
  switch (type) {
    case ItemType::kFile: return "file";
    case ItemType::kFolder: return "folder";
    case ItemType::kSymlink: return "symlink";
    case ItemType::kHardlink: return "hardlink";
    case ItemType::kFifo: return "fifo";
    case ItemType::kSocket: return "socket";
    case ItemType::kCharDevice: return "char device";
    case ItemType::kBlockDevice: return "block device";
  }
  // Reached for a value outside the enumerators, which a cast from a byte can produce.
  return "unknown";
}

bool checkCatalogItem(const CatalogItem& item, std::string& error) {
  // The reader casts a raw byte to ItemType without a test, so the range has to be checked here.
  if (static_cast<std::uint8_t>(item.type) < static_cast<std::uint8_t>(ItemType::kFile) ||
      static_cast<std::uint8_t>(item.type) > static_cast<std::uint8_t>(ItemType::kBlockDevice)) {
    error = "the item's type is not one the format knows";
    return false;
  }
  if ((item.flags & ~kKnownItemFlags) != 0) {
    error = "the item has flags the format does not know";
    return false;
  }
  // The two rules differ: a hardlink must have its target, while a symlink may have an empty one.
  if ((!item.linkTarget.empty() && item.type != ItemType::kSymlink) ||
      (item.hardlinkTarget.empty() != (item.type != ItemType::kHardlink))) {
    error = "a link target belongs to a symlink, a hard-link target to a hardlink";
    return false;
  }
  return textsHold(item, error) && extentsHold(item, error);
}

// A target of 0 is raised to 1, which closes an object after every record.
CatalogWriter::CatalogWriter(CatalogSink& sink, std::size_t targetBytes)
    : sink_(sink), targetBytes_(std::clamp<std::size_t>(targetBytes, 1, kCatalogObjectTarget)) {}

void CatalogWriter::putExtents(BinaryWriter& out, const std::vector<Extent>& extents,
                               std::size_t from, std::size_t count) {
  out.varint(count);
  for (std::size_t i = from; i < from + count; ++i) {
    out.varint(extents[i].offset);
    out.varint(extents[i].length);
    out.digest(extents[i].object);
  }
}

// Splits the extents over records: 40000 of them go out as 16384 in the item record, then 16384
// and 7232 in continuations, the flag being set on all but the last. The check comes before any
// output, so a refused item leaves body_ untouched.
FormatCode CatalogWriter::add(const CatalogItem& item, std::string& error) {
  if (!checkCatalogItem(item, error)) return FormatCode::kInvalidArgument;
  // Stays usable across endRecord, because flush empties body_ in place and out refers to that
  // same string.
  BinaryWriter out(body_);
  std::size_t done = std::min(item.extents.size(), kMaxExtentsPerRecord);
  putItemHead(out, item, done < item.extents.size());
  putExtents(out, item.extents, 0, done);
  ++items_;
  if (FormatCode code = endRecord(); code != FormatCode::kOk) return code;
  while (done < item.extents.size()) {
    const std::size_t count = std::min(item.extents.size() - done, kMaxExtentsPerRecord);
    out.byte(kExtentsRecord);
    out.varint(done + count < item.extents.size() ? kContinued : 0);
    putExtents(out, item.extents, done, count);
    done += count;
    if (FormatCode code = endRecord(); code != FormatCode::kOk) return code;
  }
  return FormatCode::kOk;
}

FormatCode CatalogWriter::endRecord() {
  ++records_;
  // Tested only after a whole record, so a record never straddles two objects and an object may
  // exceed the target by part of its last record.
  return body_.size() >= targetBytes_ ? flush() : FormatCode::kOk;
}

FormatCode CatalogWriter::flush() {
  std::string plain;
  BinaryWriter out(plain);
  out.raw(kMagic);
  out.varint(kVersion);
  out.varint(records_);
  // The header holds the record count, known only now, so it is built apart and the body added
  // behind it. The state is reset before the sink is called: after a sink failure these records
  // are gone, and calling finish again does not write them.
  plain += body_;
  body_.clear();
  records_ = 0;
  ++objects_;
  return sink_.writeCatalogObject(plain);
}

FormatCode CatalogWriter::finish() { return records_ > 0 ? flush() : FormatCode::kOk; }

FormatCode CatalogReader::openObject(std::string& error) {
  bool end = false;
  plain_.clear();
  if (FormatCode code = source_.readCatalogObject(plain_, end, error); code != FormatCode::kOk) {
    if (error.empty()) error = "a catalog object could not be read";
    return code;
  }
  if (end) {
    ended_ = true;
    return FormatCode::kOk;
  }
  // in_ is a view of plain_, so it is made after the source has filled plain_, which must then
  // stay unchanged until the object's records are read.
  in_ = BinaryReader(plain_);
  std::string_view magic;
  std::uint64_t version = 0;
  if (!in_.raw(kMagic.size(), magic) || magic != kMagic || !in_.varint(version)) {
    error = "a catalog object has no catalog header";
    return FormatCode::kDamaged;
  }
  if (version != kVersion) {
    error = "a catalog object is of version " + std::to_string(version);
    return FormatCode::kUnsupported;
  }
  // Every record takes two bytes at least.
  if (!in_.varint(recordsLeft_, in_.remaining() / 2) || recordsLeft_ == 0) {
    error = "a catalog object's count of records does not match its size";
    return FormatCode::kDamaged;
  }
  return FormatCode::kOk;
}

FormatCode CatalogReader::nextRecord(bool& end, std::string& error) {
  end = ended_;
  if (ended_) return FormatCode::kOk;
  while (recordsLeft_ == 0) {
    // This can be judged only when the counted records are used up and another is wanted.
    if (!ended_ && !plain_.empty() && !in_.atEnd()) {
      error = "a catalog object has bytes after its last record";
      return FormatCode::kDamaged;
    }
    if (FormatCode code = openObject(error); code != FormatCode::kOk) return code;
    if (ended_) {
      end = true;
      return FormatCode::kOk;
    }
  }
  --recordsLeft_;
  return FormatCode::kOk;
}

// Appends to the item's extents, so that continuation records add to what the item record gave.
// The item's total is tested before the new ones are read.
bool CatalogReader::readExtents(CatalogItem& item) {
  std::uint64_t count = 0;
  // An extent takes 34 bytes at least: two varints and a name.
  if (!in_.varint(count, std::min<std::uint64_t>(kMaxExtentsPerRecord, in_.remaining() / 34)) ||
      item.extents.size() + count > kMaxExtentsPerItem) {
    return in_.fail();
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    Extent e;
    if (!in_.varint(e.offset) || !in_.varint(e.length) || !in_.digest(e.object)) return false;
    item.extents.push_back(std::move(e));
  }
  return true;
}

bool CatalogReader::readContinuation(CatalogItem& item, bool& continued) {
  std::uint64_t flags = 0;
  if (!in_.varint(flags, kContinued)) return false;
  continued = flags == kContinued;
  return readExtents(item);
}

bool CatalogReader::readItem(CatalogItem& item, bool& continued) {
  std::uint64_t flags = 0, mode = 0, uid = 0, gid = 0, xattrs = 0, itemFlags = 0, code = 0;
  std::uint8_t type = 0;
  // The results go unchecked because a failed reader stays failed and yields zeros and empty
  // texts; one ok() at the end covers them all.
  in_.varint(flags, kContinued);
  in_.byte(type);
  in_.bytes(item.path, kMaxPathBytes);
  in_.varint(item.size);
  in_.varint(mode, kMaxU32), in_.varint(uid, kMaxU32), in_.varint(gid, kMaxU32);
  in_.bytes(item.user, kMaxOwnerNameBytes), in_.bytes(item.group, kMaxOwnerNameBytes);
  in_.signedVarint(item.mtimeNs), in_.signedVarint(item.ctimeNs);
  in_.bytes(item.linkTarget, kMaxPathBytes), in_.bytes(item.hardlinkTarget, kMaxPathBytes);
  in_.varint(item.rdev);
  // An attribute takes 3 bytes at least: a name of one byte, two lengths.
  in_.varint(xattrs, std::min<std::uint64_t>(kMaxXattrs, in_.remaining() / 3));
  // Testing ok() here stops at the first bad attribute instead of adding empty ones up to the
  // count.
  for (std::uint64_t i = 0; i < xattrs && in_.ok(); ++i) {
    Xattr x;
    in_.bytes(x.name, kMaxXattrNameBytes), in_.bytes(x.value, kMaxXattrBytes);
    item.xattrs.push_back(std::move(x));
  }
  in_.varint(itemFlags, kMaxU32), in_.varint(code, kMaxU32);
  in_.bytes(item.message, kMaxMessageBytes);
  item.type = static_cast<ItemType>(type);
  // The kMaxU32 bounds above make these narrowing casts lossless.
  item.mode = static_cast<std::uint32_t>(mode);
  item.uid = static_cast<std::uint32_t>(uid);
  item.gid = static_cast<std::uint32_t>(gid);
  item.flags = static_cast<std::uint32_t>(itemFlags);
  item.code = static_cast<std::uint32_t>(code);
  continued = flags == kContinued;
  return in_.ok() && readExtents(item);
}

FormatCode CatalogReader::fail(FormatCode code, const std::string& error) {
  failed_ = code;
  failure_ = error;
  return code;
}

FormatCode CatalogReader::next(CatalogItem& item, bool& more, std::string& error) {
  more = false;
  // Texts are overwritten but attributes and extents are appended, so a reused item has to start
  // empty.
  item = CatalogItem();
  if (failed_ != FormatCode::kOk) {
    error = failure_;
    return failed_;
  }
  bool first = true, continued = false;
  do {
    bool end = false;
    if (FormatCode code = nextRecord(end, error); code != FormatCode::kOk) return fail(code, error);
    // The catalog may end only between items; an end while a continuation is due falls through to
    // the damage below.
    if (end && first) return FormatCode::kOk;
    std::uint8_t kind = 0;
    // The kind must fit the position: an item record first, then only extents records while the
    // last one read was flagged as continued.
    const bool read = !end && in_.byte(kind) &&
                      (first ? kind == kItemRecord && readItem(item, continued)
                             : kind == kExtentsRecord && readContinuation(item, continued));
    if (!read) {
      item = CatalogItem();
      error = end ? "the catalog ends inside an item's extents" : "a catalog record is damaged";
      return fail(FormatCode::kDamaged, error);
    }
    first = false;
  } while (continued);
  std::string why;
  // Runs on the joined item, because extents must also ascend from one record to the next and the
  // attribute total is not limited while reading.
  if (!checkCatalogItem(item, why)) {
    item = CatalogItem();
    error = "a catalog item is damaged: " + why;
    return fail(FormatCode::kDamaged, error);
  }
  more = true;
  return FormatCode::kOk;
}

}  // namespace zelkdb::cli::format
