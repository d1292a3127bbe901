// A writer of stores of format 1, which the tool no longer writes: the
// tool's tests use it to make such a store, to restore, verify and prune it
// (built only into the tests and the tool's test build, never installed).
// It is LocalStore with the write pipeline: objects put from several
// threads, small ones into packs, each loose object and pack written under
// tmp/, flushed and renamed at a commit.
#ifndef ZELKDB_CLI_TESTING_FORMATONEWRITER_H_
#define ZELKDB_CLI_TESTING_FORMATONEWRITER_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "LocalStore.h"

namespace zelkdb::cli::testing {

class FormatOneWriter final : public LocalStore {
 public:
  // writeBudget >= 0 makes writes fail as on a full volume after that many
  // object bytes, loose or packed (a fault seam).
  explicit FormatOneWriter(std::string root, std::int64_t writeBudget = -1);
  ~FormatOneWriter() override;

  // As LocalStore's, and create makes a store of format 1 where root is
  // missing or an empty folder (or holds what an interrupted creation left).
  [[nodiscard]] OpenResult open(bool create, const std::string& owner,
                                std::string& error) override;
  // Stores size bytes under name (their digest) unless an object of that
  // name and size exists, loose or packed; written tells whether bytes were
  // written. A second caller of the same name waits for the first. Visible
  // at the next commit. A failed write into a pack loses the pack: the next
  // commit answers the failure for the objects put into it before.
  [[nodiscard]] unsigned int put(const std::string& name, const char* data, std::size_t size,
                                 bool& written) override;
  // Seals the open pack, flushes every object and pack written since the
  // last commit and renames each to its final name; the first failure.
  [[nodiscard]] unsigned int commit() override;
  // Removes the temporary files of objects and packs not committed.
  void discardPending() override;

 private:
  enum class State { kWriting, kPending, kPresent };
  struct Pending {
    std::string temp;
    std::string name;
  };

  unsigned int create(const std::string& owner);
  std::size_t budgetAllows(std::size_t size);
  unsigned int writeTemp(const std::string& temp, const char* data, std::size_t size);
  unsigned int putIntoPack(const std::string& name, const char* data, std::size_t size);
  // With packMutex_ held: seals the open pack (or drops an empty one), or
  // removes it after a failed write.
  void sealOpenPack();
  void abandonOpenPack(unsigned int code);
  std::vector<bool> namePacks(const std::vector<SealedPack>& packs, unsigned int& first);
  std::vector<std::string> nameLoose(const std::vector<Pending>& batch, unsigned int& first);

  std::int64_t writeBudget_;
  std::atomic<std::int64_t> budgetUsed_{0};
  // With mutex_ (LocalStore's, which guards the pack index too).
  std::condition_variable changed_;
  std::unordered_map<std::string, State> states_;
  std::vector<Pending> pending_;
  // packMutex_ guards the pack being written (taken before mutex_).
  std::mutex packMutex_;
  std::unique_ptr<FormatOnePackWriter> openPack_;
  std::vector<SealedPack> sealed_;
  std::vector<std::string> lostNames_;  // put into a pack whose write failed
  unsigned int packFailure_ = 0;
};

}  // namespace zelkdb::cli::testing

#endif  // ZELKDB_CLI_TESTING_FORMATONEWRITER_H_
