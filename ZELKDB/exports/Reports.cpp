// Reports for the user interface: version summaries, pages of items, error
// lists with their paths, error messages and error flags.
#include <json/json.h>

#include <memory>
#include <string>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/TaskDB/VersionTable.h"
#include "ZELKDB/common/JsonText.h"
#include "ZELKDB/exports/ExportShape.h"

using zelkdb::FilesHelper;
using zelkdb::FilesHelper_Sync;
using zelkdb::ProgressRecord;
using zelkdb::TaskDatabase;
using zelkdb::TaskInfoHelper;
using zelkdb::VersionRow;
using namespace zelkdb::exports;

namespace {

using VersionSummary = _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO;
using ErrorList = std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>;

constexpr int kTaskTypeBackup = 1;
constexpr int kTaskTypeRestore = 2;
constexpr int kTaskTypeSync = 4;
constexpr int kTaskTypeSyncRestore = 33;

// Units of the summary's uid (766 characters) and user id (64).
constexpr std::size_t kSummaryUidUnits = 767;
constexpr std::size_t kUserIdUnits = 65;

constexpr unsigned int kCodeNoLastVersionHelper = 219304018;     // 0x0D125052
constexpr unsigned int kCodeNoRestoreHelper = 233459794;         // 0x0DEA5052
constexpr unsigned int kCodeNoVersionTable = 223236178;          // 0x0D4E5052
constexpr unsigned int kCodeNoProgressRecord = 223694930;        // 0x0D555052
constexpr unsigned int kCodeProgressNotJson = 225595474;         // 0x0D725052
constexpr unsigned int kCodeNoSyncProgressRecord = 230051922;    // 0x0DB65052
constexpr unsigned int kCodeSyncProgressNotJson = 231952466;     // 0x0DD35052

// The version summary once the progress figures are read (by `readProgress`,
// false to fail): the task's name, uid and user, the drives and version row
// of `rows`, and the two times of the task type.
template <class ReadProgress>
bool fillSummary(int version, const wchar_t* uid, int type, int startType, int restoreType,
                 TaskInfoHelper& rows, ReadProgress&& readProgress, VersionSummary& info) {
  info.versionText = std::to_string(version);
  // Members that are not decimal text keep the caller's values.
  ProgressRecord progress{info.size, info.count, info.totalfile, info.totalsize, false};
  if (!readProgress(progress)) return false;
  info.size = progress.size;
  info.count = progress.count;
  info.totalfile = progress.totalfile;
  info.totalsize = progress.totalsize;
  if (!NS_ZELK_DB::getBakTaskName(uid, info.taskName)) return false;
  info.taskUid = zelkdb::toUtf8Bounded(uid, kSummaryUidUnits);
  _tag_ZELK_NATIVE_USER_INFO user{};
  if (!NS_ZELK_DB::getNativeLastLogUser(user)) return false;
  info.userId = zelkdb::toUtf8Bounded(user.userid, kUserIdUnits);
  if (!rows.getVersionDrives(info.drives)) return false;
  info.selected = false;
  if (type == startType) {
    if (!NS_ZELK_DB::getLastStartTime(uid, info.startTime) ||
        !NS_ZELK_DB::getLastExecTime(uid, info.execTime)) {
      return false;
    }
  } else if (type == restoreType) {
    if (!NS_ZELK_DB::getLastResTime(uid, info.startTime) ||
        !NS_ZELK_DB::getLastResExecTime(uid, info.execTime)) {
      return false;
    }
  }
  VersionRow row;
  if (!rows.getVersionRow(version, row)) return false;
  info.id = row.id;
  info.type = row.type;
  info.date = row.date;
  info.status = row.status;
  info.fromjson = row.fromjson;
  info.tojson = row.tojson;
  info.diffjson = row.diffjson;
  return true;
}

// The error-list shape: list into `errors` with the helper of `version`,
// then resolve the paths of the appended records with the helper of the
// path version (`pathVersion` gives it; false to fail).
template <class Helper, class MakeHelper, class PathVersion>
bool errorList(int version, ErrorList& errors, MakeHelper&& makeHelper,
               PathVersion&& pathVersion, bool (Helper::*list)(typename Helper::ErrorInfos*),
               bool (Helper::*resolve)(typename Helper::ErrorInfos*, std::size_t)) {
  if (!ensureStarted()) return false;
  std::unique_ptr<Helper> helper = makeHelper(version);
  if (!helper) return false;
  const std::size_t first = errors.size();
  if (!((*helper).*list)(&errors)) return false;
  if (errors.size() == first) return true;
  int p = version;
  if (!pathVersion(&p)) return false;
  if (p == version) return ((*helper).*resolve)(&errors, first);
  // No restore version recorded: the restore items have no folders to walk.
  if (p == -1) return false;
  std::unique_ptr<Helper> pathHelper = makeHelper(p);
  return pathHelper && ((*pathHelper).*resolve)(&errors, first);
}

// The version whose tables hold the folders of a restore's items (version
// 0): the recorded restore version, -1 when none is recorded.
template <class ReadRestoreVersion>
bool restorePathVersion(int version, int* p, ReadRestoreVersion&& read) {
  if (version != 0) return true;
  *p = -1;
  return read(*p) == 0;
}

// has = "bIsExistErrorList" of a progress record text; false when the text
// is not JSON.
bool readErrorFlag(const std::string& text, bool& has) {
  Json::Value root;
  if (!zelkdb::parseJsonText(text, &root)) return false;
  has = false;
  if (!root.isObject()) return true;
  const Json::Value& flag = root["bIsExistErrorList"];
  if (flag.isBool()) {
    has = flag.asBool();
  } else if (flag.isNumeric()) {
    has = flag.asDouble() != 0.0;
  }
  return true;
}

// Step 1 of the error flag by the version row: the version row to read, or
// an early answer (`*done` set) when the task has no version.
unsigned int lastVersionRow(const wchar_t* uid, int taskType, int& version, bool& has, int* id,
                            bool* done, unsigned int (*lastVersion2)(const wchar_t*, int&)) {
  *done = false;
  int stored = -1;
  int errNumber = -1;
  zelkdb::ZELKDB* db = mainDbIfOpen();
  const int code =
      db != nullptr ? db->getTaskVersionAndErrCode(uidKey(uid), taskType, stored, errNumber) : -1;
  if (code == 0 && stored == -1) {
    version = -1;
    has = false;
    *done = true;
    return 0;
  }
  int v = -1;
  const unsigned int last = lastVersion2(uid, v);
  if (last != 0) {
    *done = true;
    return last;
  }
  if (v == -1) {
    version = -1;
    has = false;
    *done = true;
    return 0;
  }
  *id = v;
  return 0;
}

}  // namespace

bool NS_ZELK_DB::getTaskVersionInfo(int version, const wchar_t* uid, ZELK_TASK_TYPE type,
                                    _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO& info) {
  // Version 0's helper gives the drive table of the task's first run and the
  // version table; the requested version's helper gives its progress.
  return withTaskInfoHelper(uid, 0, false, [&](TaskInfoHelper& first) {
    return fillSummary(version, uid, type, kTaskTypeBackup, kTaskTypeRestore, first,
                       [&](ProgressRecord& p) {
                         auto second = manager().makeTaskInfoHelper(uidKey(uid), version);
                         return second != nullptr && second->getBakTaskSizeInCloud(version, p);
                       },
                       info);
  });
}

bool NS_ZELK_DB::getSyncTaskVersionInfo(int version, const wchar_t* uid, ZELK_TASK_TYPE type,
                                        _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO& info) {
  // One sync helper of the version serves every step: its drive table is the
  // version's own.
  return withSyncHelper(uid, version, false, [&](FilesHelper_Sync& h) {
    TaskInfoHelper rows = h.versionInfo();
    return fillSummary(version, uid, type, kTaskTypeSync, kTaskTypeSyncRestore, rows,
                       [&](ProgressRecord& p) { return rows.getBakTaskSizeInCloud(version, p); },
                       info);
  });
}

bool NS_ZELK_DB::getTaskFilesFoldersInfo(int version, const wchar_t* uid, int count, int startId,
                                         _tag_ZELK_TASK_FILES_FOLADERS_INFO& info) {
  // Only a check that the task database and its version table can be had.
  if (!withTaskInfoHelper(uid, 0, false, [](TaskInfoHelper&) { return true; })) return false;
  return withFilesHelper(uid, version, false, [&](FilesHelper& h) {
    return h.getFiles(count, startId, &info.files) &&
           h.getFolders(count, startId, &info.folders);
  });
}

bool NS_ZELK_DB::getLastFileErrCode(const wchar_t* uid, int version,
                                    std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors) {
  return errorList<FilesHelper>(
      version, errors,
      [&](int v) { return manager().makeFilesHelper(uidKey(uid), v); },
      [&](int* p) {
        return restorePathVersion(version, p,
                                  [&](int& r) { return getLastRsetoryVersion(uid, r); });
      },
      &FilesHelper::listUnfinishedFiles, &FilesHelper::resolveFilePaths);
}

bool NS_ZELK_DB::getLastFolderErrCode(const wchar_t* uid, int version,
                                      std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors) {
  // Folders are walked in the version's own tables, also for version 0.
  return errorList<FilesHelper>(
      version, errors,
      [&](int v) { return manager().makeFilesHelper(uidKey(uid), v); },
      [](int*) { return true; }, &FilesHelper::listFolderErrors,
      &FilesHelper::resolveFolderPaths);
}

bool NS_ZELK_DB::getSyncLastFileErrCode(const wchar_t* uid, int version,
                                        std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors) {
  return errorList<FilesHelper_Sync>(
      version, errors,
      [&](int v) { return manager().makeSyncHelper(uidKey(uid), v); },
      [&](int* p) {
        return restorePathVersion(version, p,
                                  [&](int& r) { return getLastSyncRsetoryVersion(uid, r); });
      },
      &FilesHelper_Sync::listUnfinishedFiles, &FilesHelper_Sync::resolveFilePaths);
}

bool NS_ZELK_DB::getLastErrMsg(const wchar_t* uid, int version, int code, std::string& msg) {
  return withFilesHelper(uid, version, false,
                         [&](FilesHelper& h) { return h.getMsgByCode(code, version == 0, &msg); });
}

unsigned int NS_ZELK_DB::isHasErrorList(const wchar_t* uid, int& version, bool& has) {
  if (!ensureStarted()) return kCodeNoVersionTable;
  int v = -1;
  const unsigned int code = getBakLastVersion2(uid, v);
  if (code != 0) return code;
  if (v == -1) {
    has = false;
    version = -1;
    return 0;
  }
  auto helper = manager().makeFilesHelper(uidKey(uid), v);
  if (!helper) return kCodeNoLastVersionHelper;
  version = v;
  return helper->hasUnfinishedFile(&has);
}

unsigned int NS_ZELK_DB::isHasErrorList_Sync(const wchar_t* uid, int& version, bool& has) {
  if (!ensureStarted()) return kCodeNoVersionTable;
  int v = -1;
  const unsigned int code = getSyncLastVersion2(uid, v);
  if (code != 0) return code;
  if (v == -1) {
    has = false;
    version = -1;
    return 0;
  }
  // Tables that cannot be had are a failure to look, never "no errors".
  auto helper = manager().makeSyncHelper(uidKey(uid), v);
  if (!helper) return kCodeNoLastVersionHelper;
  version = v;
  return helper->hasUnfinishedFile(&has);
}

unsigned int NS_ZELK_DB::isRestoreTaskHasErrorList(const wchar_t* uid, bool& has) {
  if (!ensureStarted()) return kCodeNoVersionTable;
  return withFilesHelper(uid, 0, kCodeNoRestoreHelper,
                         [&](FilesHelper& h) { return h.hasUnfinishedFile(&has); });
}

unsigned int NS_ZELK_DB::isRestoreSyncTaskHasErrorList(const wchar_t* uid, bool& has) {
  if (!ensureStarted()) return kCodeNoVersionTable;
  return withSyncHelper(uid, 0, kCodeNoRestoreHelper,
                        [&](FilesHelper_Sync& h) { return h.hasUnfinishedFile(&has); });
}

unsigned int NS_ZELK_DB::isHasErrorListByVersionTable(const wchar_t* uid, ZELK_TASK_TYPE type,
                                                      int& version, bool& has) {
  if (!ensureStarted()) return kCodeNoVersionTable;
  int id = 0;
  if (type == kTaskTypeBackup) {
    bool done = false;
    const unsigned int code =
        lastVersionRow(uid, kTaskTypeBackup, version, has, &id, &done, &getBakLastVersion2);
    if (done) return code;
  }
  TaskDatabase* db = manager().findBackupTaskDb(uidKey(uid));
  zelkdb::VersionTable* versions = db != nullptr ? db->versionTable() : nullptr;
  if (versions == nullptr) return kCodeNoVersionTable;
  std::string text;
  if (!versions->getDiffJson(id, text) || text.empty()) return kCodeNoProgressRecord;
  if (type == kTaskTypeRestore) {
    int r = 0;
    if (getLastRsetoryVersion(uid, r) == 0) version = r;
  } else {
    version = id;
  }
  return readErrorFlag(text, has) ? 0u : kCodeProgressNotJson;
}

unsigned int NS_ZELK_DB::isHasErrorListByVersionTable_Sync(const wchar_t* uid,
                                                           ZELK_TASK_TYPE type, int& version,
                                                           bool& has) {
  if (!ensureStarted()) return kCodeNoSyncProgressRecord;
  int id = 0;
  if (type == kTaskTypeSync) {
    bool done = false;
    const unsigned int code =
        lastVersionRow(uid, kTaskTypeSync, version, has, &id, &done, &getSyncLastVersion2);
    if (done) return code;
  }
  std::string text;
  const bool read = withSyncHelper(uid, id, false, [&](FilesHelper_Sync& h) {
    return h.versionInfo().getDiffJson(id, text);
  });
  if (!read || text.empty()) return kCodeNoSyncProgressRecord;
  if (type == kTaskTypeSyncRestore) {
    int r = 0;
    if (getLastSyncRsetoryVersion(uid, r) == 0) version = r;
  } else {
    version = id;
  }
  return readErrorFlag(text, has) ? 0u : kCodeSyncProgressNotJson;
}
