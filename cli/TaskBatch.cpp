/*
 * Keeps at most one task transaction open: begin() opens it and resets the count and clock, note()
 * adds writes and hands over to flush() once a limit is reached, and flush() or finish() commits.
 */
#include "TaskBatch.h"

#include <ZELKDB/ZELKDBConsole.h>

namespace zelkdb::cli {

TaskBatch::TaskBatch(std::wstring uid, int maxWrites, std::chrono::milliseconds maxAge)
    : uid_(std::move(uid)), maxWrites_(maxWrites), maxAge_(maxAge) {}

TaskBatch::~TaskBatch() {
  // A destructor cannot report; callers that care call finish().
  if (open_) (void)commit();
}

bool TaskBatch::begin() {
  if (open_) return true;
  if (!NS_ZELK_DB::beginTaskTransaction(uid_.c_str())) return false;
  open_ = true;
  writes_ = 0;
  openedAt_ = std::chrono::steady_clock::now();
  return true;
}

bool TaskBatch::commit() {
  // Cleared before the commit, so a failed commit is not tried again by finish() or the
  // destructor.
  open_ = false;
  return NS_ZELK_DB::commitTaskTransaction(uid_.c_str(), true);
}

bool TaskBatch::note(int writes) {
  writes_ += writes;
  if (writes_ < maxWrites_ && std::chrono::steady_clock::now() - openedAt_ < maxAge_) {
    return true;
  }
  return flush();
}

bool TaskBatch::flush() {
  if (open_ && !commit()) return false;
  return begin();
}

bool TaskBatch::finish() { return !open_ || commit(); }

}  // namespace zelkdb::cli
