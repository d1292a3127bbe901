// The commands of the zelkdb tool. Each takes its parsed options, writes
// its results to stdout and its errors to stderr, and answers the process
// exit code (ExitCode of CliContext.h).
#ifndef ZELKDB_CLI_COMMANDS_H_
#define ZELKDB_CLI_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zelkdb::cli {

struct BackupOptions {
  std::string source;
  std::string destination;
  std::string task;  // empty: the source folder's name
  std::string db;
  std::int64_t maxRate = 0;  // bytes per second, 0: unlimited
  int jobs = 0;              // worker threads, 0: the number of cores (at most 8)
  bool rehash = false;       // read every file, even an unchanged one
  bool quiet = false;
  bool json = false;
  std::vector<std::string> excludes;          // --exclude patterns
  std::vector<std::string> excludeFiles;      // --exclude-file: one pattern a line
  std::vector<std::string> excludeIfPresent;  // marker names
  bool oneFileSystem = false;
};

struct RestoreOptions {
  std::string task;
  int version = -1;  // -1: the last successful version
  std::string target;
  std::vector<std::string> paths;  // empty: every item; else these and what is below them
  std::string from;  // empty: the destination recorded for the version
  std::string db;
  int jobs = 0;
  std::int64_t maxRate = 0;  // bytes per second, 0: unlimited
  bool quiet = false;
  bool json = false;
};

struct RepairOptions {
  std::string target;  // a task's name or uid, or DEST (every task it holds)
  std::string db;
  bool json = false;
};

struct VerifyOptions {
  std::string task;
  int version = -1;  // -1: the last successful version
  std::string from;
  std::string db;
  int jobs = 0;
  bool quiet = false;
  bool json = false;
};

struct ForgetOptions {
  std::string task;
  int keepLast = -1;  // -1: not given (as every keep count)
  int keepHourly = -1;
  int keepDaily = -1;
  int keepWeekly = -1;
  int keepMonthly = -1;
  int keepYearly = -1;
  std::string keepWithin;  // "1y2m3d4h"; empty: not given
  int version = -1;        // -1: not given
  bool dryRun = false;     // tell what would go, delete nothing
  std::string db;
  bool json = false;
};

struct PruneOptions {
  std::string destination;
  std::string db;
  bool json = false;
  bool dryRun = false;  // tell what would go, remove nothing
};

struct StatusOptions {
  std::string db;
  bool json = false;
};

struct ErrorsOptions {
  std::string task;
  int version = -1;  // -1: the newest version
  std::string db;
  bool json = false;
};

struct FilesOptions {
  std::string task;
  int version = -1;
  std::string state;  // empty: every state
  int limit = 100;
  int start = 0;
  std::string db;
  bool json = false;
};

struct LsOptions {
  std::string task;
  int version = -1;   // -1: the last successful version
  std::string path;   // empty: the root
  bool recursive = false;
  std::string db;
  bool json = false;
};

struct DiffOptions {
  std::string task;
  int from = 0;
  int to = 0;
  std::string db;
  bool json = false;
};

struct FindOptions {
  std::string task;
  std::string pattern;
  std::string db;
  bool json = false;
};

struct CheckOptions {
  std::string db;
  bool json = false;
};

struct RebuildOptions {
  std::string destination;
  std::string task;  // empty: every task of the store
  std::string db;
  bool force = false;  // rebuild a task whose database is whole too
  bool json = false;
};

int runBackup(const BackupOptions& options);
int runRestore(const RestoreOptions& options);
int runStatus(const StatusOptions& options);
int runErrors(const ErrorsOptions& options);
int runFiles(const FilesOptions& options);
int runCheck(const CheckOptions& options);
int runLs(const LsOptions& options);
int runDiff(const DiffOptions& options);
int runFind(const FindOptions& options);
int runVerify(const VerifyOptions& options);
int runRepair(const RepairOptions& options);
int runForget(const ForgetOptions& options);
int runPrune(const PruneOptions& options);
int runRebuild(const RebuildOptions& options);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_COMMANDS_H_
