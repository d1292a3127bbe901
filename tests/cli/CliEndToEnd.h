// The fixture of the tool's end-to-end tests: a sandbox with a source
// tree, a store and a database folder (with names outside ASCII), and the
// runs of zelkdb on them.
#ifndef ZELKDB_TESTS_CLI_CLIENDTOEND_H_
#define ZELKDB_TESTS_CLI_CLIENDTOEND_H_

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CliProcessSupport.h"

namespace zelkdb::cli::testing {

inline std::string randomBytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

// Every object and pack under its final name is whole: each pack parses,
// and every object holds the bytes its name promises.
inline void expectWholeObjects(const std::string& store, const std::string& when) {
  std::vector<std::string> damaged;
  (void)storeObjects(store, &damaged);
  EXPECT_TRUE(damaged.empty()) << when << ": " << damaged.size()
                               << " half-written objects or packs, the first "
                               << (damaged.empty() ? "" : damaged.front());
}

class CliEndToEnd : public ::testing::Test {
 protected:
  RunResult zelkdb(std::vector<std::string> args) const {
    args.insert(args.end(), {"--db", db_});
    return box_.run(args);
  }
  RunResult backup(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"backup", src_, dst_, "-q", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return zelkdb(args);
  }
  // Restores version (-1: the default) into a fresh folder and answers it.
  std::string restoreVersion(int version) const {
    const std::string target = box_.at("restored-" + std::to_string(version));
    std::vector<std::string> args = {"restore", "src", target, "-q"};
    if (version > 0) args.insert(args.end(), {"--version", std::to_string(version)});
    RunResult r = zelkdb(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return target;
  }

  CliSandbox box_;
  std::string src_ = box_.at("src");
  std::string dst_ = box_.at("dst-\xE6\x95\xB0\xE6\x8D\xAE");  // "dst-数据"
  std::string db_ = box_.at("db-d\xC3\xA4t\xC3\xA4");          // "db-dätä"
};

}  // namespace zelkdb::cli::testing

#endif  // ZELKDB_TESTS_CLI_CLIENDTOEND_H_
