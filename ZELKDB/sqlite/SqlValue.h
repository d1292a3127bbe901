// Values bound to the "?" placeholders of a statement, in order.
//
// A value only views the caller's text or bytes: the statement binds them
// without copying (SQLITE_STATIC), so they must outlive the call that runs it.
#ifndef ZELKDB_SQLITE_SQLVALUE_H_
#define ZELKDB_SQLITE_SQLVALUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelkdb {

struct SqlNull {};

struct SqlBlob {
  const void* data = nullptr;
  int size = 0;
};

// Text is a std::string_view of UTF-8; a null data() with size 0 binds ''.
using SqlValue = std::variant<SqlNull, std::int64_t, double, std::string_view, SqlBlob>;
using SqlValues = std::vector<SqlValue>;

// Shorthands that read well at call sites: {sqlText(uid), sqlInt(id)}.
inline SqlValue sqlText(const std::string& text) { return std::string_view(text); }
inline SqlValue sqlText(std::string_view text) { return text; }
inline SqlValue sqlText(const char* text) {
  return text == nullptr ? SqlValue(SqlNull{}) : SqlValue(std::string_view(text));
}
inline SqlValue sqlInt(std::int64_t value) { return value; }
inline SqlValue sqlBlob(const void* data, int size) { return SqlBlob{data, size}; }

}  // namespace zelkdb

#endif  // ZELKDB_SQLITE_SQLVALUE_H_
