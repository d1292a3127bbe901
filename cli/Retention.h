// Which versions a retention policy keeps: a version is kept when any rule
// keeps it.
//   last N      the newest N versions
//   hourly N, daily N, weekly N, monthly N, yearly N
//               for the newest N distinct hours (days, ISO weeks, months,
//               years) that hold versions, the newest version of each
//   within D    every version newer than the newest version's time minus D
//               (D as years, months, days and hours: "1y2m3d4h"; months and
//               years are calendar steps, as a date is counted back)
// Calendar buckets are taken in local time unless asked for UTC. The
// versions are ordered newest first by time (by number between equal
// times). Pure: nothing is read or deleted here.
#ifndef ZELKDB_CLI_RETENTION_H_
#define ZELKDB_CLI_RETENTION_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelkdb::cli {

struct RetentionDuration {
  int years = 0;
  int months = 0;
  int days = 0;
  int hours = 0;
  bool zero() const { return years == 0 && months == 0 && days == 0 && hours == 0; }
  // "1y2m3d4h", the parts that are not 0 ("0h" for none).
  std::string text() const;
};

// Parses "1y2m3d4h": numbers each followed by y, m, d or h, in that order,
// each at most once, at least one. False for anything else.
[[nodiscard]] bool parseRetentionDuration(const std::string& text, RetentionDuration& out);

struct RetentionPolicy {
  // Counts of the bucket rules; 0 (or less): the rule is not used.
  int last = 0;
  int hourly = 0;
  int daily = 0;
  int weekly = 0;
  int monthly = 0;
  int yearly = 0;
  RetentionDuration within;  // zero: not used
};

struct RetentionVersion {
  int number = 0;
  std::int64_t timeMs = 0;  // ms since 1970
};

struct RetentionResult {
  // Kept versions with the rules that keep each ("last", "hourly", "daily",
  // "weekly", "monthly", "yearly", "within 1y2m"), in rule order.
  std::map<int, std::vector<std::string>> kept;
  std::vector<int> removed;  // newest first
};

RetentionResult applyRetention(std::vector<RetentionVersion> versions,
                               const RetentionPolicy& policy, bool utc = false);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_RETENTION_H_
