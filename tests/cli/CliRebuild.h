// The fixture of the rebuild tests: what the readers show of a task's
// versions, and the rebuild's answer.
#ifndef ZELKDB_TESTS_CLI_CLIREBUILD_H_
#define ZELKDB_TESTS_CLI_CLIREBUILD_H_

#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "CliEndToEnd.h"

namespace zelkdb::cli::testing {

class CliRebuild : public CliEndToEnd {
 protected:
  // What the readers show of every version: status, and per version files,
  // errors and the diff from the version before.
  struct Shown {
    std::string status;
    std::map<int, std::string> files;
    std::map<int, std::string> errors;
    std::map<int, std::string> diffs;
  };
  Shown shown(int versions) const {
    Shown s;
    s.status = run({"status", "--json"});
    for (int v = 1; v <= versions; ++v) {
      const std::string version = std::to_string(v);
      s.files[v] = run({"files", "src", "--version", version, "--limit", "1000", "--json"});
      s.errors[v] = run({"errors", "src", "--version", version, "--json"});
      if (v > 1) s.diffs[v] = run({"diff", "src", std::to_string(v - 1), version, "--json"});
    }
    return s;
  }
  std::string run(std::vector<std::string> args) const {
    RunResult r = zelkdb(std::move(args));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.out;
  }
  // The rebuild's answer for the one task of DEST.
  Json::Value rebuild(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"rebuild", dst_, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = zelkdb(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value tasks = parseJson(r.out)["tasks"];
    EXPECT_EQ(tasks.size(), 1u) << r.out;
    return tasks[0];
  }
  // Three versions: files added, changed and removed, a chunked file
  // changed in its middle, an empty file.
  std::map<int, std::map<std::string, FileState>> threeVersions() {
    std::mt19937 rng(23);
    std::map<int, std::map<std::string, FileState>> trees;
    writeFile(src_ + "/big.bin", randomBytes(rng, 9 * 1024 * 1024 + 5));
    writeFile(src_ + "/notes/a.txt", "one\n");
    writeFile(src_ + "/notes/deep/b.txt", "bee\n");
    writeFile(src_ + "/empty.txt", "");
    for (int version = 1; version <= 3; ++version) {
      if (version == 2) {
        writeFile(src_ + "/notes/a.txt", "two, longer\n");
        writeFile(src_ + "/added.bin", randomBytes(rng, 70000));
        std::string big = readFile(src_ + "/big.bin");
        big[5 * 1024 * 1024] ^= 0x5A;
        writeFile(src_ + "/big.bin", big);
      } else if (version == 3) {
        removeTree(src_ + "/notes/deep");
        removeTree(src_ + "/added.bin");
      }
      RunResult r = backup();
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      trees[version] = treeState(src_);
    }
    return trees;
  }
};

}  // namespace zelkdb::cli::testing

#endif  // ZELKDB_TESTS_CLI_CLIREBUILD_H_
