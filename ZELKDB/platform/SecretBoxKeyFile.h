// How the Linux build binds its secret key to the machine (SecretBox_posix.cpp):
// the key is derived with crypto_generichash from the machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id) and a fixed context; where
// neither exists, from a random key file created once with mode 0600 beside
// the data folder (<common application data>/Stowvia/ZELK.key). Windows keeps
// its key in the system's data protection and has none of this.
#ifndef ZELKDB_PLATFORM_SECRETBOXKEYFILE_H_
#define ZELKDB_PLATFORM_SECRETBOXKEYFILE_H_

#include <string>

namespace zelkdb {

// Test seam: derive the machine key as on a machine without a machine id
// (from the key file) while `ignored` is true. Either way the key is derived
// afresh at the next use.
void setMachineIdIgnoredForTesting(bool ignored);

// Where the key file lives (or would be created) for the current data folder.
std::string secretKeyFilePath();

}  // namespace zelkdb

#endif  // ZELKDB_PLATFORM_SECRETBOXKEYFILE_H_
