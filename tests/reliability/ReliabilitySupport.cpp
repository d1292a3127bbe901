/*
 * Environment variables are read afresh on each call, so a run is steered from outside without
 * rebuilding, and unset or empty ones fall back to defaults. The two public record makers share
 * one template, so backup and sync tests start from identically filled rows.
 */
#include "ReliabilitySupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iterator>

namespace zelkdb::testing {

bool reliabilityLongMode() {
  const char* value = std::getenv("ZELKDB_RELIABILITY_LONG");
  // Only the exact text "0" switches it off; "00" or "false" count as set.
  return value != nullptr && value[0] != '\0' && std::string(value) != "0";
}

long envCount(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return fallback;
  char* end = nullptr;
  const long parsed = std::strtol(value, &end, 10);
  // The whole text must parse: "50" gives 50, while "50x", "0" and "-3" give the fallback.
  return (end != nullptr && *end == '\0' && parsed > 0) ? parsed : fallback;
}

std::uint64_t reliabilitySeed() {
  const char* value = std::getenv("ZELKDB_RELIABILITY_SEED");
  if (value != nullptr && value[0] != '\0') return std::strtoull(value, nullptr, 10);
  // The remainder keeps a clock seed below 1000000007, at most ten digits to retype when repeating
  // a run.
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() %
                                    1000000007);
}

void printReliabilityLine(const std::string& name, const std::string& figures) {
  std::printf("RELIABILITY %s: %s\n", name.c_str(), figures.c_str());
  std::fflush(stdout);
}

namespace {

template <class Record>
std::unique_ptr<Record> makeFileRecord(int id, int batch, std::int64_t size,
                                       const std::wstring& name) {
  auto info = std::make_unique<Record>();
  info->id = id;
  info->pid = 0;
  info->bfid = batch;
  info->size = size;
  info->type = ZELK_ITEM_TYPE_FILE;
  info->status = ZELK_TASK_STATE_WAITING;
  // Copying stops one short of the array's end and never writes the last element, so a name that
  // fills the array depends on the value-initialisation by make_unique for its terminator.
  std::wcsncpy(info->sName2, name.c_str(), std::size(info->sName2) - 1);
  std::wcsncpy(info->tName, name.c_str(), std::size(info->tName) - 1);
  return info;
}

}  // namespace

std::unique_ptr<_tag_ZELK_FILE_INFO> makeBackupFile(int id, int batch, std::int64_t size,
                                                    const std::wstring& name) {
  return makeFileRecord<_tag_ZELK_FILE_INFO>(id, batch, size, name);
}

std::unique_ptr<_tag_ZELK_FILE_INFO_Sync> makeSyncFile(int id, int batch, std::int64_t size,
                                                       const std::wstring& name) {
  return makeFileRecord<_tag_ZELK_FILE_INFO_Sync>(id, batch, size, name);
}

}  // namespace zelkdb::testing
