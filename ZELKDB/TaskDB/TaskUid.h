// The check that keeps a task uid from steering a file path: a task database
// file is named folder + uid + ".db", so a uid must stay a plain file-name
// piece.
#ifndef ZELKDB_TASKDB_TASKUID_H_
#define ZELKDB_TASKDB_TASKUID_H_

#include <string_view>

namespace zelkdb {

// True when `uid` may become part of a task database file name (the empty uid
// names ".db" inside the folder):
// no character the system reserves in file names (isReservedInFileName: "/"
// and "\", on Windows also : * ? " < > |), no "..", and no control character
// (below 0x20, or 0x7F).
// Pure function without side effects (no logging).
[[nodiscard]] bool isSafeTaskUid(std::string_view uid);

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_TASKUID_H_
