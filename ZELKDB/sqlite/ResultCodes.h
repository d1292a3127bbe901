// The 32-bit result codes of the code-returning operations of the library.
// The low 16 bits give the kind, the high 16 bits the reporting place;
// callers compare whole values.
#ifndef ZELKDB_SQLITE_RESULTCODES_H_
#define ZELKDB_SQLITE_RESULTCODES_H_

#include <cstdint>

namespace zelkdb {

inline constexpr std::uint32_t kCodeOk = 0;
inline constexpr std::uint32_t kCodeStatementFailed = 20485;        // 0x5005
inline constexpr std::uint32_t kCodeBusy = 45437030;                // 0x2B55066
inline constexpr std::uint32_t kCodeLocked = 45633639;              // 0x2B85067
inline constexpr std::uint32_t kCodeCorrupt = 46616676;             // 0x2C75064
inline constexpr std::uint32_t kCodeCantOpen = 47206501;            // 0x2D05065
inline constexpr std::uint32_t kCodeEmpty = 47599720;               // 0x2D65068
inline constexpr std::uint32_t kCodeQueryNoSql = 24531026;          // 0x1765052
inline constexpr std::uint32_t kCodeQueryNoCells = 26562642;        // 0x1955052
inline constexpr std::uint32_t kCodeTableQueryUnbound = 30822482;   // 0x1D65052
inline constexpr std::uint32_t kCodeTableExecUnbound = 32133202;    // 0x1EA5052

// Maps an SQLite primary result code to the library's code (one function
// everywhere a SQLite result becomes a code).
std::uint32_t mapSqliteCode(int sqliteCode);

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_RESULTCODES_H_
