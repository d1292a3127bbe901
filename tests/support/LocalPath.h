// Paths as the library builds them on this system, for expectations that a
// test writes with "/": a path the library joins with the system's separator
// is "a\b" on Windows and "a/b" on Linux.
#ifndef ZELKDB_TESTS_SUPPORT_LOCALPATH_H_
#define ZELKDB_TESTS_SUPPORT_LOCALPATH_H_

#include <string>

#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/platform/Platform.h"

namespace zelkdb::testing {

// `path` with every "/" replaced by the system's separator (kPathSeparator).
inline std::string localPath(std::string path) {
  return replaceAll(std::move(path), "/", std::string(1, kPathSeparator));
}

inline std::wstring localPath(std::wstring path) {
  return replaceAll(std::move(path), L"/", std::wstring(1, static_cast<wchar_t>(kPathSeparator)));
}

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_LOCALPATH_H_
