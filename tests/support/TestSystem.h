// What the tests do differently per system, one implementation per system
// (TestSystem_posix.cpp, TestSystem_windows.cpp): temporary folders and the
// redirection of the library's data folder.
#ifndef ZELKDB_TESTS_SUPPORT_TESTSYSTEM_H_
#define ZELKDB_TESTS_SUPPORT_TESTSYSTEM_H_

#include <optional>
#include <string>

namespace zelkdb::testing {

// A fresh folder with a unique name below the system's temporary folder; its
// absolute UTF-8 path, or "" when none can be made.
std::string makeUniqueTempFolder();

// Where the library's data folder is redirected: XDG_DATA_HOME on Linux, the
// platform layer's test seam on Windows (whose shell folder cannot be moved).
// nullopt: no redirection, the system's own folder.
std::optional<std::string> dataFolderSetting();
void setDataFolderSetting(const std::optional<std::string>& folder);

// Whether taking the write permission from a folder stops this process from
// writing in it: not for root on Linux, and never on Windows, whose read-only
// attribute on a folder does not stop writes into it.
bool folderModesStopWrites();

// Makes `link` a symbolic link to the folder `target`; false when the system
// refuses (Windows may require a privilege for it).
bool makeFolderLink(const std::string& target, const std::string& link);

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_TESTSYSTEM_H_
