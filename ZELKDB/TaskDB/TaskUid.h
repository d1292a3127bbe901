// The task uid as part of a file name: the check that keeps a uid from
// steering a path, and the file-name stem of a task database, which stays
// the uid itself unless the name would be too long for the file system.
#ifndef ZELKDB_TASKDB_TASKUID_H_
#define ZELKDB_TASKDB_TASKUID_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace zelkdb {

// True when `uid` may become part of a task database file name (the empty uid
// names ".db" inside the folder):
// no character the system reserves in file names (isReservedInFileName: "/"
// and "\", on Windows also : * ? " < > |), no "..", and no control character
// (below 0x20, or 0x7F).
// Pure function without side effects (no logging).
[[nodiscard]] bool isSafeTaskUid(std::string_view uid);

// The longest file name, in bytes of UTF-8, that the library creates. Linux
// allows 255 bytes; Windows allows 255 UTF-16 units, which a name of 255
// UTF-8 bytes never exceeds, so one rule serves both.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The stem of the task database file of a safe `uid`: the file is
// folder + stem + ".db", and `folderTail` is the part of the folder after its
// last separator (empty when the folder ends in one), which the file name
// starts with because no separator is inserted.
//
// The stem is the uid itself whenever the longest name SQLite makes beside
// the file, folderTail + uid + ".db-journal", fits in kMaxFileNameBytes.
// Otherwise it is a fixed name that fits:
//   prefix + ".." + 32 lower-case hex digits
// where the digits are the 16-byte BLAKE2b digest of the whole uid and the
// prefix is the longest start of the uid, cut on a UTF-8 character boundary,
// that keeps folderTail + stem + ".db-journal" within the limit. A safe uid
// never holds "..", so such a stem never equals the stem of another uid.
std::string taskDbFileStem(std::string_view folderTail, std::string_view uid);

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_TASKUID_H_
