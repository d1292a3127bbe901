// Lists the folders of a source scan ahead of it, on a thread of its own:
// while the scan records one folder's items in the database, the next
// folders are read from the file system (their entries, the status of
// each, sorted by name, with the rule that leaves each out). The thread
// walks the tree in the scan's own order, depth first with each folder's
// subfolders in name order, and descends where the scan does, so the scan
// takes the listings one after the other. A listing the thread does not
// hold (it stopped, or took another way) is read on the scan's thread.
#ifndef ZELKDB_CLI_SCANAHEAD_H_
#define ZELKDB_CLI_SCANAHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SystemCalls.h"

namespace zelkdb::cli {

struct FolderListing {
  std::string relative;  // of the folder, below the root ("" for the root)
  unsigned int code = 0;  // of listing it; no entries when not 0
  std::vector<sys::FolderEntry> entries;  // sorted by name
  std::vector<const std::string*> rules;  // per entry: the rule leaving it out, or null
};

class ScanAhead {
 public:
  // The rule that leaves out an entry of the folder at folderPath (its
  // path below the root: childRelative), or null. Called on both threads.
  using RuleOf = std::function<const std::string*(
      const std::string& folderPath, const std::string& childRelative,
      const sys::FolderEntry& entry)>;
  // Whether the scan goes into a folder entry that no rule leaves out.
  using Descends = std::function<bool(const std::string& childRelative)>;

  // root: the absolute source folder. Starts the thread.
  ScanAhead(std::string root, RuleOf ruleOf, Descends descends);
  // Stops the thread and waits for it.
  ~ScanAhead();
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;

  // The listing of the folder at relative, the folder the scan comes to
  // next.
  FolderListing next(const std::string& relative);
  // Lists one folder on the calling thread.
  FolderListing list(const std::string& relative) const;

 private:
  // Listings held at most, and entries in them (past that, only while
  // none is held): a bound on the memory the thread ahead takes.
  static constexpr std::size_t kHeldListings = 64;
  static constexpr std::size_t kHeldEntries = 65536;

  void walk(const std::string& relative);
  // Hands a listing to the scan; false once the scan stopped taking them.
  bool put(FolderListing&& listing);
  void stop();

  std::string root_;
  RuleOf ruleOf_;
  Descends descends_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FolderListing> held_;
  std::size_t heldEntries_ = 0;
  bool walked_ = false;   // the thread ended its walk
  bool stopped_ = false;  // the scan takes no more (or took another way)
  std::thread thread_;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_SCANAHEAD_H_
