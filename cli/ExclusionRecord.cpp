/*
 * Keeps the exclusion counts of a task's versions in one JSON object, keyed by the version number
 * as text. Recording and forgetting both read the whole object, change their own keys and write
 * everything back, so the other versions' entries are carried along. Reading turns one entry back
 * into a map.
 */
#include "ExclusionRecord.h"

#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliContext.h"
#include "Output.h"

namespace zelkdb::cli {
namespace {

std::string recordPath(const std::string& dbFolder, const std::string& uid) {
  return dbFolder + uid + ".excluded.json";
}

// A missing file, bad JSON or a value that is not an object all give an empty object, so callers
// can look up keys without checking.
Json::Value readRecord(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  Json::Value root(Json::objectValue);
  if (!in) return root;
  std::string errors;
  Json::Value parsed;
  if (Json::parseFromStream(Json::CharReaderBuilder(), in, &parsed, &errors) &&
      parsed.isObject()) {
    root = parsed;
  }
  return root;
}

bool writeRecord(const std::string& path, const Json::Value& root) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(pathOf(temporary), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    printJson(out, root);
    if (!out.flush()) return false;
  }
  // The stream is closed by now, as some systems refuse to rename an open file; a failed write
  // returned earlier and left the old record in place.
  std::error_code ec;
  std::filesystem::rename(pathOf(temporary), pathOf(path), ec);
  return !ec;
}

}  // namespace

bool recordExclusions(const std::string& dbFolder, const std::string& uid, int version,
                      const ExclusionCounts& counts) {
  const std::string path = recordPath(dbFolder, uid);
  Json::Value root = readRecord(path);
  const std::string key = std::to_string(version);
  // With nothing to count, no file is made; but an entry from an earlier run of version 3, say, is
  // still overwritten with {}.
  if (counts.empty() && !root.isMember(key)) return true;
  root[key] = exclusionsJson(counts);
  return writeRecord(path, root);
}

ExclusionCounts readExclusions(const std::string& dbFolder, const std::string& uid,
                               int version) {
  // A version without an entry gives null here, and so empty counts.
  const Json::Value entry = readRecord(recordPath(dbFolder, uid))[std::to_string(version)];
  ExclusionCounts counts;
  if (!entry.isObject()) return counts;
  for (const std::string& rule : entry.getMemberNames()) {
    if (entry[rule].isIntegral()) counts[rule] = entry[rule].asInt64();
  }
  return counts;
}

void forgetExclusions(const std::string& dbFolder, const std::string& uid,
                      const std::set<int>& versions) {
  const std::string path = recordPath(dbFolder, uid);
  Json::Value root = readRecord(path);
  bool changed = false;
  for (int version : versions) {
    const std::string key = std::to_string(version);
    if (root.isMember(key)) {
      root.removeMember(key);
      changed = true;
    }
  }
  // One write covers all the versions; if it fails, the old entries simply stay.
  if (changed) (void)writeRecord(path, root);
}

Json::Value exclusionsJson(const ExclusionCounts& counts) {
  Json::Value j(Json::objectValue);
  for (const auto& [rule, count] : counts) j[rule] = jsonInt(count);
  return j;
}

}  // namespace zelkdb::cli
