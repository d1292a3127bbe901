// Items as a backup keeps them on Linux, through the tool's system seam and
// against real files: every kind with its owner, times and identity, link
// targets, hard links, extended attributes and sparse data. The cases that
// need root (devices, owners, attributes outside "user.") skip without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "CliProcessSupport.h"
#include "HardLinks.h"
#include "ItemFacts.h"
#include "SystemCalls.h"

namespace zelkdb::cli::testing {
namespace {

// Checks the system seam by building real items in a fresh sandbox for each test and comparing
// what the seam reports with direct system calls such as lstat. The small helpers make items or
// look up expected values by a route separate from the code under test, so that an error in the
// seam cannot hide itself. Seam calls answer with an error number, 0 meaning success, and the
// tests compare exact codes such as ENOENT or EEXIST. Steps that need root depend on the effective
// user: they are left out or the whole test is skipped.
bool isRoot() { return ::geteuid() == 0; }

// Uses lstat, so a symbolic link is described itself and not its target. The check is an EXPECT
// because a gtest ASSERT returns without a value, which a function with a result can't do; after a
// failure the caller gets the zeroed structure.
struct stat lstatOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Binds a Unix socket at path, so that a socket item exists there.
void makeSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the copy below takes size() + 1 bytes: the terminating NUL must fit
  // into sun_path as well.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // It is bind that creates the item in the file system. The item stays after the descriptor is
  // closed, so no listening process is needed while the tests look at it.
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// An id without an entry gives an empty name, the same answer the tests expect from the seam. The
// name is copied into a string because the entry lies in static storage that a later lookup may
// overwrite.
std::string nameOfUser(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "";
}

std::string nameOfGroup(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : "";
}

TEST(ItemFactsPosix, EveryKindIsToldApartWithItsIdentityAndOwner) {
  CliSandbox box;
  writeFile(box.at("file"), "twelve bytes");
  // chmod is not subject to the umask, as a mode given at creation is, so the exact check for 0640
  // further down holds in any environment.
  ASSERT_EQ(::chmod(box.at("file").c_str(), 0640), 0);
  ASSERT_EQ(::mkdir(box.at("folder").c_str(), 0750), 0);
  ASSERT_EQ(sys::makeSymlink("no/such/target", box.at("link")), 0u);
  ASSERT_EQ(sys::makeFifo(box.at("fifo"), 0600), 0u);
  makeSocket(box.at("socket"));
  // The expected sizes follow from the setup: "twelve bytes" has 12 bytes, and a link's size is
  // the length of its target, 14 for "no/such/target". A folder's size depends on the file system,
  // hence -1.
  struct Case {
    std::string name;
    sys::ItemKind kind;
    std::int64_t size;  // -1: not compared
  };
  std::vector<Case> cases = {
      {"file", sys::ItemKind::kRegular, 12},    {"folder", sys::ItemKind::kFolder, -1},
      {"link", sys::ItemKind::kSymlink, 14},    {"fifo", sys::ItemKind::kFifo, 0},
      {"socket", sys::ItemKind::kSocket, 0},
  };
  // Creating device nodes needs privilege. The nodes are only looked at, never opened, so no
  // driver with these numbers has to be there.
  if (isRoot()) {
    ASSERT_EQ(sys::makeDevice(box.at("null"), sys::ItemKind::kCharDevice, 0666, makedev(1, 3)),
              0u);
    ASSERT_EQ(sys::makeDevice(box.at("loop"), sys::ItemKind::kBlockDevice, 0660, makedev(7, 0)),
              0u);
    cases.push_back({"null", sys::ItemKind::kCharDevice, 0});
    cases.push_back({"loop", sys::ItemKind::kBlockDevice, 0});
  }
  for (const Case& c : cases) {
    const std::string path = box.at(c.name);
    // The expected values come from the item itself at this moment, so the test needs no fixed
    // owner, inode or time.
    const struct stat st = lstatOf(path);
    sys::ItemFacts facts;
    ASSERT_EQ(sys::itemFactsOf(path, facts), 0u) << c.name;
    EXPECT_EQ(facts.kind, c.kind) << c.name;
    if (c.size >= 0) {
      EXPECT_EQ(facts.size, c.size) << c.name;
    }
    // The mask drops the file type bits, which are compared as the kind: a regular file's 0100640
    // becomes 0640, while set-id and sticky bits stay.
    EXPECT_EQ(facts.mode, st.st_mode & 07777) << c.name;
    EXPECT_EQ(facts.uid, st.st_uid) << c.name;
    EXPECT_EQ(facts.gid, st.st_gid) << c.name;
    EXPECT_EQ(facts.userName, nameOfUser(st.st_uid)) << c.name;
    EXPECT_EQ(facts.groupName, nameOfGroup(st.st_gid)) << c.name;
    // Times are single counts of nanoseconds since 1970: 2 s and 5 ns give 2000000005. The LL
    // factor keeps the product in 64 bits.
    EXPECT_EQ(facts.mtimeNs, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) << c.name;
    EXPECT_EQ(facts.ctimeNs, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec) << c.name;
    EXPECT_EQ(facts.atimeNs, st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec) << c.name;
    EXPECT_EQ(facts.rdev, st.st_rdev) << c.name;
    EXPECT_EQ(facts.linkCount, st.st_nlink) << c.name;
    EXPECT_EQ(facts.device, st.st_dev) << c.name;
    EXPECT_EQ(facts.inode, st.st_ino) << c.name;
  }
  sys::ItemFacts file;
  ASSERT_EQ(sys::itemFactsOf(box.at("file"), file), 0u);
  EXPECT_EQ(file.mode, 0640u);
  EXPECT_FALSE(file.userName.empty()) << "the test's own user has a name";
  sys::ItemFacts missing;
  // A missing item is reported in two ways, by the code and by its kind, and both must agree.
  EXPECT_EQ(sys::itemFactsOf(box.at("missing"), missing), static_cast<unsigned int>(ENOENT));
  EXPECT_EQ(missing.kind, sys::ItemKind::kMissing);
  if (isRoot()) {
    // The facts of the regular file are reused as output here, so the call must overwrite the old
    // values, rdev among them.
    EXPECT_EQ(sys::itemFactsOf(box.at("null"), file), 0u);
    EXPECT_EQ(file.rdev, makedev(1, 3));
  }
}

TEST(ItemFactsPosix, LinkTargetsAreTheirBytesOfAnyLength) {
  CliSandbox box;
  // Grows by 10 bytes a round and stops at exactly 4000, below Linux's PATH_MAX of 4096, which
  // also bounds the length of a link target.
  std::string deep;
  while (deep.size() < 4000) deep += "component/";
  static const struct {
    const char* name;
    std::string target;
  } kCases[] = {
      {"relative", "../elsewhere/file"},
      {"absolute", "/etc/hostname"},
      {"not utf8", std::string("caf\xE9/\xFF")},
      {"spaces and newline", "a b\nc"},
      {"past a first buffer", std::string(300, 'x')},
      {"near the limit", deep},
  };
  for (const auto& c : kCases) {
    const std::string path = box.at(std::string("link-") + c.name);
    ASSERT_EQ(sys::makeSymlink(c.target, path), 0u) << c.name;
    // Starts with old text so that the comparison fails if the call appends to the string or
    // leaves it as it was.
    std::string target = "stale";
    ASSERT_EQ(sys::readLinkTarget(path, target), 0u) << c.name;
    EXPECT_EQ(target, c.target) << c.name;
  }
  writeFile(box.at("plain"), "x");
  std::string target = "stale";
  // The system answers EINVAL when asked for the target of something that is no link; the output
  // must then be emptied, not left at its old value.
  EXPECT_EQ(sys::readLinkTarget(box.at("plain"), target), static_cast<unsigned int>(EINVAL));
  EXPECT_TRUE(target.empty());
  // The explicit length 3 keeps the NUL inside the string. As a C string the target would end
  // after "a" and a different link would be made, so the call has to refuse it.
  EXPECT_EQ(sys::makeSymlink(std::string("a\0b", 3), box.at("nul")),
            static_cast<unsigned int>(EINVAL));
  EXPECT_EQ(sys::makeSymlink("x", box.at("plain")), static_cast<unsigned int>(EEXIST));
  // A link to a folder is a link, not the folder.
  ASSERT_EQ(sys::makeSymlink(box.path(), box.at("to-folder")), 0u);
  sys::ItemFacts facts;
  ASSERT_EQ(sys::itemFactsOf(box.at("to-folder"), facts), 0u);
  EXPECT_EQ(facts.kind, sys::ItemKind::kSymlink);
}

TEST(ItemFactsPosix, HardLinksShareTheirIdentityAndGroupInScanOrder) {
  CliSandbox box;
  writeFile(box.at("a"), "shared");
  writeFile(box.at("single"), "own");
  ASSERT_EQ(sys::makeHardLink(box.at("a"), box.at("b")), 0u);
  ASSERT_EQ(sys::makeSymlink("a", box.at("link")), 0u);
  // A hard link to a symbolic link names the link itself.
  ASSERT_EQ(sys::makeHardLink(box.at("link"), box.at("link2")), 0u);
  EXPECT_EQ(sys::makeHardLink(box.at("a"), box.at("b")), static_cast<unsigned int>(EEXIST));
  HardLinkGroups groups;
  // The order of the rows matters, since the first name of an inode becomes the one later names
  // point to. "a" and "link" each open a group with a link count of 2, and "b" and "link2"
  // complete them; "single" has a count of 1 and links to nothing.
  static const struct {
    const char* name;
    sys::ItemKind kind;
    const char* linksTo;
  } kScan[] = {
      {"a", sys::ItemKind::kRegular, ""},
      {"link", sys::ItemKind::kSymlink, ""},
      {"single", sys::ItemKind::kRegular, ""},
      {"b", sys::ItemKind::kRegular, "a"},
      {"link2", sys::ItemKind::kSymlink, "link"},
  };
  for (const auto& item : kScan) {
    sys::ItemFacts facts;
    ASSERT_EQ(sys::itemFactsOf(box.at(item.name), facts), 0u) << item.name;
    EXPECT_EQ(facts.kind, item.kind) << item.name;
    const HardLinkGroups::Role role =
        groups.add(facts.device, facts.inode, facts.linkCount, item.name);
    EXPECT_EQ(role.firstPath, item.linksTo) << item.name;
  }
  // Both groups have been given as many names as their link count, so none may still be held.
  EXPECT_EQ(groups.openGroups(), 0u);
  // Still 2: the refused second attempt to make "b" has added no link.
  EXPECT_EQ(lstatOf(box.at("b")).st_nlink, 2u);
}

TEST(ItemFactsPosix, TimesAndBitsAreSetOnTheItemItself) {
  CliSandbox box;
  writeFile(box.at("target"), "t");
  ASSERT_EQ(sys::makeSymlink("target", box.at("link")), 0u);
  const struct stat targetBefore = lstatOf(box.at("target"));
  // About 1.6e18, which fits a signed 64-bit count (up to about 9.2e18). The odd nanoseconds show
  // up any rounding to microseconds or seconds.
  const std::int64_t atime = 1600000000LL * 1000000000 + 123456789;
  const std::int64_t mtime = 1500000000LL * 1000000000 + 987654321;
  ASSERT_EQ(sys::setItemTimes(box.at("link"), atime, mtime), 0u);
  sys::ItemFacts link;
  ASSERT_EQ(sys::itemFactsOf(box.at("link"), link), 0u);
  EXPECT_EQ(link.atimeNs, atime);
  EXPECT_EQ(link.mtimeNs, mtime);
  const struct stat targetAfter = lstatOf(box.at("target"));
  // Changing the link's times must not reach through to the target; its modification time is
  // compared in both parts.
  EXPECT_EQ(targetAfter.st_mtim.tv_sec, targetBefore.st_mtim.tv_sec);
  EXPECT_EQ(targetAfter.st_mtim.tv_nsec, targetBefore.st_mtim.tv_nsec);
  // Before 1970 too.
  ASSERT_EQ(sys::setItemTimes(box.at("target"), -1500000001, -2500000000LL), 0u);
  sys::ItemFacts target;
  ASSERT_EQ(sys::itemFactsOf(box.at("target"), target), 0u);
  // The nanosecond part of a timespec must lie in 0 to 999999999, so seconds have to be rounded
  // down: -1500000001 is -2 s plus 499999999 ns. Plain division would give -1 s and a negative
  // rest, which the system refuses.
  EXPECT_EQ(target.atimeNs, -1500000001);
  EXPECT_EQ(target.mtimeNs, -2500000000LL);

  // A link has no permissions that can be set here. The call must say so rather than follow the
  // link, and the next line checks that the target's mode is unchanged.
  EXPECT_TRUE(sys::isNotSupported(sys::setItemPermissions(box.at("link"), 0600)));
  EXPECT_EQ(lstatOf(box.at("target")).st_mode & 07777, targetBefore.st_mode & 07777);
  // Includes the set-group-ID bit, to show that more than the nine permission bits is carried
  // over.
  ASSERT_EQ(sys::setItemPermissions(box.at("target"), 02751), 0u);
  EXPECT_EQ(lstatOf(box.at("target")).st_mode & 07777, 02751u);
  ASSERT_EQ(sys::makeFifo(box.at("fifo"), 0644), 0u);
  // A blocking open of a FIFO for reading or writing alone waits for the other end, so this call
  // must get by without one or the test would hang.
  ASSERT_EQ(sys::setItemPermissions(box.at("fifo"), 0610), 0u);
  EXPECT_EQ(lstatOf(box.at("fifo")).st_mode & 07777, 0610u);
  EXPECT_TRUE(S_ISFIFO(lstatOf(box.at("fifo")).st_mode));
  EXPECT_EQ(sys::makeFifo(box.at("fifo"), 0644), static_cast<unsigned int>(EEXIST));
}

TEST(ItemFactsPosix, OwnersAreSetByNumberAndByKnownName) {
  if (!isRoot()) GTEST_SKIP() << "setting owners needs root";
  CliSandbox box;
  writeFile(box.at("file"), "x");
  ASSERT_EQ(sys::makeSymlink("file", box.at("link")), 0u);
  // A FIFO is not a device kind, so the call must fail; which code it gives is left open.
  EXPECT_FALSE(sys::makeDevice(box.at("dev"), sys::ItemKind::kFifo, 0600, 0) == 0u);
  ASSERT_EQ(sys::setOwner(box.at("link"), 1234, 5678), 0u);
  sys::ItemFacts link;
  ASSERT_EQ(sys::itemFactsOf(box.at("link"), link), 0u);
  EXPECT_EQ(link.uid, 1234u);
  EXPECT_EQ(link.gid, 5678u);
  EXPECT_EQ(lstatOf(box.at("file")).st_uid, 0u) << "the link's target keeps its owner";
  // Ids without a name here have empty names.
  ASSERT_EQ(sys::setOwner(box.at("file"), 4000001, 4000002), 0u);
  sys::ItemFacts file;
  ASSERT_EQ(sys::itemFactsOf(box.at("file"), file), 0u);
  EXPECT_EQ(file.uid, 4000001u);
  EXPECT_TRUE(file.userName.empty());
  EXPECT_TRUE(file.groupName.empty());
  // A name known here wins over the stored number.
  file.userName = "root";
  file.groupName = nameOfGroup(0);
  const OwnerIds byName = ownerToRestore(file, false);
  EXPECT_EQ(byName.uid, 0u);
  EXPECT_EQ(byName.gid, 0u);
  const OwnerIds byNumber = ownerToRestore(file, true);
  EXPECT_EQ(byNumber.uid, 4000001u);
  // Starts at 99, so that the 0 found for root can't be a value that was there before.
  std::uint32_t id = 99;
  EXPECT_TRUE(sys::userIdOf("root", id));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(sys::groupIdOf("zelkdb-test-no-such-group", id));
  EXPECT_EQ(sys::userNameOf(0), "root");
}

TEST(ItemFactsPosix, ExtendedAttributesOfTheItemItself) {
  CliSandbox box;
  writeFile(box.at("file"), "x");
  // The length is given because the literal holds a NUL: all four bytes, with the NUL and the
  // non-text 0xFF, must survive as the value.
  const std::string binary("a\0b\xFF", 4);
  const std::string large(3000, 'v');
  ASSERT_EQ(sys::setAttribute(box.at("file"), "user.binary", binary), 0u);
  ASSERT_EQ(sys::setAttribute(box.at("file"), "user.large", large), 0u);
  ASSERT_EQ(sys::setAttribute(box.at("file"), "user.empty", ""), 0u);
  if (isRoot()) {
    ASSERT_EQ(sys::setAttribute(box.at("file"), "trusted.zelkdb", "t"), 0u);
  }
  std::string value;
  ASSERT_EQ(sys::getAttribute(box.at("file"), "user.binary", value), 0u);
  EXPECT_EQ(value, binary);
  EXPECT_EQ(sys::getAttribute(box.at("file"), "user.none", value),
            static_cast<unsigned int>(ENODATA));

  std::vector<Attribute> kept;
  ASSERT_EQ(readKeptAttributes(box.at("file"), false, kept), 0u);
  ASSERT_EQ(kept.size(), 3u);
  // The attributes were set in the order binary, large, empty but are expected back sorted by
  // name. The later comparison of two lists by index relies on a stable order too.
  EXPECT_EQ(kept[0].name, "user.binary");
  EXPECT_EQ(kept[1].name, "user.empty");
  EXPECT_EQ(kept[1].value, "");
  EXPECT_EQ(kept[2].value, large);
  std::vector<Attribute> all;
  ASSERT_EQ(readKeptAttributes(box.at("file"), true, all), 0u);
  // The fourth one is "trusted.zelkdb", which was set only when running as root.
  EXPECT_EQ(all.size(), isRoot() ? 4u : 3u);

  writeFile(box.at("copy"), "x");
  ASSERT_EQ(writeAttributes(box.at("copy"), isRoot(), all), 0u);
  std::vector<Attribute> copied;
  ASSERT_EQ(readKeptAttributes(box.at("copy"), true, copied), 0u);
  ASSERT_EQ(copied.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(copied[i].name, all[i].name);
    EXPECT_EQ(copied[i].value, all[i].value) << all[i].name;
  }

  // A link's own attributes, never its target's: Linux refuses "user." ones
  // on links, and the listing does not reach the target.
  ASSERT_EQ(sys::makeSymlink("file", box.at("link")), 0u);
  EXPECT_EQ(sys::setAttribute(box.at("link"), "user.x", "1"), static_cast<unsigned int>(EPERM));
  // The list still holds the three attributes of the file read earlier, so an empty result also
  // shows that the call clears its output.
  ASSERT_EQ(readKeptAttributes(box.at("link"), false, kept), 0u);
  EXPECT_TRUE(kept.empty());
}

TEST(ItemFactsPosix, AFileSystemWithoutAttributesAnswersNotSupported) {
  // procfs keeps no extended attributes: it lists none and refuses to set
  // (on a file the process may write, so that permission is not the answer).
  const std::string path = "/proc/self/comm";
  const unsigned int set = sys::setAttribute(path, "user.x", "1");
  EXPECT_TRUE(sys::isNotSupported(set)) << set;
  EXPECT_EQ(set, sys::notSupportedCode());
  // The refusal of a single attribute must come through the function that writes a whole list, in
  // a form the caller can still recognise.
  EXPECT_TRUE(sys::isNotSupported(writeAttributes(path, false, {{"user.x", "1"}})));
  std::vector<Attribute> kept;
  // Reading differs from setting: no attributes is a valid answer, so the call succeeds with an
  // empty list.
  EXPECT_EQ(readKeptAttributes(path, false, kept), 0u);
  EXPECT_TRUE(kept.empty());
}

// Writes bytes at each offset of a file made with size (holes elsewhere).
void makeSparse(const std::string& path, std::int64_t size,
                const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, bytes] : pieces) {
    // Writing past the current end leaves a hole in between. A short write counts as a failure,
    // since the missing part would read as zeros.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
  }
  // Comes after the pieces, as it fixes the final size: it adds the trailing hole, and with no
  // pieces it makes the whole file one hole.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// The bytes of a file's data extents; with the extents and the size they
// are its whole content (the rest reads as zeros), without reading a GiB
// of holes.
std::string dataOf(const std::string& path, const std::vector<sys::Extent>& extents) {
  sys::File in;
  EXPECT_EQ(in.openRead(path), 0u) << path;
  std::string data;
  for (const sys::Extent& extent : extents) {
    std::string bytes(static_cast<std::size_t>(extent.length), '\0');
    std::size_t got = 0;
    EXPECT_EQ(in.readAt(extent.offset, bytes.data(), bytes.size(), got), 0u);
    // A short read would leave zeros at the end of the buffer that look like real data, so the
    // count is checked as well as the code.
    EXPECT_EQ(got, bytes.size());
    data += bytes;
  }
  return data;
}

TEST(ItemFactsPosix, ASparseFileIsReadByItsExtentsAndWrittenBackSparse) {
  CliSandbox box;
  constexpr std::int64_t kGiB = 1LL << 30;
  // Pieces start and end on multiples of 4096, so that a file system with blocks of this size can
  // report extents that match them exactly. The second piece covers blocks 131072 and 131073 and
  // the third block 131136, with 62 blocks of hole between.
  constexpr std::int64_t kBlock = 4096;
  const std::string first(kBlock, 'a');
  const std::string middle(2 * kBlock, 'b');
  const std::string last(kBlock, 'c');
  // Data ends well before the size: a trailing hole.
  const std::vector<std::pair<std::int64_t, std::string>> pieces = {
      {0, first}, {kGiB / 2, middle}, {kGiB / 2 + 64 * kBlock, last}};
  makeSparse(box.at("sparse"), kGiB, pieces);
  const struct stat original = lstatOf(box.at("sparse"));
  // st_blocks counts units of 512 bytes. The data is 4 blocks of 4096, or 16 KiB, so 1 MiB leaves
  // ample room for metadata while a fully allocated GiB fails at once.
  ASSERT_LT(original.st_blocks * 512, 1 << 20) << "the file system keeps holes";

  std::vector<sys::Extent> extents;
  std::int64_t size = 0;
  ASSERT_EQ(sys::dataExtentsOf(box.at("sparse"), extents, size), 0u);
  EXPECT_EQ(size, kGiB);
  ASSERT_EQ(extents.size(), pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(extents[i].offset, pieces[i].first) << i;
    EXPECT_EQ(extents[i].length, static_cast<std::int64_t>(pieces[i].second.size())) << i;
  }

  sys::File in;
  ASSERT_EQ(in.openRead(box.at("sparse")), 0u);
  sys::SparseFile out;
  ASSERT_EQ(out.create(box.at("copy")), 0u);
  for (const sys::Extent& extent : extents) {
    std::string bytes(static_cast<std::size_t>(extent.length), '\0');
    std::size_t got = 0;
    ASSERT_EQ(in.readAt(extent.offset, bytes.data(), bytes.size(), got), 0u);
    ASSERT_EQ(got, bytes.size());
    ASSERT_EQ(out.writeAt(extent.offset, bytes.data(), bytes.size()), 0u);
  }
  // The last extent ends at 537137152, far short of 1073741824. Only this call tells the copy its
  // full size, so without it the trailing hole would be lost.
  ASSERT_EQ(out.finish(size), 0u);
  const struct stat copy = lstatOf(box.at("copy"));
  EXPECT_EQ(copy.st_size, kGiB);
  // Allows 16 units of 512 bytes, 8 KiB, since metadata may be laid out differently. A copy with
  // its holes filled in would be far above that.
  EXPECT_LE(copy.st_blocks, original.st_blocks + 16);
  EXPECT_EQ(copy.st_mode & 07777, 0600u);
  std::vector<sys::Extent> copied;
  ASSERT_EQ(sys::dataExtentsOf(box.at("copy"), copied, size), 0u);
  EXPECT_EQ(size, kGiB);
  ASSERT_EQ(copied.size(), extents.size());
  for (std::size_t i = 0; i < extents.size(); ++i) {
    EXPECT_EQ(copied[i].offset, extents[i].offset) << i;
    EXPECT_EQ(copied[i].length, extents[i].length) << i;
  }
  // The extents alone would also match if the bytes were wrong or swapped, so the data is compared
  // too, joined in order of offset.
  EXPECT_EQ(dataOf(box.at("copy"), copied), first + middle + last);
}

TEST(ItemFactsPosix, ExtentsOfFilesWithoutDataAndOfOtherItems) {
  CliSandbox box;
  writeFile(box.at("empty"), "");
  makeSparse(box.at("all-hole"), 1 << 20, {});
  // 10000 is no multiple of 4096: the data takes three such blocks, 12288 bytes, so an extent
  // rounded up to whole blocks would show.
  writeFile(box.at("dense"), std::string(10000, 'd'));
  ASSERT_EQ(sys::makeSymlink("dense", box.at("link")), 0u);
  ASSERT_EQ(sys::makeFifo(box.at("fifo"), 0600), 0u);
  static const struct {
    const char* name;
    unsigned int code;
    std::int64_t size;
    std::size_t extents;
  } kCases[] = {
      {"empty", 0, 0, 0},
      {"all-hole", 0, 1 << 20, 0},
      {"dense", 0, 10000, 1},
      // Never through a link; a FIFO does not block the call.
      {"link", ELOOP, 0, 0},
      {"fifo", sys::notRegularCode(), 0, 0},
      {"missing", ENOENT, 0, 0},
  };
  for (const auto& c : kCases) {
    // Both outputs start with values no case expects. A failing call must therefore reset them to
    // no extents and size 0, not just return its code.
    std::vector<sys::Extent> extents = {{1, 1}};
    std::int64_t size = -1;
    EXPECT_EQ(sys::dataExtentsOf(box.at(c.name), extents, size), c.code) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    EXPECT_EQ(extents.size(), c.extents) << c.name;
  }
  std::vector<sys::Extent> dense;
  std::int64_t size = 0;
  if (isRoot()) {
    // A device is refused without being opened.
    ASSERT_EQ(sys::makeDevice(box.at("null"), sys::ItemKind::kCharDevice, 0666, makedev(1, 3)),
              0u);
    EXPECT_EQ(sys::dataExtentsOf(box.at("null"), dense, size), sys::notRegularCode());
  }
  ASSERT_EQ(sys::dataExtentsOf(box.at("dense"), dense, size), 0u);
  ASSERT_EQ(dense.size(), 1u);
  EXPECT_EQ(dense[0].offset, 0);
  EXPECT_EQ(dense[0].length, 10000) << "an extent ends at the file's size";
  // A file that ends in data is written whole, the size set again.
  sys::SparseFile out;
  ASSERT_EQ(out.create(box.at("rewritten")), 0u);
  const std::string bytes = readFile(box.at("dense"));
  ASSERT_EQ(out.writeAt(0, bytes.data(), bytes.size()), 0u);
  ASSERT_EQ(out.finish(10000), 0u);
  EXPECT_EQ(readFile(box.at("rewritten")), bytes);
  // The first finish has ended the work on this file, so another call has no open file to act on
  // and must report that.
  EXPECT_EQ(out.finish(1), static_cast<unsigned int>(EBADF)) << "finished once";
}

// createNew makes a file only where nothing is (a link is not followed);
// a SparseFile used again sets each file's size from that file's writes.
TEST(ItemFactsPosix, ASparseFileMadeNewLeavesWhatIsThereAndEachFileGetsItsOwnSize) {
  CliSandbox box;
  writeFile(box.at("file"), "kept");
  writeFile(box.at("aim"), "aim");
  ASSERT_EQ(sys::makeSymlink(box.at("aim"), box.at("link")), 0u);
  ASSERT_EQ(sys::makeSymlink("nowhere", box.at("dangling")), 0u);
  ASSERT_EQ(sys::makeFolder(box.at("folder")), 0u);
  sys::SparseFile out;
  // The dangling link is the telling case: its target doesn't exist, so a create that followed the
  // link would succeed and make "nowhere". The access check below shows that it wasn't made.
  for (const char* name : {"file", "link", "dangling", "folder"}) {
    EXPECT_EQ(out.createNew(box.at(name)), static_cast<unsigned int>(EEXIST)) << name;
  }
  EXPECT_EQ(readFile(box.at("file")), "kept");
  EXPECT_EQ(readFile(box.at("aim")), "aim");
  EXPECT_NE(::access(box.at("nowhere").c_str(), F_OK), 0);

  // The same object is used after four refusals, so a failed createNew must leave it ready for
  // another file.
  ASSERT_EQ(out.createNew(box.at("first")), 0u);
  ASSERT_EQ(out.writeAt(0, "0123456789", 10), 0u);
  ASSERT_EQ(out.finish(10), 0u);
  EXPECT_EQ(lstatOf(box.at("first")).st_mode & 07777, 0600u);
  // Fewer bytes written than the size of the one before: a trailing hole.
  ASSERT_EQ(out.createNew(box.at("second")), 0u);
  ASSERT_EQ(out.writeAt(0, "abcd", 4), 0u);
  // Here 4 bytes are written and the size is 10, the same as the file before. If the end of that
  // file were remembered, the size would seem reached already and the six zero bytes would be
  // missing.
  ASSERT_EQ(out.finish(10), 0u);
  EXPECT_EQ(readFile(box.at("second")), std::string("abcd") + std::string(6, '\0'));
  // Over a longer file: made empty first.
  ASSERT_EQ(out.create(box.at("first")), 0u);
  ASSERT_EQ(out.writeAt(0, "xyz", 3), 0u);
  ASSERT_EQ(out.finish(3), 0u);
  EXPECT_EQ(readFile(box.at("first")), "xyz");
}

}  // namespace
}  // namespace zelkdb::cli::testing
