// A fresh temporary folder per test, removed when the object goes away.
// It also points the library's data folder at the folder "xdg" inside it
// (XDG_DATA_HOME on Linux, the platform's test seam on Windows), so that
// nothing a test does reaches the real data folder.
#ifndef ZELKDB_TESTS_SUPPORT_TEMPDIR_H_
#define ZELKDB_TESTS_SUPPORT_TEMPDIR_H_

#include <string>

namespace zelkdb::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute UTF-8 path of the folder, without a trailing separator.
  const std::string& path() const { return path_; }
  // path() + the system's separator + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
  std::string previousXdg_;
  bool hadXdg_ = false;
};

// Reads a whole file (UTF-8 path) as bytes ("" when it cannot be read).
std::string readFileBytes(const std::string& path);
// Writes bytes to a file, replacing it.
bool writeFileBytes(const std::string& path, const std::string& bytes);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_TEMPDIR_H_
