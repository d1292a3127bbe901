// What the sync files and folders tables share: the sink a list operation
// delivers its rows to, and the statement runners over the connection's
// statement cache. Every runner returns false when the table is not
// attached, the statement does not prepare or a value does not bind.
#ifndef ZELKDB_TASKDB_FILETABLES_SYNCROWQUERIES_H_
#define ZELKDB_TASKDB_FILETABLES_SYNCROWQUERIES_H_

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZELKDB/sqlite/SqlValue.h"
#include "ZELKDB/sqlite/Statement.h"
#include "ZELKDB/sqlite/TableHandle.h"

namespace zelkdb {

// Where a list operation delivers its rows, one at a time as they are
// stepped: into a vector (appended) or to a callable taking Row& (which may
// move from it). A sink made from a null vector is empty, and the operation
// then fails.
template <class Row>
class SyncRowSink {
 public:
  SyncRowSink(std::vector<Row>* rows)  // NOLINT: implicit by design
      : fn_(rows == nullptr ? Fn() : Fn([rows](Row& row) { rows->push_back(std::move(row)); })) {}
  template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Row&>>>
  SyncRowSink(F fn) : fn_(std::move(fn)) {}  // NOLINT: implicit by design
  explicit operator bool() const { return static_cast<bool>(fn_); }
  void operator()(Row& row) const { fn_(row); }

 private:
  using Fn = std::function<void(Row&)>;
  Fn fn_;
};

namespace sync_rows {

// Steps `sql` with `binds`, reading each row with `read(stmt, &row)` and
// delivering at most `limit` rows (negative: all). Having read `limit` rows
// counts as success without stepping further.
template <class Row, class Read>
bool select(TableHandle* handle, const std::string& sql, const SqlValues& binds, int limit,
            const SyncRowSink<Row>& out, Read read) {
  if (!out || handle == nullptr) return false;
  CachedStatement st = handle->prepare(sql);
  if (!st.bindAll(binds)) return false;
  int count = 0;
  while ((limit < 0 || count < limit) && st.step()) {
    Row row;
    read(st, &row);
    out(row);
    ++count;
  }
  return (limit >= 0 && count >= limit) || st.succeeded();
}

// Steps `sql` with `binds` once, reading a matching row into `row`. True
// when the query ran; `found` (optional) tells whether a row matched, and
// `row` is untouched when none did.
template <class Row, class Read>
bool first(TableHandle* handle, const std::string& sql, const SqlValues& binds, Row* row,
           Read read, bool* found = nullptr) {
  if (row == nullptr || handle == nullptr) return false;
  CachedStatement st = handle->prepare(sql);
  if (!st.bindAll(binds)) return false;
  if (found != nullptr) *found = false;
  if (st.step()) {
    read(st, row);
    if (found != nullptr) *found = true;
    return true;
  }
  return st.succeeded();
}

// True when `sql` with the one bound id yields a row (false also when the
// query fails).
inline bool exists(TableHandle* handle, const std::string& sql, int id) {
  if (handle == nullptr) return false;
  CachedStatement st = handle->prepare(sql);
  return st.bindAll({sqlInt(id)}) && st.step();
}

// The first column of the first row of `sql` with the one bound id, as
// text. True whenever the query ran; `text` is set only when a row matched.
inline bool firstText(TableHandle* handle, const std::string& sql, int id, std::string* text) {
  if (text == nullptr) return false;
  return first(handle, sql, {sqlInt(id)}, text,
               [](const StatementView& st, std::string* out) { *out = st.string(0); });
}

// Runs a statement that returns no rows.
inline bool write(TableHandle* handle, const std::string& sql, const SqlValues& binds) {
  if (handle == nullptr) return false;
  CachedStatement st = handle->prepare(sql);
  return st.bindAll(binds) && st.run();
}

}  // namespace sync_rows

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_SYNCROWQUERIES_H_
