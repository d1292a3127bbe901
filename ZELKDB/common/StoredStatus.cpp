/*
 * Translates numbers to their stored forms and back through switches and constant tables, without
 * shared state; the sync pair handles one exception each way and leaves the rest to the backup
 * pair.
 */
#include "ZELKDB/common/StoredStatus.h"

namespace zelkdb {

// Each case has its reverse in fromStoredStatus, so 4 goes to 7 and back to 4; change both
// together.
int toStoredStatus(int state) {
  switch (state) {
    case 3: return 1;
    case 4: return 7;
    case 5: return 5;
    case 6: return 9;
    case 7: return 2;
    case 8: return 4;
    case 9: return 3;
    default: return 0;
  }
}

int fromStoredStatus(int stored) {
  switch (stored) {
    case 1: return 3;
    case 2: return 7;
    case 3: return 9;
    case 4: return 8;
    case 5: return 5;
    case 7: return 4;
    case 9: return 6;
    default: return 0;
  }
}

int toSyncStoredStatus(int state) {
  // State 6 shares 1 with state 3, so it reads back as 3.
  return state == 6 ? 1 : toStoredStatus(state);
}

int fromSyncStoredStatus(int stored) {
  return stored == 9 ? 0 : fromStoredStatus(stored);
}

std::string stageToStatusText(int stage, std::uint32_t code) {
  switch (stage) {
    case -1:
    case 2:
    case 3:
    case 8:
      return "create";
    case 4: return "parse";
    case 5: return "init";
    case 6: return code == kCancelledCode ? "canceld" : "success";
    case 7: return "fail";
    default: return std::string();
  }
}

int statusTextToStage(std::string_view text) {
  struct Entry {
    std::string_view text;
    int stage;
  };
  // Reading back is lossy: stages -1, 2 and 8 are written as "create" and return as 3.
  static constexpr Entry kStages[] = {
      {"create", 3}, {"parse", 4}, {"init", 5}, {"success", 6}, {"canceld", 6}, {"fail", 7},
  };
  for (const Entry& entry : kStages) {
    if (entry.text == text) return entry.stage;
  }
  return -1;
}

namespace {

struct CloudName {
  int type;
  std::string_view name;
};

// Both lookups take the first match here, so types and names must stay unique.
constexpr CloudName kCloudNames[] = {
    {3, "GoogleDrive"}, {4, "OneDrive"}, {8, "Dropbox"}, {9, "FTP"}, {12, "Velmora Cloud"},
};

}  // namespace

std::string cloudTypeName(int type) {
  for (const CloudName& entry : kCloudNames) {
    if (entry.type == type) return std::string(entry.name);
  }
  return std::string();
}

int cloudTypeFromName(std::string_view name) {
  // An unlisted type, named by the empty text, thus returns as 0, not -1.
  if (name.empty()) return 0;
  for (const CloudName& entry : kCloudNames) {
    if (entry.name == name) return entry.type;
  }
  return -1;
}

}  // namespace zelkdb
