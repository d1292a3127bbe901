// The tool on a tree with every kind of item a POSIX system has: links of
// every sort, hard links, FIFOs, devices, sockets, extended attributes,
// owners and a large sparse file; and restores of chosen paths. The parts
// that need root (owners, devices, other namespaces) run only as root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

bool isRoot() { return ::geteuid() == 0; }

// Everything the restore must keep of one item, as one line of text: kind,
// bits, owner, modification time, link target, link count, user.* and
// other attributes (the names and values).
std::string itemFactsText(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  std::ostringstream out;
  out << "type=" << (st.st_mode & S_IFMT) << " mode=" << std::oct << (st.st_mode & 07777)
      << std::dec << " owner=" << st.st_uid << ":" << st.st_gid << " mtime=" << st.st_mtim.tv_sec
      << "." << st.st_mtim.tv_nsec;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    out << " target=" << std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  } else {
    out << " links=" << st.st_nlink << " size=" << st.st_size;
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) out << " rdev=" << st.st_rdev;
  char names[4096];
  const ssize_t listed = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < listed;) {
    const std::string name(names + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    char value[4096];
    const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    out << " xattr:" << name << "="
        << std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  return out.str();
}

// The facts of every item below root by relative path (links not followed),
// leaving out the names in skip.
void addTreeFacts(const std::string& root, const std::string& relative,
                  const std::vector<std::string>& skip, std::map<std::string, std::string>& facts) {
  for (const auto& entry : fs::directory_iterator(root + "/" + relative)) {
    const std::string name = entry.path().filename().string();
    const std::string child = relative.empty() ? name : relative + "/" + name;
    if (std::find(skip.begin(), skip.end(), child) != skip.end()) continue;
    const std::string path = root + "/" + child;
    facts[child] = itemFactsText(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      addTreeFacts(root, child, skip, facts);
  }
}

std::map<std::string, std::string> treeFacts(const std::string& root,
                                             const std::vector<std::string>& skip = {}) {
  std::map<std::string, std::string> facts;
  addTreeFacts(root, "", skip, facts);
  return facts;
}

std::int64_t blocksOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) : -1;
}

// The lines of `diff -r --no-dereference` that are not about the special
// files diff cannot compare (FIFOs and devices it names as such).
std::vector<std::string> treeDifferences(const std::string& a, const std::string& b) {
  const std::string command = "diff -r --no-dereference '" + a + "' '" + b + "' 2>&1";
  std::vector<std::string> lines;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"diff cannot run"};
  char line[8192];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text(line);
    if (text.find(" is a fifo while file ") != std::string::npos ||
        text.find(" is a character special file while file ") != std::string::npos) {
      continue;
    }
    lines.push_back(text);
  }
  ::pclose(pipe);
  return lines;
}

class CliItemKinds : public CliEndToEnd {
 protected:
  // A source with every kind of item; the root-only ones when root.
  void makeEveryKind() {
    writeFile(src_ + "/docs/report.md", "the report\n");
    writeFile(src_ + "/docs/deep/notes.txt", "notes\n");
    writeFile(src_ + "/outside.txt", "x");
    ASSERT_EQ(::symlink("docs/report.md", (src_ + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("docs", (src_ + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hostname", (src_ + "/to-system").c_str()), 0);
    ASSERT_EQ(::symlink(box_.at("beyond-source").c_str(), (src_ + "/to-beyond").c_str()), 0);
    ASSERT_EQ(::symlink("no/such/thing", (src_ + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop-b", (src_ + "/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (src_ + "/loop-b").c_str()), 0);
    writeFile(src_ + "/pair-1", "two names\n");
    ASSERT_EQ(::link((src_ + "/pair-1").c_str(), (src_ + "/docs/pair-2").c_str()), 0);
    writeFile(src_ + "/triple-1", "three names\n");
    ASSERT_EQ(::link((src_ + "/triple-1").c_str(), (src_ + "/triple-2").c_str()), 0);
    ASSERT_EQ(::link((src_ + "/triple-1").c_str(), (src_ + "/docs/deep/triple-3").c_str()), 0);
    ASSERT_EQ(::mkfifo((src_ + "/fifo").c_str(), 0640), 0);
    writeFile(src_ + "/tagged.txt", "with attributes\n");
    ASSERT_EQ(::setxattr((src_ + "/tagged.txt").c_str(), "user.colour", "blue", 4, 0), 0)
        << "the test folder's file system keeps no user attributes";
    ASSERT_EQ(::setxattr((src_ + "/tagged.txt").c_str(), "user.empty", "", 0, 0), 0);
    ASSERT_EQ(::chmod((src_ + "/docs/deep").c_str(), 0750), 0);
    ASSERT_EQ(::chmod((src_ + "/tagged.txt").c_str(), 0600), 0);
    makeSparse(src_ + "/sparse.img");
    makeSocket(src_ + "/sock");
    if (isRoot()) {
      writeFile(src_ + "/owned.txt", "someone else's\n");
      ASSERT_EQ(::chown((src_ + "/owned.txt").c_str(), 1234, 5678), 0);
      ASSERT_EQ(::lchown((src_ + "/to-file").c_str(), 1234, 5678), 0);
      ASSERT_EQ(::mknod((src_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
      ASSERT_EQ(::setxattr((src_ + "/owned.txt").c_str(), "trusted.kept", "t", 1, 0), 0);
    }
  }

  // 1 GiB with a few KB of data at three places.
  static void makeSparse(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(2000, 'd');
    for (off_t offset : {off_t{0}, off_t{300} << 20, (off_t{1} << 30) - 2000}) {
      ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), 2000);
    }
    ASSERT_EQ(::close(fd), 0);
  }

  static void makeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  // The restored tree matches the source item by item, the socket left out.
  void expectSameTree(const std::string& target, const std::string& how) const {
    EXPECT_EQ(treeFacts(target), treeFacts(src_, {"sock"})) << how;
    const std::vector<std::string> differences = treeDifferences(src_, target);
    ASSERT_EQ(differences.size(), 1u) << how << ": " << differences.front();
    EXPECT_NE(differences.front().find("Only in " + src_ + ": sock"), std::string::npos)
        << how << ": " << differences.front();
    // Holes stay holes: 6 KB of data, not 1 GiB (512-byte blocks).
    EXPECT_LT(blocksOf(target + "/sparse.img"), 1024) << how;
    EXPECT_EQ(readFile(target + "/sparse.img"), readFile(src_ + "/sparse.img")) << how;
  }

  RunResult restoreAlone(std::vector<std::string> args) const {
    args.insert(args.end(), {"--from", dst_, "--db", box_.at("another-db")});
    return box_.run(args);
  }
};

TEST_F(CliItemKinds, EveryKindOfItemIsKeptAndComesBackAsItWas) {
  makeEveryKind();
  RunResult b = backup();
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  EXPECT_NE(b.err.find("sock: a socket"), std::string::npos) << b.err;
  const Json::Value summary = parseJson(b.out);
  EXPECT_EQ(summary["failed"].asInt(), 0) << b.out;
  // The version's listing names each item by its kind.
  RunResult listed = zelkdb({"ls", "src", "--json", "--recursive"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::map<std::string, std::string> types;
  for (const auto& item : parseJson(listed.out))
    types[item["path"].asString()] = item["type"].asString();
  const std::map<std::string, std::string> expectedTypes = {
      {"to-folder", "symlink"}, {"dangling", "symlink"}, {"docs/pair-2", "hardlink"},
      {"pair-1", "file"},       {"fifo", "fifo"},        {"sock", "socket"},
      {"docs", "folder"}};
  for (const auto& [path, type] : expectedTypes) EXPECT_EQ(types[path], type) << path;

  // Through the database, and from DEST alone on a machine that does not
  // know the task.
  const std::string viaDatabase = box_.at("via-db");
  RunResult r = zelkdb({"restore", "src", viaDatabase, "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("sock: a socket; skipped"), std::string::npos) << r.err;
  expectSameTree(viaDatabase, "restored through the database");

  const std::string alone = box_.at("alone");
  r = restoreAlone({"restore", "src", alone, "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  expectSameTree(alone, "restored from DEST alone");

  // A second version of the unchanged tree keeps it all too.
  b = backup();
  ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  const std::string second = box_.at("second");
  r = zelkdb({"restore", "src", second, "-q", "--version", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  expectSameTree(second, "the second version");
}

TEST_F(CliItemKinds, ALaterNameWhoseFirstIsNotChosenComesBackAsACopy) {
  makeEveryKind();
  ASSERT_EQ(backup().exitCode, 0);
  for (const bool alone : {false, true}) {
    const std::string target = box_.at(alone ? "docs-alone" : "docs-db");
    std::vector<std::string> args = {"restore", "src", target, "-q", "docs"};
    RunResult r = alone ? restoreAlone(args) : zelkdb(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(readFile(target + "/docs/pair-2"), "two names\n");
    EXPECT_EQ(readFile(target + "/docs/deep/triple-3"), "three names\n");
    const std::vector<std::string> copies = {"pair-2", "deep/triple-3"};
    EXPECT_EQ(treeFacts(target + "/docs", copies), treeFacts(src_ + "/docs", copies))
        << (alone ? "from DEST alone" : "through the database");
    EXPECT_EQ(factsOf(target + "/docs/pair-2").mtimeNs, factsOf(src_ + "/pair-1").mtimeNs);
    EXPECT_FALSE(fs::exists(target + "/pair-1"));
  }
}

TEST_F(CliItemKinds, RestoreOfChosenPathsBringsBackOnlyThoseOnEachVersion) {
  writeFile(src_ + "/top.txt", "top");
  for (int version = 1; version <= 3; ++version) {
    const std::string v = std::to_string(version);
    writeFile(src_ + "/docs/a.txt", "a of version " + v);
    writeFile(src_ + "/docs/sub/only-" + v + ".txt", v);
    RunResult b = backup();
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
  }
  for (int version = 1; version <= 3; ++version) {
    const std::string v = std::to_string(version);
    for (const bool alone : {false, true}) {
      const std::string how = (alone ? "from DEST alone, version " : "version ") + v;
      auto restore = [&](const std::string& target, std::vector<std::string> paths) {
        std::vector<std::string> args = {"restore", "src", target, "-q", "--version", v};
        args.insert(args.end(), paths.begin(), paths.end());
        return alone ? restoreAlone(args) : zelkdb(args);
      };
      const std::string file = box_.at("file-" + v + (alone ? "-alone" : ""));
      RunResult r = restore(file, {"./docs/a.txt"});
      ASSERT_EQ(r.exitCode, 0) << how << r.out << r.err;
      EXPECT_EQ(regularFilesBelow(file), std::vector<std::string>{"docs/a.txt"}) << how;
      EXPECT_EQ(readFile(file + "/docs/a.txt"), "a of version " + v) << how;

      const std::string folder = box_.at("folder-" + v + (alone ? "-alone" : ""));
      r = restore(folder, {"docs/sub/"});
      ASSERT_EQ(r.exitCode, 0) << how << r.out << r.err;
      std::vector<std::string> expected;
      for (int i = 1; i <= version; ++i) {
        expected.push_back("docs/sub/only-" + std::to_string(i) + ".txt");
      }
      EXPECT_EQ(regularFilesBelow(folder), expected) << how;

      // A path the version does not hold: one line, exit 2, nothing written.
      const std::string none = box_.at("none-" + v + (alone ? "-alone" : ""));
      r = restore(none, {"docs/a.txt", "docs/sub/only-" + std::to_string(version + 1) + ".txt"});
      EXPECT_EQ(r.exitCode, 2) << how << r.out << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << how << r.err;
      EXPECT_NE(r.err.find("only-" + std::to_string(version + 1)), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(none)) << how;
    }
  }
  // A path that would leave TARGET is refused as an argument.
  RunResult r = zelkdb({"restore", "src", box_.at("up"), "../etc"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_FALSE(fs::exists(box_.at("up")));
}

// Files restore in place where nothing is at their path, and through a
// temporary name where something is: a link planted there is replaced, not
// written through; a read-only file of other bytes is replaced whole; and
// the facts the catalog gives (a set-user-id file of another owner as root,
// both times) come out the same either way.
TEST_F(CliItemKinds, FilesComeBackTheSameOverWhatIsAtTheirPathsAndOverNothing) {
  writeFile(src_ + "/plain.txt", "plain\n");
  writeFile(src_ + "/docs/read-only.txt", "stored bytes\n");
  ASSERT_EQ(::chmod((src_ + "/docs/read-only.txt").c_str(), 0444), 0);
  writeFile(src_ + "/docs/tool", "a program\n");
  if (isRoot()) {
    ASSERT_EQ(::chown((src_ + "/docs/tool").c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(::chmod((src_ + "/docs/tool").c_str(), 04755), 0);
  ASSERT_EQ(backup().exitCode, 0);

  const std::string outside = box_.at("outside.txt");
  writeFile(outside, "not to be touched\n");
  // Through the database, and from DEST alone.
  for (const bool alone : {false, true}) {
    const std::string fresh = box_.at(alone ? "fresh-alone" : "fresh");
    const std::string over = box_.at(alone ? "over-alone" : "over");
    fs::create_directories(over + "/docs");
    ASSERT_EQ(::symlink(outside.c_str(), (over + "/plain.txt").c_str()), 0);
    writeFile(over + "/docs/read-only.txt", "other, longer bytes than stored\n");
    ASSERT_EQ(::chmod((over + "/docs/read-only.txt").c_str(), 0444), 0);
    for (const std::string& target : {fresh, over, fresh}) {  // the last over itself
      RunResult r = alone ? restoreAlone({"restore", "src", target, "-q"})
                          : zelkdb({"restore", "src", target, "-q"});
      ASSERT_EQ(r.exitCode, 0) << target << r.out << r.err;
      EXPECT_EQ(treeFacts(target), treeFacts(src_)) << target;
      EXPECT_EQ(readFile(target + "/docs/read-only.txt"), "stored bytes\n") << target;
      for (const char* name : {"plain.txt", "docs/tool"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((target + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_atim.tv_sec, st.st_mtim.tv_sec) << target << " " << name;
        EXPECT_EQ(st.st_atim.tv_nsec, st.st_mtim.tv_nsec) << target << " " << name;
      }
      for (const auto& entry : fs::recursive_directory_iterator(target)) {
        EXPECT_EQ(entry.path().filename().string().find(".zelkdb-part"), std::string::npos)
            << "left behind: " << entry.path();
      }
    }
  }
  EXPECT_EQ(readFile(outside), "not to be touched\n");
}

}  // namespace
}  // namespace zelkdb::cli::testing
