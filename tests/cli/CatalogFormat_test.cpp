// Catalogs: every kind of item reads back field for field, across as many
// catalog objects as its size asks for (a million items as objects of
// bounded size, a file of many extents across records and objects); items
// that break the format's rules are refused by the writer, and a damaged
// catalog by the reader, which stays failed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "format/CatalogFormat.h"

namespace zelkdb::cli::format {
// Failures name an item by its path, type and sizes, not its bytes.
void PrintTo(const CatalogItem& item, std::ostream* os) {
  *os << "{" << itemTypeName(item.type) << " \"" << item.path << "\" size " << item.size << ", "
      << item.extents.size() << " extents}";
}
}  // namespace zelkdb::cli::format

namespace zelkdb::cli::testing {
namespace {

using format::CatalogItem;
using format::Extent;
using format::FormatCode;
using format::ItemType;

// Keeps the catalog objects it is given, and gives them back in order.
class MemoryCatalog : public format::CatalogSink, public format::CatalogSource {
 public:
  // Filled in write order; next is the read position, an index into it.
  std::vector<std::string> objects;
  std::size_t next = 0;
  FormatCode failAt = FormatCode::kOk;  // answered instead of the object at failIndex
  // Compared with next, so it counts objects from 0. It has no effect while failAt is kOk.
  std::size_t failIndex = 0;

  // Copies the view, so the kept object does not depend on the writer's buffer.
  FormatCode writeCatalogObject(std::string_view plain) override {
    objects.emplace_back(plain);
    return FormatCode::kOk;
  }
  // The failure is tested before the end and does not move next, so once failAt is set back to kOk
  // the same object can be read. The end is no error: it answers kOk with end set and leaves plain
  // as it was.
  FormatCode readCatalogObject(std::string& plain, bool& end, std::string& error) override {
    if (failAt != FormatCode::kOk && next == failIndex) {
      error = "the object could not be read";
      return failAt;
    }
    end = next == objects.size();
    if (!end) plain = objects[next++];
    return FormatCode::kOk;
  }
};

// Builds a well-formed 64-digit object name from a number: nameOf(42) is 62 times 'a' and then
// "42". Decimal digits and 'a' are all lowercase hex, and since 'a' is no decimal digit, different
// numbers give different names. n must not be negative, as '-' is not hex.
std::string nameOf(int n) {
  std::string hex = std::to_string(n);
  return std::string(64 - hex.size(), 'a') + hex;
}

// Makes a valid file that ends in a hole. With 3 extents they start at 0, 2 and 4 MiB, each 1 MiB
// long, and the size is 6 MiB. With 0 extents the size is 0 as well. The type stays at its
// default.
CatalogItem fileItem(const std::string& path, std::size_t extents) {
  CatalogItem item;
  item.path = path;
  item.mode = 0100644;
  // 64-bit offsets on every target: a catalog's sizes do not depend on the
  // width of size_t.
  for (std::uint64_t i = 0; i < extents; ++i) {
    // Every other MiB is a hole.
    item.extents.push_back({(2 * i) << 20, std::uint64_t{1} << 20, nameOf(static_cast<int>(i))});
  }
  item.size = std::uint64_t{extents} * (std::uint64_t{2} << 20);
  return item;
}

// Besides covering the types, the items hold values that a careless encoding would lose: a time
// before the epoch, an attribute with an empty value, one with a NUL in it, and an empty path.
std::vector<CatalogItem> everyKind() {
  std::vector<CatalogItem> items;
  CatalogItem file = fileItem("dir/file.txt", 3);
  file.uid = 1000, file.gid = 100, file.user = "alice", file.group = "users";
  file.mtimeNs = 1700000000123456789, file.ctimeNs = -5;
  file.xattrs = {{"user.note", "hello"}, {"user.empty", ""}, {"security.bin", std::string("\0\xff", 2)}};
  file.flags = format::kItemChangedWhileRead, file.code = 0x10006, file.message = "changed while read";
  items.push_back(file);
  CatalogItem folder;
  folder.path = "dir", folder.type = ItemType::kFolder, folder.mode = 040755;
  items.push_back(folder);
  CatalogItem link;
  // The path has a byte that is not valid UTF-8 here, so it reads back only if paths are kept as
  // raw bytes.
  link.path = std::string("dir/l\xe9nk", 8), link.type = ItemType::kSymlink, link.linkTarget = "../x";
  items.push_back(link);
  CatalogItem hard;
  hard.path = "dir/again", hard.type = ItemType::kHardlink, hard.hardlinkTarget = "dir/file.txt";
  items.push_back(hard);
  for (ItemType type : {ItemType::kFifo, ItemType::kSocket, ItemType::kCharDevice,
                        ItemType::kBlockDevice}) {
    CatalogItem special;
    special.path = std::string("dev/") + format::itemTypeName(type);
    // rdev is set on the fifo and the socket too, so it has to survive for all four types, not
    // just for the devices.
    special.type = type, special.rdev = 0x0801;
    items.push_back(special);
  }
  items.push_back(fileItem("empty", 0));
  items.push_back(fileItem("", 1));  // the source itself, when it is a file
  return items;
}

// Rewinds the catalog and starts a new reader, so one catalog can be read many times. On a failure
// it returns the items read so far, so a caller must look at code to tell a short catalog from a
// damaged one.
std::vector<CatalogItem> readAll(MemoryCatalog& catalog, FormatCode& code, std::string& error) {
  catalog.next = 0;
  format::CatalogReader reader(catalog);
  std::vector<CatalogItem> items;
  for (;;) {
    // A fresh item each round, as the last one was moved from.
    CatalogItem item;
    bool more = false;
    code = reader.next(item, more, error);
    if (code != FormatCode::kOk || !more) return items;
    items.push_back(std::move(item));
  }
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function only, and
// the calling test goes on.
void writeAll(MemoryCatalog& catalog, const std::vector<CatalogItem>& items, std::size_t target) {
  format::CatalogWriter writer(catalog, target);
  std::string error;
  for (const CatalogItem& item : items) {
    ASSERT_EQ(writer.add(item, error), FormatCode::kOk) << item.path << ": " << error;
  }
  ASSERT_EQ(writer.finish(), FormatCode::kOk);
  EXPECT_EQ(writer.items(), items.size());
  // Compared after finish, when the sink has been given the last object too.
  EXPECT_EQ(writer.objects(), catalog.objects.size());
}

TEST(CatalogFormat, EveryKindOfItemReadsBack) {
  const auto items = everyKind();
  for (std::size_t target : {std::size_t{1}, std::size_t{100}, format::kCatalogObjectTarget}) {
    MemoryCatalog catalog;
    writeAll(catalog, items, target);
    // Compares two truths: targets 1 and 100 must split the items over several objects, and the
    // default target must keep them in one.
    EXPECT_EQ(catalog.objects.size() > 1, target < 1000) << target;
    FormatCode code;
    std::string error;
    EXPECT_EQ(readAll(catalog, code, error), items) << target;
    EXPECT_EQ(code, FormatCode::kOk) << error;
  }
  // An empty catalog: no objects, no items.
  MemoryCatalog empty;
  writeAll(empty, {}, 100);
  EXPECT_TRUE(empty.objects.empty());
  FormatCode code;
  std::string error;
  EXPECT_TRUE(readAll(empty, code, error).empty());
  EXPECT_EQ(code, FormatCode::kOk);
}

TEST(CatalogFormat, AMillionItemsAreObjectsOfBoundedSize) {
  MemoryCatalog catalog;
  format::CatalogWriter writer(catalog);
  std::string error;
  // One item serves for all rounds, with only its path and object name changed.
  CatalogItem item = fileItem("", 1);
  for (int i = 0; i < 1000000; ++i) {
    item.path = "folder" + std::to_string(i / 100) + "/file" + std::to_string(i);
    item.extents[0].object = nameOf(i);
    ASSERT_EQ(writer.add(item, error), FormatCode::kOk);
  }
  ASSERT_EQ(writer.finish(), FormatCode::kOk);
  EXPECT_GT(catalog.objects.size(), 40u);
  for (const std::string& object : catalog.objects) {
    // The target is a threshold, not a cap: an object may run past it by the record that fills it.
    // The 200 bytes leave room for such a record, whose path has at most 21 characters here
    // ("folder9999/file999999").
    EXPECT_LE(object.size(), format::kCatalogObjectTarget + 200);
  }
  format::CatalogReader reader(catalog);
  bool more = true;
  int count = 0;
  while (more) {
    ASSERT_EQ(reader.next(item, more, error), FormatCode::kOk) << error;
    // Checks a sample, the items 0, 99991, 199982 and so on up to 999910, 11 in all. count is
    // raised only afterwards, so here it is the index of the item just read. The total at the end
    // shows that none is missing or doubled.
    if (more && count % 99991 == 0) {
      EXPECT_EQ(item.path, "folder" + std::to_string(count / 100) + "/file" + std::to_string(count));
      EXPECT_EQ(item.extents.at(0).object, nameOf(count));
    }
    count += more ? 1 : 0;
  }
  EXPECT_EQ(count, 1000000);
}

TEST(CatalogFormat, ManyExtentsContinueAcrossRecordsAndObjects) {
  // Two full records and 5 extents more, so the first item needs at least three records. The
  // second item shows that the reader finds the start of the next item after them.
  const std::vector<CatalogItem> items = {fileItem("big", 2 * format::kMaxExtentsPerRecord + 5),
                                          fileItem("after", 2)};
  for (std::size_t target : {std::size_t{1000}, format::kCatalogObjectTarget}) {
    MemoryCatalog catalog;
    writeAll(catalog, items, target);
    FormatCode code;
    std::string error;
    EXPECT_EQ(readAll(catalog, code, error), items) << target;
    EXPECT_EQ(code, FormatCode::kOk) << error;
    // Without the last object, the big item's extents end too soon (at the
    // small target), or the second item is missing.
    catalog.objects.pop_back();
    const auto cut = readAll(catalog, code, error);
    // Both targets must give at least two objects for this to hold. From a catalog emptied by the
    // pop the reader would return no items and kOk, which meets neither side.
    EXPECT_TRUE(code == FormatCode::kDamaged || cut.size() == 1) << target;
  }
}

TEST(CatalogFormat, TheWriterRefusesWhatTheFormatCannotHold) {
  const struct {
    const char* what;
    // Each change breaks a valid file of two extents in one way. The overlap moves the second
    // extent to 1 MiB - 1, the last byte of the first. The short size is 2 MiB, where the last
    // extent only begins. The hardlink case drops the extents so that the missing target is what
    // remains wrong. The attribute value alone just fits its limit, and its one-byte name takes it
    // over.
    void (*change)(CatalogItem&);
  } kCases[] = {
      {"NUL in the path", [](CatalogItem& i) { i.path = std::string("a\0b", 3); }},
      {"path too long", [](CatalogItem& i) { i.path.assign(format::kMaxPathBytes + 1, 'p'); }},
      {"type 0", [](CatalogItem& i) { i.type = static_cast<ItemType>(0); }},
      {"type 9", [](CatalogItem& i) { i.type = static_cast<ItemType>(9); }},
      {"an unknown flag", [](CatalogItem& i) { i.flags = 8; }},
      {"a link target on a file", [](CatalogItem& i) { i.linkTarget = "x"; }},
      {"a hardlink without target",
       [](CatalogItem& i) { i.type = ItemType::kHardlink, i.extents.clear(); }},
      {"a hard-link target on a file", [](CatalogItem& i) { i.hardlinkTarget = "x"; }},
      {"content of a folder", [](CatalogItem& i) { i.type = ItemType::kFolder; }},
      {"overlapping extents", [](CatalogItem& i) { i.extents[1].offset = i.extents[0].length - 1; }},
      {"an extent past the size", [](CatalogItem& i) { i.size = i.extents.back().offset; }},
      {"an empty extent", [](CatalogItem& i) { i.extents[0].length = 0; }},
      {"a misnamed object", [](CatalogItem& i) { i.extents[0].object = "abc"; }},
      {"a long message", [](CatalogItem& i) { i.message.assign(format::kMaxMessageBytes + 1, 'm'); }},
      {"a long user name", [](CatalogItem& i) { i.user.assign(format::kMaxOwnerNameBytes + 1, 'u'); }},
      {"an empty attribute name", [](CatalogItem& i) { i.xattrs = {{"", "v"}}; }},
      {"attributes too large",
       [](CatalogItem& i) { i.xattrs = {{"a", std::string(format::kMaxXattrBytes, 'v')}}; }},
  };
  for (const auto& c : kCases) {
    CatalogItem item = fileItem("f", 2);
    c.change(item);
    MemoryCatalog catalog;
    format::CatalogWriter writer(catalog);
    std::string error;
    EXPECT_EQ(writer.add(item, error), FormatCode::kInvalidArgument) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // A refused item must not be counted.
    EXPECT_EQ(writer.items(), 0u);
  }
}

TEST(CatalogFormat, TheReaderRefusesADamagedCatalogAndStaysFailed) {
  MemoryCatalog good;
  writeAll(good, everyKind(), format::kCatalogObjectTarget);
  // The cases below edit the bytes of this one object, so the whole catalog has to be in it.
  ASSERT_EQ(good.objects.size(), 1u);
  // The cases rely on its layout: four bytes of magic, a version byte, and the number of records
  // at index 5. With so few items that number fits one byte, so adding 1 to it claims one record
  // more than the object holds.
  const std::string object = good.objects[0];
  const struct {
    const char* what;
    std::string object;
    FormatCode code;
    // Left empty, it is found in any message, so only the cases that name a text check the
    // wording.
    const char* says = "";
  } kCases[] = {
      {"no magic", "zcaX" + object.substr(4), FormatCode::kDamaged},
      {"another version", "zcat\x02" + object.substr(5), FormatCode::kUnsupported},
      {"no records", std::string("zcat\x01\x00", 6), FormatCode::kDamaged},
      {"one record more than held", "zcat\x01" + std::string(1, object[5] + 1) + object.substr(6),
       FormatCode::kDamaged},
      {"bytes after the records", object + "x", FormatCode::kDamaged, "after its last record"},
      {"a continuation with no item", std::string("zcat\x01\x01\x02\x00\x00", 9),
       FormatCode::kDamaged},
      {"an item that says it continues, at the end",
       std::string("zcat\x01\x01\x01\x01\x02\x01x", 11) + std::string(16, '\0'),
       FormatCode::kDamaged, "ends inside"},
  };
  for (const auto& c : kCases) {
    MemoryCatalog catalog;
    catalog.objects = {c.object};
    FormatCode code;
    std::string error;
    readAll(catalog, code, error);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  // Cut anywhere: refused.
  for (std::size_t size = 0; size < object.size(); ++size) {
    MemoryCatalog catalog;
    // At size 0 the catalog has one empty object, which is damage, while a catalog with no objects
    // is valid and empty.
    catalog.objects = {object.substr(0, size)};
    FormatCode code;
    std::string error;
    readAll(catalog, code, error);
    EXPECT_EQ(code, FormatCode::kDamaged) << size;
  }
  // A failing source: its code and message, and again on the next call.
  MemoryCatalog failing;
  // Target 1 spreads the items so that the first two come from objects 0 and 1, and the third call
  // asks for index 2, where the source fails.
  writeAll(failing, everyKind(), 1);
  failing.failAt = FormatCode::kReadFailed;
  failing.failIndex = 2;
  format::CatalogReader reader(failing);
  CatalogItem item;
  bool more = false;
  std::string error;
  ASSERT_EQ(reader.next(item, more, error), FormatCode::kOk);
  ASSERT_EQ(reader.next(item, more, error), FormatCode::kOk);
  EXPECT_EQ(reader.next(item, more, error), FormatCode::kReadFailed);
  EXPECT_EQ(error, "the object could not be read");
  // The source works again and error is emptied, so the code and message that follow can only come
  // from what the reader kept.
  failing.failAt = FormatCode::kOk;
  error.clear();
  EXPECT_EQ(reader.next(item, more, error), FormatCode::kReadFailed);
  EXPECT_FALSE(more);
  EXPECT_EQ(error, "the object could not be read");
}

}  // namespace
}  // namespace zelkdb::cli::testing
