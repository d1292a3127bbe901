// zelkdb forget: deletes versions of a task through the library (their rows
// and tables); the objects they used stay until `zelkdb prune`. Which
// versions go is decided by the keep rules (Retention.h) over the finished
// versions, or named by --version.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "ExclusionRecord.h"
#include "ObjectStore.h"
#include "Output.h"
#include "Retention.h"
#include "StoreCatalog.h"
#include "SystemCalls.h"
#include "TextConv.h"
#include "VersionRows.h"

namespace zelkdb::cli {
namespace {

// What the choice and the report need to know of one version. The two flags are not opposites:
// both are false for a stage that is neither success nor one of the three early ones.
struct VersionFacts {
  int number = 0;
  std::int64_t timeMs = 0;
  bool finished = false;
  bool unfinished = false;
};

// The rules of the options; false when none is given.
bool policyOf(const ForgetOptions& options, RetentionPolicy& policy, bool& bad) {
  // The result says whether a rule was given, bad whether one was malformed. The caller has to
  // test bad first, since a duration that does not parse still counts as given.
  bad = false;
  bool any = false;
  const struct {
    int given;
    int* into;
  } kCounts[] = {{options.keepLast, &policy.last},       {options.keepHourly, &policy.hourly},
                 {options.keepDaily, &policy.daily},     {options.keepWeekly, &policy.weekly},
                 {options.keepMonthly, &policy.monthly}, {options.keepYearly, &policy.yearly}};
  for (const auto& c : kCounts) {
    // A negative count means the option was absent and leaves the policy's own value alone. Zero
    // counts as given, so --keep-last 0 alone is enough to make a policy.
    if (c.given >= 0) {
      *c.into = c.given;
      any = true;
    }
  }
  if (!options.keepWithin.empty()) {
    if (!parseRetentionDuration(options.keepWithin, policy.within)) {
      std::fprintf(stderr,
                   "zelkdb: --keep-within takes years, months, days and hours such as 1y2m3d4h, "
                   "not '%s'\n",
                   escapeControls(options.keepWithin).c_str());
      bad = true;
    }
    any = true;
  }
  return any;
}

std::string versionText(const VersionFacts& v) {
  // Without a date text the parentheses are dropped too, leaving "version 7".
  const std::string date = formatTimeMs(v.timeMs);
  return "version " + std::to_string(v.number) + (date.empty() ? "" : " (" + date + ")");
}

Json::Value versionJson(const VersionFacts& v) {
  Json::Value j(Json::objectValue);
  j["version"] = v.number;
  j["date"] = formatTimeMs(v.timeMs);
  j["dateMs"] = jsonInt(v.timeMs);
  return j;
}

}  // namespace

int runForget(const ForgetOptions& options) {
  RetentionPolicy policy;
  bool badPolicy = false;
  const bool hasPolicy = policyOf(options, policy, badPolicy);
  if (badPolicy) return kExitUsage;
  // Equal means both or neither was given, and both cases are refused: --keep-last 3 with
  // --version 7 compares true with true, no option at all compares false with false. From here on
  // exactly one way of choosing is in force, which is why later code tests options.version alone.
  if (hasPolicy == (options.version >= 0)) {
    std::fprintf(stderr,
                 "zelkdb: forget needs --keep-last N (or another --keep rule) or --version V\n");
    return kExitUsage;
  }
  std::wstring uid;
  auto task = std::make_unique<_tag_ZELK_TASK_BASE_INFO>();
  if (!openTask(options.db, options.task, uid, *task)) return kExitError;
  const std::string dbFolder = databaseFolder(options.db);
  sys::FileLock taskLock;
  // Taken before the versions are listed and held in a local of the whole function, so that
  // listing, choosing and deleting happen under one lock. When another process has it, the command
  // ends with nothing changed.
  if (!taskLock.tryLock(dbFolder + toUtf8(uid) + ".lock", true)) {
    std::fprintf(stderr, "zelkdb: task %s is in use by another zelkdb process\n",
                 options.task.c_str());
    return kExitError;
  }
  std::set<int> numbers;
  if (!NS_ZELK_DB::getBakVersions(uid.c_str(), numbers)) {
    std::fprintf(stderr, "zelkdb: cannot read the versions of %s\n", options.task.c_str());
    return kExitError;
  }
  std::vector<VersionFacts> versions;  // newest number first
  // Walks the ascending set backwards. The test of versions.front() below relies on this order,
  // and both reports list versions in it.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
    VersionFacts v;
    v.number = *it;
    (void)NS_ZELK_DB::getBakTaskExecTime(uid.c_str(), v.number, v.timeMs);
    ZELK_TASKTRANS_STAGE stage = ZELK_TASKTRANS_STAGE_UNKNOWN;
    (void)NS_ZELK_DB::getBakTaskStage(uid.c_str(), v.number, stage);
    // Only the success stage makes a version count for the keep rules. The three stages of the
    // next statement mark a run that has not got to its end.
    v.finished = stage == ZELK_TASKTRANS_STAGE_SUCCESS;
    v.unfinished = stage == ZELK_TASKTRANS_STAGE_CREATE || stage == ZELK_TASKTRANS_STAGE_PARSE ||
                   stage == ZELK_TASKTRANS_STAGE_INIT;
    versions.push_back(v);
  }

  // Why each kept version stays; a version without an entry goes.
  std::map<int, std::vector<std::string>> kept;
  if (options.version >= 0) {
    // An unknown number is an error here; otherwise every version would be kept and the command
    // would seem to have succeeded.
    if (numbers.count(options.version) == 0) {
      std::fprintf(stderr, "zelkdb: task %s has no version %d\n", options.task.c_str(),
                   options.version);
      return kExitError;
    }
    // The named version goes whatever its stage is, as neither the rules nor the check for an
    // unfinished run apply on this branch.
    for (const VersionFacts& v : versions) {
      if (v.number != options.version) kept[v.number] = {"not named"};
    }
  } else {
    // The rules weigh the finished versions; the newest version when it is
    // unfinished (a run that the next backup resumes) stays as well, and
    // every other version goes.
    std::vector<RetentionVersion> finished;
    // A version that did not finish cannot use up a place in a rule: with 5 failed and 4, 3 and 2
    // finished, the rules are given 4, 3 and 2 only.
    for (const VersionFacts& v : versions) {
      if (v.finished) finished.push_back({v.number, v.timeMs});
    }
    kept = applyRetention(finished, policy).kept;
    // Only the newest version is looked at, so an older unfinished one goes. The assignment
    // replaces no reason of the rules, which were never given this version.
    if (!versions.empty() && versions.front().unfinished) {
      kept[versions.front().number] = {"unfinished, resumed by the next backup"};
    }
  }

  // Points into versions, which must not grow or be reordered from here on, or these pointers
  // would dangle.
  std::vector<const VersionFacts*> goes;
  for (const VersionFacts& v : versions) {
    if (kept.count(v.number) == 0) goes.push_back(&v);
  }
  std::set<int> removedNumbers;
  int failed = 0;
  if (!options.dryRun) {
    // The record in DEST goes first: prune keeps nothing for a forgotten
    // version, and a record that stays keeps the version in the database too.
    std::map<std::string, std::unique_ptr<ObjectStore>> stores;
    // A version that fails is counted and the loop goes on with the next one. The destination is
    // looked up for each version, since it is recorded per version, and the stores map is shared
    // by all rounds.
    for (const VersionFacts* v : goes) {
      std::string error;
      if (!forgetInStore(absolutePath(recordedDestination(uid, v->number, *task)),
                         storeTaskIdOf(*task),
                         v->number, stores, error)) {
        ++failed;
        std::fprintf(stderr, "zelkdb: version %d of %s is kept: %s\n", v->number,
                     options.task.c_str(), error.c_str());
      } else if (NS_ZELK_DB::delBakVersion(uid.c_str(), v->number)) {
        removedNumbers.insert(v->number);
      } else {
        // The record in DEST has been removed by now while the database still has the version. It
        // counts as failed and stays out of removedNumbers.
        ++failed;
        std::fprintf(stderr, "zelkdb: cannot delete version %d of %s\n", v->number,
                     options.task.c_str());
      }
    }
    // Passes only the versions deleted in both places, so the exclusion records of a version that
    // stayed are not named here.
    forgetExclusions(dbFolder, toUtf8(uid), removedNumbers);
  }

  if (options.json) {
    Json::Value root(Json::objectValue);
    root["task"] = options.task;
    root["dryRun"] = options.dryRun;
    root["removed"] = Json::Value(Json::arrayValue);
    root["removedVersions"] = Json::Value(Json::arrayValue);
    for (const VersionFacts* v : goes) {
      // After a real run only what was deleted is listed; a dry run lists all that would go. If 3
      // and 2 were to go and 2 failed, "removed" holds 3, and 2 is in neither list: only the
      // message on stderr and the exit code tell of it.
      if (!options.dryRun && removedNumbers.count(v->number) == 0) continue;
      root["removed"].append(v->number);
      root["removedVersions"].append(versionJson(*v));
    }
    root["kept"] = Json::Value(Json::arrayValue);
    root["keptVersions"] = Json::Value(Json::arrayValue);
    for (const VersionFacts& v : versions) {
      const auto reasons = kept.find(v.number);
      if (reasons == kept.end()) continue;
      root["kept"].append(v.number);
      Json::Value j = versionJson(v);
      j["reasons"] = Json::Value(Json::arrayValue);
      for (const std::string& reason : reasons->second) j["reasons"].append(reason);
      root["keptVersions"].append(j);
    }
    printJson(std::cout, root);
    return failed == 0 ? kExitOk : kExitError;
  }

  const char* verb = options.dryRun ? "would remove" : "removed";
  std::cout << "forget " << escapeControls(options.task) << (options.dryRun ? " (dry run)" : "")
            << ":\n";
  int listed = 0;
  for (const VersionFacts* v : goes) {
    if (!options.dryRun && removedNumbers.count(v->number) == 0) continue;
    std::cout << "  " << verb << " " << versionText(*v) << "\n";
    ++listed;
  }
  if (listed == 0) std::cout << "  nothing to remove\n";
  for (const VersionFacts& v : versions) {
    const auto reasons = kept.find(v.number);
    if (reasons == kept.end()) continue;
    std::cout << "  keep " << versionText(v);
    // With --version each kept version has the same reason, "not named", so the text leaves it
    // out; the JSON output still carries it.
    if (options.version < 0) {
      std::cout << ":";
      for (std::size_t i = 0; i < reasons->second.size(); ++i) {
        std::cout << (i == 0 ? " " : ", ") << reasons->second[i];
      }
    }
    std::cout << "\n";
  }
  // Not shown after a dry run or when nothing was deleted, as there are then no newly unused
  // objects to free.
  if (!options.dryRun && listed > 0) {
    std::cout << "run `zelkdb prune` on the store to free the objects of the removed versions\n";
  }
  return failed == 0 ? kExitOk : kExitError;
}

}  // namespace zelkdb::cli
