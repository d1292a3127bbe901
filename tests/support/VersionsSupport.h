// Builders shared by the version, drive and progress tests: task-info
// records with sources and destinations, and raw task rows.
#ifndef ZELKDB_TESTS_SUPPORT_VERSIONSSUPPORT_H_
#define ZELKDB_TESTS_SUPPORT_VERSIONSSUPPORT_H_

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "ZELKDB/ZELKDBRecords.h"
#include "support/MainDbPeek.h"

namespace zelkdb::testing {

struct DriveSpec {
  XR_CLOUD_TYPE type;
  std::string did;
  std::string node;
};

inline void copyWide(const std::string& text, wchar_t* out, std::size_t units) {
  std::wstring wide(text.begin(), text.end());  // test texts are ASCII
  std::wcsncpy(out, wide.c_str(), units - 1);
  out[units - 1] = L'\0';
}

// A task-info record (backup or sync) with the given sources, destination and
// additional destinations.
template <class Info>
Info makeTaskInfo(const std::vector<DriveSpec>& sources, const DriveSpec& dest,
                  const std::vector<DriveSpec>& others = {}, std::int64_t backupTime = 0,
                  std::int64_t recoveryTime = 0) {
  Info info{};
  copyWide("task name", info.taskname, std::size(info.taskname));
  copyWide("shown name", info.displayname, std::size(info.displayname));
  info.backuptime = backupTime;
  info.recoverytime = recoveryTime;
  for (const DriveSpec& s : sources) {
    _tag_ZELK_TASK_SRC_ITEM item{};
    item.drive = _tag_ZELK_DRIVE_ITEM{0, s.type, s.did, s.node};
    info.sources.push_back(std::move(item));
  }
  info.destination.isvalid = true;
  info.destination.cloudtype = dest.type;
  copyWide(dest.did, info.destination.did, std::size(info.destination.did));
  copyWide(dest.node, info.destination.node, std::size(info.destination.node));
  for (const DriveSpec& o : others) {
    _tag_ZELK_CLOUD_ITEM_DEF def{};
    def.cloudtype = o.type;
    copyWide(o.did, def.did, std::size(def.did));
    copyWide(o.node, def.node, std::size(def.node));
    info.destination.others.push_back(def);
  }
  return info;
}

// Inserts a task row into "tasks" of the main database file.
inline bool insertRawTaskRow(const std::string& mainDbPath, const std::string& uid, int type,
                             const std::string& name, const std::string& displayName) {
  return peekExecute(mainDbPath,
                     "insert into tasks(uid,type,name,displayname,pcid,hostname) "
                     "values(?," + std::to_string(type) + ",?,?,'pc','host')",
                     {uid, name, displayName});
}

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_VERSIONSSUPPORT_H_
