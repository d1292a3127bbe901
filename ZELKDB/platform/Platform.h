// The operating-system services the library needs, behind plain functions so
// that another platform can supply its own: the machine-wide application-data
// folder, the path of the running executable, and sleeping.
#ifndef ZELKDB_PLATFORM_PLATFORM_H_
#define ZELKDB_PLATFORM_PLATFORM_H_

#include <string>

namespace zelkdb {

// The machine's common application-data folder, UTF-8, without a trailing
// "/": $XDG_DATA_HOME when set and not empty; else /var/lib when this process
// may write it; else $HOME/.local/share (home taken from the password
// database when HOME is unset). Empty when none of them can be determined.
// The folder is not created here.
std::string commonAppDataFolder();

// Full path of the running executable; empty when it cannot be read.
std::string executablePath();

// Blocks the calling thread for `milliseconds` (nothing for 0 or less).
void sleepMs(int milliseconds);

}  // namespace zelkdb

#endif  // ZELKDB_PLATFORM_PLATFORM_H_
