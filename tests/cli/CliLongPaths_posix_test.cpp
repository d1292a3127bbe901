// Relative paths longer than a stored text holds, up to the system's limit:
// a tree whose deepest file lies about 4,000 bytes below SOURCE, below a
// chain of folders that passes the bound of a stored text, is backed up
// (the second run reads nothing), listed, verified and restored byte for
// byte through the database and from DEST alone; and the rebuilt paths of
// its rows refuse a database whose names and folders do not match the
// nodes.
#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <ZELKDB/ZELKDBConsole.h>

#include "CliContext.h"
#include "CliEndToEnd.h"
#include "ItemPaths.h"
#include "RowPaths.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPathMax = 4096;  // with its terminating NUL
constexpr int kDepth = 19;

// The name of folder level i: 200 bytes of a kind that changes with the
// level (ASCII, two-byte characters, the characters the stored form
// escapes, a byte that is no UTF-8), so that the node's length in wide
// units differs from the path's in bytes.
std::string folderName(int i) {
  std::string name = "L" + std::to_string(i) + "-";
  switch (i % 4) {
    case 0: break;
    case 1: while (name.size() + 2 <= 200) name += "\xC3\xA9"; break;
    case 2: name += "it's 100%? "; break;
    case 3: name += "\xFF"; break;
  }
  name.resize(200, static_cast<char>('a' + i));
  return name;
}

// The exact bytes of a path member of the tool's JSON (its hex twin when
// the text is not UTF-8).
std::string pathBytes(const Json::Value& item) {
  if (!item.isMember("pathBytes")) return item["path"].asString();
  const std::string hex = item["pathBytes"].asString();
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

class CliLongPaths : public CliEndToEnd {
 protected:
  // The tree; every path stays below kPathMax wherever the test puts it.
  void makeTree() {
    std::string folder;
    for (int i = 0; i < kDepth; ++i) {
      folder += (i == 0 ? "" : "/") + folderName(i);
      folders_.insert(folder);
      if (i == 2) shallow_ = folder + "/shallow.txt";
      if (i == 10) longName_ = folder + "/" + std::string(250, 'n');
    }
    deepA_ = folder + "/" + std::string(179, 'f') + "a";
    deepB_ = folder + "/" + std::string(179, 'f') + "b";
    big_ = folder + "/big.bin";
    link_ = folder + "/link";
    std::mt19937 rng(4000);
    for (const std::string* path : {&shallow_, &longName_, &deepA_, &deepB_}) {
      writeFile(src_ + "/" + *path, randomBytes(rng, 1000 + rng() % 9000));
    }
    writeFile(src_ + "/" + big_, randomBytes(rng, 6 * 1024 * 1024 + 5));
    fs::create_symlink(std::string(179, 'f') + "a", src_ + "/" + link_);
    files_ = {shallow_, longName_, deepA_, deepB_, big_, link_};
  }

  // Restores into target (through the database, or from DEST alone with a
  // database that knows nothing of it) and compares it with the source.
  void expectRestored(const std::string& target, std::vector<std::string> extra,
                      const std::string& db, const std::string& how) const {
    ASSERT_LT(target.size() + 1 + deepA_.size(), kPathMax) << how;
    std::vector<std::string> args = {"restore", "src", target, "-q", "--db", db};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = box_.run(args);
    ASSERT_EQ(r.exitCode, 0) << how << ": " << r.out << r.err;
    EXPECT_TRUE(treeState(target) == treeState(src_)) << how;
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(target + "/" + link_, ec).string(), std::string(179, 'f') + "a")
        << how;
  }

  std::set<std::string> folders_;
  std::string shallow_, longName_, deepA_, deepB_, big_, link_;
  std::vector<std::string> files_;
};

TEST_F(CliLongPaths, PathsUpToTheSystemsLimitAreBackedUpListedAndRestored) {
  makeTree();
  ASSERT_GT(deepA_.size(), 3990u);
  ASSERT_LT(src_.size() + 1 + deepA_.size(), kPathMax);

  RunResult first = backup();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const Json::Value one = parseJson(first.out);
  EXPECT_EQ(one["failed"].asInt(), 0) << first.out;
  EXPECT_EQ(one["failedFolders"].asInt(), 0) << first.out;
  EXPECT_EQ(one["files"].asInt(), static_cast<int>(files_.size())) << first.out;

  // The second run finds every file of the first by its node.
  RunResult second = backup();
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  const Json::Value two = parseJson(second.out);
  EXPECT_EQ(two["previousVersion"].asInt(), 1) << second.out;
  EXPECT_EQ(two["readFiles"].asInt(), 0) << second.out;
  EXPECT_EQ(two["unchangedFiles"].asInt(), static_cast<int>(files_.size()) - 1)
      << "every regular file: " << second.out;

  // files: every row by its path, the chunks of the large file by its path.
  RunResult files = zelkdb({"files", "src", "--version", "1", "--json", "--limit", "100"});
  ASSERT_EQ(files.exitCode, 0) << files.err;
  std::set<std::string> filePaths;
  int chunks = 0;
  const Json::Value rows = parseJson(files.out);
  for (const auto& item : rows["items"]) {
    const std::string path = pathBytes(item);
    if (item["type"].asString() == "chunk") {
      ++chunks;
      EXPECT_EQ(path.substr(0, big_.size() + 2), big_ + " [") << path.substr(3900);
    } else {
      filePaths.insert(path);
    }
  }
  EXPECT_EQ(filePaths, std::set<std::string>(files_.begin(), files_.end()));
  EXPECT_EQ(chunks, 2);

  // ls: every folder of the chain and every file by its whole path.
  RunResult listed = zelkdb({"ls", "src", "--recursive", "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  std::set<std::string> listedPaths;
  for (const auto& item : parseJson(listed.out)) listedPaths.insert(pathBytes(item));
  std::set<std::string> expected = folders_;
  expected.insert(files_.begin(), files_.end());
  EXPECT_EQ(listedPaths, expected);

  RunResult verify = zelkdb({"verify", "src"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  RunResult errors = zelkdb({"errors", "src", "--json"});
  ASSERT_EQ(errors.exitCode, 0) << errors.err;
  EXPECT_EQ(parseJson(errors.out)["errors"].size(), 0u) << errors.out;

  expectRestored(box_.at("restored"), {}, db_, "through the database");
  expectRestored(box_.at("alone"), {"--from", dst_}, box_.at("another-db"), "from DEST alone");

  // A chosen folder deep in the chain brings back what lies below it only.
  const std::string chosen = longName_.substr(0, longName_.rfind('/'));
  const std::string part = box_.at("part");
  RunResult r = zelkdb({"restore", "src", part, chosen, "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::set<std::string> restored;
  for (const auto& [path, state] : treeState(part)) restored.insert(path);
  EXPECT_EQ(restored, (std::set<std::string>{longName_, deepA_, deepB_, big_}));
}

// The paths that RowPaths rebuilds from a real database, and what it refuses
// when rows are damaged.
TEST_F(CliLongPaths, RowPathsRebuildLongPathsAndRefuseRowsThatDoNotMatchTheirNodes) {
  makeTree();
  RunResult first = backup();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  ASSERT_TRUE(startLibrary(db_));
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  ASSERT_TRUE(findTask("src", uid, *task));

  std::set<std::string> folderPaths;
  std::set<std::string> filePaths;
  std::unique_ptr<_tag_ZELK_FILE_INFO> deep;
  std::unique_ptr<_tag_ZELK_FILE_INFO> chunk;
  std::unique_ptr<_tag_ZELK_FOLDER_INFO> deepFolder;
  {
    const RowPaths paths(uid, 1);
    ASSERT_TRUE(forEachFolder(uid, 1, [&](const _tag_ZELK_FOLDER_INFO& row) {
      std::string path;
      EXPECT_TRUE(paths.pathOf(row, path)) << row.id;
      if (!path.empty()) folderPaths.insert(path);
      if (isLongNode(toUtf8(row.sNode)) && !deepFolder) {
        deepFolder = std::make_unique<_tag_ZELK_FOLDER_INFO>(row);
      }
      return true;
    }));
    ASSERT_TRUE(forEachRow(uid, 1, [&](const _tag_ZELK_FILE_INFO& row) {
      std::string path;
      EXPECT_TRUE(paths.pathOf(row, path)) << row.id;
      if (row.type == ZELK_ITEM_TYPE_CHUNK) {
        EXPECT_EQ(path, big_) << row.id;
        if (!chunk) chunk = std::make_unique<_tag_ZELK_FILE_INFO>(row);
      } else {
        filePaths.insert(path);
        if (path == deepA_) deep = std::make_unique<_tag_ZELK_FILE_INFO>(row);
      }
      return true;
    }));
  }
  EXPECT_EQ(folderPaths, folders_);
  EXPECT_EQ(filePaths, std::set<std::string>(files_.begin(), files_.end()));
  ASSERT_TRUE(deep && chunk && deepFolder);
  ASSERT_TRUE(isLongNode(toUtf8(deep->sNode)));

  // A chunk met without its file first is resolved through its file's row.
  {
    const RowPaths paths(uid, 1);
    std::string path;
    EXPECT_TRUE(paths.pathOf(*chunk, path));
    EXPECT_EQ(path, big_);
  }

  // Folders that a damaged database could hold: one that is its own
  // parent, one whose parent is gone.
  const std::string loopNode = nodeOfRelativePath(deepA_ + "/loop");
  const std::string orphanNode = nodeOfRelativePath(deepA_ + "/orphan");
  for (const auto& [id, pid, node] : {std::tuple{9001, 9001, loopNode},
                                      std::tuple{9002, 9999, orphanNode}}) {
    auto folder = std::make_unique<_tag_ZELK_FOLDER_INFO>(*deepFolder);
    folder->id = id;
    folder->pid = pid;
    (void)copyToWide(folder->sName, id == 9001 ? "loop" : "orphan");
    (void)copyToWide(folder->sNode, node);
    (void)copyToWide(folder->tNode, node);
    ASSERT_TRUE(NS_ZELK_DB::setBakFolderInfo(uid.c_str(), 1, *folder));
  }

  static const struct {
    const char* what;
    const char* name;  // nullptr: the row's own
    int pid;           // 0: the row's own
    int digestDigit;   // -1: the node as stored
  } kCases[] = {
      {"as stored", nullptr, 0, -1},
      {"another name", "other", 0, -1},
      {"a name of two components", "a/b", 0, -1},
      {"a name that climbs", "..", 0, -1},
      {"another folder", nullptr, kRootFolderId, -1},
      {"a folder that is not there", nullptr, 12345, -1},
      {"a folder that is its own parent", nullptr, 9001, -1},
      {"a folder whose parent is gone", nullptr, 9002, -1},
      {"a node with another digest", nullptr, 0, 5},
  };
  const RowPaths paths(uid, 1);
  for (const auto& c : kCases) {
    auto row = std::make_unique<_tag_ZELK_FILE_INFO>(*deep);
    if (c.name != nullptr) (void)copyToWide(row->sName, c.name);
    if (c.pid != 0) row->pid = c.pid;
    if (c.digestDigit >= 0) {
      std::string node = toUtf8(row->sNode);
      char& digit = node[node.size() - 1 - static_cast<std::size_t>(c.digestDigit)];
      digit = digit == '0' ? '1' : '0';
      (void)copyToWide(row->sNode, node);
    }
    std::string path = "unchanged";
    const bool ok = paths.pathOf(*row, path);
    const bool asStored = c.name == nullptr && c.pid == 0 && c.digestDigit < 0;
    EXPECT_EQ(ok, asStored) << c.what;
    EXPECT_EQ(path, asStored ? deepA_ : "unchanged") << c.what;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
