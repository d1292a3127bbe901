// A started library in a temporary folder of its own for a whole benchmark
// run (XDG_DATA_HOME points into it too), removed at exit.
#ifndef ZELKDB_BENCH_BENCHSUPPORT_H_
#define ZELKDB_BENCH_BENCHSUPPORT_H_

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ZELKDB/ZELKDBConsole.h"

namespace zelkdb::bench {

class BenchFolder {
 public:
  // `beforeStart`, when given, runs once before the library starts (to
  // install SQLite hooks that must see every connection).
  explicit BenchFolder(const char* prefix, void (*beforeStart)() = nullptr) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    setenv("XDG_DATA_HOME", path_.c_str(), 1);
    if (beforeStart != nullptr) beforeStart();
    started_ = NS_ZELK_DB::startup((path_ + "/db/").c_str());
  }
  ~BenchFolder() {
    NS_ZELK_DB::stop();
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  bool started() const { return started_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool started_ = false;
};

}  // namespace zelkdb::bench

#endif  // ZELKDB_BENCH_BENCHSUPPORT_H_
