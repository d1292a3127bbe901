// Groups the tool's writes to one task database into transactions: begins
// one, counts the writes, and commits (then begins anew) after a number of
// writes or a short time, so that a killed run loses at most one batch.
#ifndef ZELKDB_CLI_TASKBATCH_H_
#define ZELKDB_CLI_TASKBATCH_H_

#include <chrono>
#include <string>

namespace zelkdb::cli {

class TaskBatch {
 public:
  // uid is the task's uid as the exports take it.
  explicit TaskBatch(std::wstring uid, int maxWrites = 10000,
                     std::chrono::milliseconds maxAge = std::chrono::milliseconds(1000));
  // Commits what is open.
  ~TaskBatch();
  TaskBatch(const TaskBatch&) = delete;
  TaskBatch& operator=(const TaskBatch&) = delete;

  // Begins the first transaction.
  [[nodiscard]] bool begin();
  // Notes writes; commits and begins anew when the batch is full or old.
  [[nodiscard]] bool note(int writes = 1);
  // Commits now and begins anew.
  [[nodiscard]] bool flush();
  // Commits and leaves no transaction open.
  [[nodiscard]] bool finish();

 private:
  bool commit();

  std::wstring uid_;
  int maxWrites_;
  std::chrono::milliseconds maxAge_;
  int writes_ = 0;
  bool open_ = false;
  std::chrono::steady_clock::time_point openedAt_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_TASKBATCH_H_
