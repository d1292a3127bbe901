// What the exclusion rules left out of each version of a task, by rule: a
// small JSON file beside the task's database ("<uid>.excluded.json", an
// object of version numbers, each an object of rule names and counts),
// replaced as a whole through a temporary name. It is written once the scan
// of a version is recorded, so that a resumed run still reports it, and its
// versions go with `forget`.
#ifndef ZELKDB_CLI_EXCLUSIONRECORD_H_
#define ZELKDB_CLI_EXCLUSIONRECORD_H_

#include <json/value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace zelkdb::cli {

using ExclusionCounts = std::map<std::string, std::int64_t>;

// dbFolder as databaseFolder() gives it (ending in "/"), uid the task's uid.
[[nodiscard]] bool recordExclusions(const std::string& dbFolder, const std::string& uid,
                                    int version, const ExclusionCounts& counts);
ExclusionCounts readExclusions(const std::string& dbFolder, const std::string& uid, int version);
void forgetExclusions(const std::string& dbFolder, const std::string& uid,
                      const std::set<int>& versions);

// {"rule": count, ...}
Json::Value exclusionsJson(const ExclusionCounts& counts);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_EXCLUSIONRECORD_H_
