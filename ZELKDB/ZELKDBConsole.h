// The exported facade of libzelkdb: the one class through which the client's
// modules reach every database the library keeps, and the two factories of
// the main-database object and the task-database manager.
//
// Calling pattern (every method unless its family says otherwise): the first
// call starts the library with the default folders (a failed start returns
// the method's failure value and touches nothing); a task uid given as wide
// text is cut to its first 64 characters and used as UTF-8; the method finds
// or opens the database it needs, does one piece of work and returns.
// Results: bool methods answer true when the statement succeeded or the row
// was found; unsigned/int methods answer 0 for success and a code otherwise.
// Outputs go through reference parameters and are left untouched on failure
// unless a comment says otherwise. List methods append to the caller's vector
// and never clear it; "count, startId" select rows with id >= startId, at most
// count of them (-1: no limit). Records are the caller's (ZELKDBRecords.h).
// No method throws. Methods declared without `static` are instance methods:
// call them on getInstance(); they use no member data.
#ifndef ZELKDB_ZELKDBCONSOLE_H_
#define ZELKDB_ZELKDBCONSOLE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBExport.h"
#include "ZELKDB/ZELKDBEnums.h"
#include "ZELKDB/ZELKDBRecords.h"
#include "ZELKDB/IZelkDB.h"
#include "ZELKDB/IZelkDBMgr.h"

class ZELKDB_EXPORT NS_ZELK_DB {
 public:
  // ===========================================================================
  // Lifecycle and transactions.
  // startup takes the database folder as UTF-8 (null: the data folder's "db")
  // and is idempotent; stop releases every task database (the main database
  // stays open) and always answers true; reset does nothing and answers true.
  // closeTaskDB/closeSyncTaskDB close only the SQLite connection (it reopens
  // on the next statement); closeTaskDB2/closeSyncTaskDB2 release the task
  // database object itself. A transaction begun here belongs to the task
  // database's single connection, not to the calling thread; commit rolls
  // back on failure when asked to.
  // ===========================================================================
  static NS_ZELK_DB* getInstance();
  static bool startup(const char* dbFolder = nullptr);
  static bool stop();
  static bool reset(const char* unused);
  // Quick check of any database file, without starting the library: 0 when
  // healthy, 0xFFFFFFFF when the check does not answer "ok", else SQLite's
  // code.
  unsigned int checkDatabaseIntegrity(const char* path);
  void closeTaskDB2(wchar_t* uid);
  void closeSyncTaskDB2(wchar_t* uid);
  static bool closeTaskDB(const wchar_t* uid);
  static bool closeSyncTaskDB(const wchar_t* uid);
  static bool beginTaskTransaction(const wchar_t* uid);
  static bool beginSyncTaskTransaction(const wchar_t* uid);
  static bool commitTaskTransaction(const wchar_t* uid, bool rollbackOnFailure);
  static bool commitSyncTaskTransaction(const wchar_t* uid, bool rollbackOnFailure);

  // ===========================================================================
  // Tasks (main database, table "tasks").
  // False when the library cannot start or the tasks table is missing. Reads
  // of a missing row answer false and leave their outputs unchanged. Narrow
  // uids (std::string) are UTF-8 and used as given.
  // ===========================================================================
  // Inserts the task, or updates it keeping its stored validity, strategy,
  // schedule and restore parameters.
  static bool addTask(const _tag_ZELK_TASK_BASE_INFO& info);
  // Drops the task's database, then deletes its row.
  static bool delTask(const wchar_t* uid);
  static bool delTaskBaseInfo(const wchar_t* uid);
  // delTask for every task; always true.
  static bool delTasks();
  static bool updateTaskType(const wchar_t* uid, ZELK_TASK_TYPE type);
  static bool updateTaskDisplayName(const wchar_t* uid, const wchar_t* displayName);
  static bool updateTaskName(const wchar_t* uid, const wchar_t* name);
  static bool updateTaskRetryStatus(const wchar_t* uid, int isNeedRetry);
  static bool updateTaskVersionNumber(const wchar_t* uid, int version);
  static bool updateTaskLastExecTime(const wchar_t* uid, std::int64_t time);
  static bool updateTaskLastStartTime(const wchar_t* uid, std::int64_t time);
  static bool updateTaskLastResTime(const wchar_t* uid, std::int64_t time);
  static bool updateTaskLastResExecTime(const wchar_t* uid, std::int64_t time);
  static bool updateTaskDataSize(const wchar_t* uid, std::int64_t size);
  static bool updateTaskFileNum(const wchar_t* uid, int count);
  static bool updateTaskLocation(const wchar_t* uid, const wchar_t* location);
  static bool updateTaskCloudUidAndType(const wchar_t* uid, const wchar_t* cloudUid,
                                        XR_CLOUD_TYPE cloudType);
  // Creates a row holding only uid and validity when the task has none.
  static bool updateTaskDestCloudValid(const wchar_t* uid, bool valid);
  static bool updateIsValid(const std::string& uid, const int& valid);
  static bool getTaskDestCloudValid(const wchar_t* uid, bool& valid);
  static bool getIsValid(const std::string& uid, int& valid);
  static bool getTaskType(const wchar_t* uid, ZELK_TASK_TYPE& type);
  static bool getTaskDataSize(const wchar_t* uid, std::int64_t& size);
  // The task without its policy.
  static bool getTask(const wchar_t* uid, _tag_ZELK_TASK_BASE_INFO& info);
  // Every task with its policy; false only when the query fails.
  static bool getTasks(std::vector<_tag_ZELK_TASK_BASE_INFO>& tasks);
  // Every task grouped by type; an entry already in the map is kept.
  static bool getTasks(std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>>& tasks);
  static bool getTasksByType(ZELK_TASK_TYPE type, std::vector<_tag_ZELK_TASK_BASE_INFO>& tasks);
  // Whether some task has a schedule text longer than 2 characters.
  static bool getIsHasScheduleTask(bool& has);
  static bool getIsEncryptTask(std::string uid, bool& encrypted);
  static bool setStrategy(const wchar_t* uid, const _tag_POLICY_PARAM& policy);
  static bool getStrategy(const wchar_t* uid, _tag_POLICY_PARAM& policy);
  static bool setSchedule(const wchar_t* uid, const std::string& schedule);
  static bool getSchedule(const wchar_t* uid, std::string& schedule);
  static bool setCmdInfo(const wchar_t* uid, const _tag_ZELK_CMD_INFO& cmd);
  static bool getCmdInfo(const wchar_t* uid, _tag_ZELK_CMD_INFO& cmd);
  static bool updateScheduleTaskLastExecTime(const wchar_t* uid, std::int64_t time);
  // Creates a row holding only uid and encrypt when the task has none.
  static bool updateEncrypt(const wchar_t* uid, std::string encrypt);
  // Writes the destination validity and display name of the record.
  static bool updateTaskAllInfoInUserInfoTable(const wchar_t* uid,
                                               const _tag_ZELK_BACKUP_TASK_INFO* info);
  static bool updateSyncTaskAllInfoInUserInfoTable(const wchar_t* uid,
                                                   const _tag_ZELK_SYNC_TASK_INFO* info);
  // Error text of the task ("[" code "]" followed by text).
  static bool updateBakTaskErrorMsg_fromTasksTable(const wchar_t* uid, int unused,
                                                   const std::string& errorText);
  static bool updateBakTaskErrCode(const wchar_t* uid, std::string errorText);
  static bool getBakTaskErrCode(const wchar_t* uid, std::string& errorText);
  static bool getBakTaskName(const wchar_t* uid, std::string& name);
  // The change stamp (renewed whenever the task's state is written).
  static bool getTaskUdateForDB(const wchar_t* uid, std::int64_t& udata);
  static bool updateTaskUdateForDB(const wchar_t* uid, std::int64_t udata);
  // Whether the task's schedule is enabled.
  static bool getIsSetSch(const std::string& uid, bool& enabled);
  static bool updateIsSetSch(const std::string& uid, bool enabled);
  static bool getPcName(const std::string& uid, std::string& hostName);
  static bool getPcId(const std::string& uid, std::string& pcId);
  static bool getLastExecTime(const wchar_t* uid, std::int64_t& time);
  static bool getLastStartTime(const wchar_t* uid, std::int64_t& time);
  static bool getLastResTime(const wchar_t* uid, std::int64_t& time);
  static bool getLastResExecTime(const wchar_t* uid, std::int64_t& time);
  static bool getCreateTime(const wchar_t* uid, std::int64_t& time);
  static bool taskIsExists(std::string uid);
  // Restore version and flag of the task: 0 on success, else the statement's
  // code; a library that cannot start (or has no tasks table) answers
  // 47206501 (cannot open). A read without a row answers 0 and leaves the
  // outputs unchanged.
  unsigned int updateRestoreParam(const wchar_t* uid, int rversion, bool isNeedDb);
  unsigned int getRestoreParam(const wchar_t* uid, int& rversion, bool& isNeedDb);

  // ===========================================================================
  // Users and sessions (table "native_users").
  // Accounts are UTF-8 by value, user ids wide. Tokens, cookies, session ids
  // and remember-me values are stored protected and never logged. False when
  // the library cannot start or a statement fails.
  // ===========================================================================
  static bool setNativeUserInfo(std::string account, const _tag_ZELK_NATIVE_USER_INFO& info);
  // Marks no account as the current user.
  static bool setAllUserFalse();
  // Empties the session values; an empty account signs out every current user.
  static bool logOut(std::string account);
  static bool cleanToken(std::string account);
  static bool setAutoLogin(std::string account, AUTOLOGIN_TYPE type);
  static bool getNativeUserInfo(const wchar_t* userId, _tag_ZELK_NATIVE_USER_INFO& info);
  static bool getNativeUsers(std::vector<_tag_ZELK_NATIVE_USER_INFO>& users);
  static bool setNativeCurLogUser(const wchar_t* userId, bool current);
  // Makes the account the only current user with that session id (creating
  // its row when missing).
  static bool setCurUserSessionid(std::string account, std::string sessionId);
  // True when the query ran, also when no row matched.
  static bool getCurUserSessionid(std::string account, std::string& sessionId);
  // The current user; true when the query ran (an empty record when there is
  // none).
  static bool getNativeLastLogUser(_tag_ZELK_NATIVE_USER_INFO& info);

  // ===========================================================================
  // Cloud accounts and merge clouds (tables "native_clouds", "group_clouds").
  // Cloud uids arrive wide (at most 259 characters used) or as UTF-8. A
  // single-column write on a cloud without a row first creates the row.
  // ===========================================================================
  static bool setNativeCloudInfo(const wchar_t* cloudUid, const _tag_ZELK_NATIVE_CLOUD_INFO& info);
  static bool getNativeCloudInfo(const wchar_t* cloudUid, _tag_ZELK_NATIVE_CLOUD_INFO& info);
  // The first cloud of the user.
  static bool getUsersNativeCloudInfo(const wchar_t* userId, _tag_ZELK_NATIVE_CLOUD_INFO& info);
  static bool getNativeClouds(std::vector<_tag_ZELK_NATIVE_CLOUD_INFO>& clouds);
  // 1 when the row was found, 0 when there is none or the library cannot
  // start, 17911890 when the select gave no result set, else its code.
  static unsigned int getCloudNameByID(const wchar_t* cloudUid, std::string& name);
  static bool delNativeCloud(const wchar_t* cloudUid);
  static bool updateNativeTotalSpaceByCloudUid(const std::string& cloudUid, const std::int64_t& space);
  static bool updateNativeTotalBackupSpaceByCloudUid(const std::string& cloudUid,
                                                     const std::int64_t& space);
  static bool updateNativeUseSpaceByCloudUid(const std::string& cloudUid, const std::int64_t& space);
  static bool updateNativeUseBackupSpaceByCloudUid(const std::string& cloudUid,
                                                   const std::int64_t& space);
  static bool updateNativeLimitSpaceByCloudUid(const std::string& cloudUid, const std::int64_t& space);
  static bool updateSpaceMagByCloudUid(const std::string& cloudUid, const int& spaceMag);
  static bool updateCloudInfoChangeTime(const wchar_t* cloudUid, const std::int64_t& time);
  // Id and path of the client's data folder in that cloud.
  static bool updateNativeItemUidInCloudByCloudUid(const std::string& cloudUid,
                                                   const std::string& destId,
                                                   const std::string& destPath);
  // -1 when the stored time is NULL.
  static bool getCloudInfoChangeTime(const wchar_t* cloudUid, std::int64_t& time);
  static bool delNativeMergeCloud(const std::string& groupId);
  // Always true; 0 when the merge cloud is missing.
  static bool getMergeCloudInfoChangeTime(const std::string& groupId, std::int64_t& time);
  // Always true once the library started.
  static bool updateMgrerCloudInfoChangeTime(const std::string& groupId, const std::int64_t& time);

  // ===========================================================================
  // Client configuration (table "native_config"), keyed by the computer id.
  // A single-setting write on a pcid without a row changes nothing and
  // answers true. The proxy password is stored protected and never logged.
  // ===========================================================================
  // Inserts the settings when the pcid has no row; an existing row is kept.
  static bool setConfigInfo(const wchar_t* pcid, const _tag_ZELK_PARAM_DETAIL& info);
  // Reads nothing and leaves the record unchanged.
  static bool getConfigInfo(const wchar_t* pcid, _tag_ZELK_PARAM_DETAIL& info);
  static bool setMaxUploadSpeed(const wchar_t* pcid, std::int64_t speed);
  static bool setMaxDownloadSpeed(const wchar_t* pcid, std::int64_t speed);
  static bool setcpu(const wchar_t* pcid, int cpu);
  static bool setCacheFullPath(const wchar_t* pcid, const wchar_t* path);
  static bool setOffSpeed(const wchar_t* pcid, bool off);
  static bool setOffCpu(const wchar_t* pcid, bool off);
  static bool setOffCachePath(const wchar_t* pcid, bool off);
  static bool setOffProxy(const wchar_t* pcid, bool off);
  static bool setOffProxyAccount(const wchar_t* pcid, bool off);
  static bool setProxyType(const wchar_t* pcid, int type);
  static bool setProxyServei(const wchar_t* pcid, const wchar_t* server);
  static bool setProxyPost(const wchar_t* pcid, const wchar_t* port);
  static bool setProxyAccount(const wchar_t* pcid, const wchar_t* account);
  static bool setProxyPass(const wchar_t* pcid, const wchar_t* password);

  // ===========================================================================
  // Task sources and destinations (table "tasks_src_dest").
  // A row is addressed by uid and type ("backup" or "recovery"), both UTF-8.
  // Paths are joined with "|" ("'" stored as "?"); merge clouds are expanded
  // on reading.
  // ===========================================================================
  static bool addTaskSrcAndDest(std::string uid, std::string type, _tag_ZELK_TASK_ITEAM_INFO source,
                                _tag_ZELK_TASK_ITEAM_INFO destination, std::int64_t time, int version);
  // which is "from" (source) or "to" (destination). 0 on success; 63197266
  // when the library cannot start; 26431570 for another which; 18960488 when
  // there is no row; 18763880 when the select gave no result set. A version
  // other than expectedVersion (unless -1) is only logged.
  static unsigned int getTaskSrcOrDestFromDB(std::string uid, std::string type, std::string which,
                                             _tag_ZELK_TASK_ITEAM_INFO& item, int expectedVersion);
  // Writes one side inside a transaction of the task's own database.
  static bool updateTaskSrcOrDestFromDB(std::string uid, std::string type, TASK_SRC_OR_DEST_TYPE side,
                                        _tag_ZELK_TASK_ITEAM_INFO& item, std::int64_t& time,
                                        int version);
  // Writes nothing; always false.
  static bool updateTaskSrcAndDest(std::string uid, _tag_ZELK_TASK_ITEAM_INFO source,
                                   _tag_ZELK_TASK_ITEAM_INFO destination, std::int64_t time);
  // Deletes every row of the task.
  static bool deleteTaskSrcAndDest(std::string uid);
  // Time of the "backup" row: from-time for the source, to-time for the
  // destination (the output is 0 when there is no row).
  static bool getTaskTimesFromDB(std::string uid, TASK_SRC_OR_DEST_TYPE side, std::int64_t& time);
  // Whether a restore goes to the original location.
  static bool updateTaskOriginal(const wchar_t* uid, bool original);
  // 0 when found (also when the library cannot start); 16404584 when there is
  // no "recovery" row; 16207976 when the select gave no result set.
  static unsigned int getTaskOriginal(const wchar_t* uid, bool& original);
  static bool setTaskSrcDestInfo(const wchar_t* uid, int version);

  // ===========================================================================
  // Bookkeeping: task owners ("native_tasks"), tasks created on this computer
  // ("tasks_created_native") and change times ("task_updata_time").
  // set* inserts only when absent and answers true for an existing row; list
  // reads answer false only when the query fails.
  // ===========================================================================
  static bool setNativeTaskInfo(const wchar_t* taskUid, const _tag_ZELK_NATIVE_TASK_INFO& info);
  static bool getNativeTaskInfo(const wchar_t* taskUid, _tag_ZELK_NATIVE_TASK_INFO& info);
  static bool delNativeTask(const wchar_t* taskUid);
  static bool getNativeTasks(std::vector<_tag_ZELK_NATIVE_TASK_INFO>& tasks);
  static bool getNativeTasksByUid(std::string userId, std::vector<std::string>& taskUids);
  static bool setTaskCreatedNative(const wchar_t* taskUid);
  static bool delTaskCreatedNative(const wchar_t* taskUid);
  static bool isTaskCreatedNative(const wchar_t* taskUid);
  static bool getTasksCreatedNative(std::set<std::string>& taskUids);
  // Updates the two times, or inserts them.
  static bool setTaskInfoChangeTime(const wchar_t* taskUid, const type_ZELK_TASKUID_DATATIME& times);
  // Updates the two times only (true also when there is no row).
  static bool updataTaskInfoChangeTime(const wchar_t* taskUid, const type_ZELK_TASKUID_DATATIME& times);
  static bool getTaskInfoChangeTime(const wchar_t* taskUid, type_ZELK_TASKUID_DATATIME& times);
  static bool getTasksInfoChangeTime(std::vector<type_ZELK_TASKUID_DATATIME>& times);
  static bool delTaskInfoChangeTime(const wchar_t* taskUid);

  // ===========================================================================
  // Task settings ("backup_setting", keyed by uid and task type) and restore
  // parameters ("restore_params", keyed by tid).
  // ===========================================================================
  static bool setBakSettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                  _tag_ZELK_WEB_TASK_SETTING_INFO info);
  static bool getSettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                               _tag_ZELK_WEB_TASK_SETTING_INFO& info);
  static bool setRestorySettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                      _tag_ZELK_WEB_RESTORY_SETTING_INFO info);
  static bool getRestorySettingParams(const wchar_t* uid, ZELK_TASK_TYPE type,
                                      _tag_ZELK_WEB_RESTORY_SETTING_INFO& info);
  static bool getIsSendMail(const wchar_t* uid, int taskType, bool& send);
  // Deletes the settings of every type of the task.
  static bool delSettingParams(const wchar_t* uid);
  static bool saveRestorParmsInfo(const _tag_ZELK_RESTORE_UI_TASK_INFO& info);
  static bool delRestorParmsInfo(std::string tid);
  // Reads nothing; always false.
  static bool getItemCount(std::string tid, unsigned int& count);

  // ===========================================================================
  // Backup versions (table "version" of the task database) and the task-row
  // figures of a run.
  // A version's helper needs the task database, its version table and the
  // version's drive table; without them the methods answer false with outputs
  // untouched. Methods marked "task row" act on the tasks table of the main
  // database and ignore their version parameter. Stages are stored as text
  // ("create", "parse", "init", "success", "canceld", "fail").
  // ===========================================================================
  // Every version id but 0, added to the caller's set.
  static bool getBakVersions(const wchar_t* uid, std::set<int>& versions);
  // Largest version id but 0 (0 when none); -1 and false when the task's
  // database file does not exist (nothing is created).
  static bool getBakCurVersion(const wchar_t* uid, int& version);
  static bool getBakNextVersion(const wchar_t* uid, int& version);
  static bool getBakNewVersion(const wchar_t* uid, int& version);
  // Deletes the version row and drops its files and folders tables.
  static bool delBakVersion(const wchar_t* uid, int version);
  // Writes the destination validity and display name to the task row, then
  // the version row (version > 0: backup, <= 0: recovery) and its drives.
  static bool setBakTaskInfo(const wchar_t* uid, int version, const _tag_ZELK_BACKUP_TASK_INFO& info);
  static bool setBakTaskInfoInTaskDB(const wchar_t* uid, int version,
                                     const _tag_ZELK_BACKUP_TASK_INFO& info);
  // The next seven read and write nothing: true when the task database and
  // the version's tables can be had.
  static bool getBakTaskItemUidInCloud(const wchar_t* uid, int version, wchar_t* itemUid);
  static bool getBakTaskReferenceVer(const wchar_t* uid, int version, int& referenceVersion);
  static bool getBakTaskSizeOrg(const wchar_t* uid, int version, std::int64_t& size);
  static bool updateBakTaskSizeOrg(const wchar_t* uid, int version, std::int64_t size);
  static bool updateBakTaskUidInCloud(const wchar_t* uid, int version, const wchar_t* itemUid);
  static bool getBakTaskStrategy(const wchar_t* uid, int version, BACKUP_STRATEGY& strategy);
  static bool updateBakTaskReferenceVer(const wchar_t* uid, int version, int referenceVersion);
  // Opens the task database; always false, the output untouched.
  static bool getBakSuccessCnt(const wchar_t* uid, int& count);
  static bool updateBakTaskExecTime(const wchar_t* uid, int version, std::int64_t time);
  static bool getBakTaskExecTime(const wchar_t* uid, int version, std::int64_t& time);
  // Progress record of the version without an error code.
  static bool updateVersionSuccessFileInfo(const wchar_t* uid, int version, int count,
                                           std::int64_t size, int totalfile, std::int64_t totalsize,
                                           bool bIsExistErrorList);
  // Progress record of the version with its final error code.
  static bool updateBakVersionErrorCode(const wchar_t* uid, int version, unsigned int errCode);
  // Task row: file count.
  static bool updateZelkdbBakTaskFileCount(const wchar_t* uid, int unusedVersion, long count);
  // Task row: current version.
  static bool updateBakTaskFileCountAndVersion(const wchar_t* uid, int version);
  static bool updateSyncTaskFileCountAndVersion(const wchar_t* uid, int version);
  // Task row: current version (NULL reads as 0).
  static bool getBakTaskiVersion(const wchar_t* uid, std::int64_t& version);
  // Task row: state, with a fresh change stamp.
  static bool updateBakTaskState(const wchar_t* uid, int unusedVersion, ZELK_TASK_STATE state);
  static bool updateSyncTaskState(const wchar_t* uid, int unusedVersion, ZELK_TASK_STATE state);
  static bool getBakTaskState(const wchar_t* uid, int unusedVersion, ZELK_TASK_STATE& state);
  static bool getSyncTaskState(const wchar_t* uid, int unusedVersion, ZELK_TASK_STATE& state);
  // Task row: how the last run stopped.
  static bool updateBakTaskStopType(const wchar_t* uid, int unusedVersion, int stopType);
  static bool getBakTaskStopType(const wchar_t* uid, int unusedVersion, int& stopType);
  // Stage 6 with code 20490 is stored as "canceld".
  static bool updateBakTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage, int code);
  static bool updateBakTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage,
                                    int code);
  static bool getBakTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage);
  static bool getBakTaskStageFromVerTable(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage);
  static bool getBakTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage);
  // The stored stage text as it is.
  static bool getBakTaskStageStr(const wchar_t* uid, int version, std::string& stage);
  // Number of distinct source drives of the version.
  static bool getBakTaskSrcCnt(const wchar_t* uid, int version, unsigned int& count);
  // 17184 + (sources - 1) * 4696 bytes.
  static bool getBakTaskInfoSize(const wchar_t* uid, int version, unsigned int& size);
  // Fills task type, uid, name and display name; nothing else is touched.
  static bool getBakTaskInfo(const wchar_t* uid, int version, _tag_ZELK_BACKUP_TASK_INFO& info);
  // Allocates the record; the caller releases it with freeTaskInfo.
  static bool getBakTaskInfo(const wchar_t* uid, int version, _tag_ZELK_BACKUP_TASK_INFO** info);
  static bool getSyncTaskInfo(const wchar_t* uid, int version, _tag_ZELK_SYNC_TASK_INFO** info);
  // Releases a record made by the allocating overloads; null is ignored.
  static void freeTaskInfo(_tag_ZELK_BACKUP_TASK_INFO* info);
  static void freeTaskInfo(_tag_ZELK_SYNC_TASK_INFO* info);
  // Writes only the version's date into the record.
  static bool getBakTaskVersionInfo(const wchar_t* uid, int version,
                                    _tag_ZELK_BACK_TASK_VERSION_INFO& info);
  // Largest id of all rows (row 0 and negative ids included), -1 when none.
  static bool getBakLastVersion(const wchar_t* uid, int& version);
  // Last id but 0 in row order, -1 when none. 0 on success; 179327058 when
  // the task database cannot be had; else the query's code.
  static unsigned int getBakLastVersion2(const wchar_t* uid, int& version);
  // Newest version whose stage is "success" or "canceld"; -1 when none.
  static bool getBakLastSuccVersion(const wchar_t* uid, int& version);

  // ===========================================================================
  // Files and chunks of a backup version (table file_N).
  // States are translated to and from the table's stored numbers; names are
  // stored with "'" replaced by "?" and read back with "'". Records read start
  // from id -1 and empty texts. setBakFileInfo's existence test and write are
  // two statements: wrap them in a task transaction when they must be atomic.
  // ===========================================================================
  // Updates the file when its id exists, else inserts it.
  static bool setBakFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info);
  static bool updateBakFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info);
  // A code of -1 (0xFFFFFFFF) keeps the stored code.
  static bool updateBakFileStateByid(const wchar_t* uid, int version, const int& id,
                                     ZELK_TASK_STATE state, const int& code);
  static bool setBakFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                              unsigned int code);
  static bool getBakFileInfo(const wchar_t* uid, int version, int id, _tag_ZELK_FILE_INFO& info);
  static bool getBakFilesByTnode(const wchar_t* uid, int version, const std::string& tNode,
                                 std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakChunksByParentIdAndNotState(const wchar_t* uid, int version, int pid,
                                                ZELK_TASK_STATE state, int count, int startId,
                                                std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Looks the checksum up in the version's filesV/filesdetailV/foldersV
  // tables; false when they do not exist.
  static bool getBakFileByMd5(const wchar_t* uid, const int& version, const std::string& md5, int& id,
                              std::wstring& name, std::wstring& fullPath);
  // Write nothing; always false.
  static bool setBakFileTempFullPath(const wchar_t* uid, int version, int id, const wchar_t* path);
  static bool setBakFileTransTaskUid(const wchar_t* uid, int version, int id,
                                     const wchar_t* transTaskUid);
  static bool setBakFileStage(const wchar_t* uid, int version, int id, ZELK_FILETRANS_STAGE stage);
  static bool setSyncFileStage(const wchar_t* uid, int version, int id, ZELK_FILETRANS_STAGE stage);
  // Bytes already uploaded, as decimal text; a stored upload size replaces the
  // file's size on reading.
  static bool updateBakFileUploadSize(const wchar_t* uid, int version, int id,
                                      const wchar_t* uploadSize);
  static bool updateBakFileUploadSizeByName(const wchar_t* uid, int version, std::string tName,
                                            const wchar_t* uploadSize);
  static bool getBakFileUploadIDByName(const wchar_t* uid, int version, std::string tName,
                                       std::int64_t& id);
  static bool getBakFileUploadSizeByName(const wchar_t* uid, int version, std::string tName,
                                         std::int64_t& size);
  // The item's identifier in the cloud (tNode).
  static bool setBakFileUidInCloud(const wchar_t* uid, int version, int id, const wchar_t* cloudUid);
  static bool setBakFileSizeInCloud(const wchar_t* uid, int version, int id, std::int64_t size);
  // count in: at most this many (-1: all); out: the number of whole files.
  static bool getBakFilesNumByNeedRestore(const wchar_t* uid, int version, int& count);
  static bool getBakFilesByNeedRestore(const wchar_t* uid, int version, int count, int startId,
                                       std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakFilesByNeedRestoreAndParent(const wchar_t* uid, int version, int pid, int count,
                                                int startId, std::vector<_tag_ZELK_FILE_INFO>& files);
  // Items of the type not in the final stored status; extra is appended to the
  // condition.
  static bool getBakFilesNumByType(const wchar_t* uid, int version, ZELK_ITEM_TYPE type, int& count,
                                   std::string extra);
  static bool getTotalSizeByType(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                 std::int64_t& size, std::string extra);
  static bool getSuccessSize(const wchar_t* uid, int version, std::int64_t& size);
  // Successful items of at most 32 MiB that have a cloud identifier.
  static bool getSuccessSizeByInCloud(const wchar_t* uid, int version, std::int64_t& size);
  static bool getRestoreSuccessSize(const wchar_t* uid, int version, std::int64_t& size);
  // Every row, chunks included.
  static bool getBakFilesNum(const wchar_t* uid, int version, int& count);
  // Every type; startId -1 gives the last count rows.
  static bool getBakFiles(const wchar_t* uid, int version, int count, int startId,
                          std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakFilesNumByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int& count);
  static bool getBakFileNumByStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state, int& count);
  static bool getBakFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                     std::int64_t& size);
  static bool getBakFilesSize(const wchar_t* uid, int version, std::int64_t& size);
  // Whole files only; count limits the rows read.
  static bool getBakFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                 int startId, std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakFilesByParentIdAndState(const wchar_t* uid, int version, int pid,
                                            ZELK_TASK_STATE state, int count, int startId,
                                            std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakChunksByParentId(const wchar_t* uid, int version, int pid, int count, int startId,
                                     std::vector<_tag_ZELK_FILE_INFO>& chunks);
  static bool getBakChunksByParentIdAndState(const wchar_t* uid, int version, int pid,
                                             ZELK_TASK_STATE state, int count, int startId,
                                             std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Finished chunks of the file.
  static bool getInfosByParentIdAndFinshAndType(const wchar_t* uid, int version, int pid,
                                                std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Succeeded chunks of the file (code 20606 counts as succeeded).
  static bool getInfosByParentIdAndSuccAndType(const wchar_t* uid, int version, int pid,
                                               std::vector<_tag_ZELK_FILE_INFO>& chunks);
  static bool getBakChunksByParentIdAndErrorCode(const wchar_t* uid, int version, int pid, int code,
                                                 int count, int startId,
                                                 std::vector<_tag_ZELK_FILE_INFO>& chunks);
  static bool getBakChunksByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                  int startId, std::vector<_tag_ZELK_FILE_INFO>& items);
  // The transfer engine's batch: whole files being transferred (current),
  // to retry (retry; extra narrows that query) and waiting (waiting), each
  // query limited by count and startId. The result is that of the last query.
  static bool getBakFilesNeedTrans(const wchar_t* uid, int version, int count, int startId,
                                   std::vector<_tag_ZELK_FILE_INFO>& waiting,
                                   std::vector<_tag_ZELK_FILE_INFO>& current,
                                   std::vector<_tag_ZELK_FILE_INFO>& retry, std::string extra);
  // Drops the version's files and folders tables (the version row stays).
  static bool delBakFileInfos(const wchar_t* uid, int version);

  // ===========================================================================
  // Folders of a backup version (table folder_N).
  // Same conventions as files. getBakFolderInfo answers true for an id that
  // has no row (the record then holds that id and zeros).
  // ===========================================================================
  // Updates the folder when its id exists (emptying its message), else
  // inserts it.
  static bool setBakFolderInfo(const wchar_t* uid, int version, const _tag_ZELK_FOLDER_INFO& info);
  static bool updateBakFolderInfo(const wchar_t* uid, int version, const _tag_ZELK_FOLDER_INFO& info);
  static bool getBakFolderInfo(const wchar_t* uid, int version, int id, _tag_ZELK_FOLDER_INFO& info);
  // True whenever the query ran; the record is filled only when found.
  static bool getBakFolderBysNode(const wchar_t* uid, int version, const std::string& sNode,
                                  _tag_ZELK_FOLDER_INFO& info);
  static bool getBakFoldersBysNode(const wchar_t* uid, int version, const std::string& sNode,
                                   int startId, int count, std::vector<_tag_ZELK_FOLDER_INFO>& folders);
  // The code is always written.
  static bool setBakFolderState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                unsigned int code);
  static bool setBakFolderFlag(const wchar_t* uid, int version, int id, int flag);
  // The folders table has no such columns; always false.
  static bool setBakFolderUidInCloudAndLastExecTime(const wchar_t* uid, int version, int id,
                                                    const wchar_t* cloudUid, std::int64_t time);
  static bool getBakFolders(const wchar_t* uid, int version, int count, int startId,
                            std::vector<_tag_ZELK_FOLDER_INFO>& folders);
  static bool getBakFoldersNum(const wchar_t* uid, int version, int& count);
  static bool getBakFoldesByParentId(const wchar_t* uid, int version, int pid, int startId, int count,
                                     std::vector<_tag_ZELK_FOLDER_INFO>& folders);
  // Every child folder, into the vector the pointer names (false for null).
  static bool getAllBakFolderByParentId(const wchar_t* uid, int version, int pid,
                                        std::vector<_tag_ZELK_FOLDER_INFO>* folders);
  static bool getBakFoldesByTdid(const wchar_t* uid, int version, int tDid, int startId, int count,
                                 std::vector<_tag_ZELK_FOLDER_INFO>& folders);
  static bool getBakFoldesByByGuid(const wchar_t* uid, int version, int guid, int startId, int count,
                                   std::vector<_tag_ZELK_FOLDER_INFO>& folders);
  // The ancestors of the item with that cloud identifier, nearest first, up to
  // its top folder.
  static bool getBakFoldeListsByItemUid(const wchar_t* uid, const int& version,
                                        const std::string& itemUid,
                                        std::vector<_tag_ZELK_FOLDER_INFO>& folders);

  // ===========================================================================
  // Full paths and trees of a backup version.
  // Paths are UTF-8 (wide paths: at most 766 characters used). Each walk's
  // separator is given in its comment; "path separator" is the platform's
  // ("\" on Windows, "/" on Linux), the others are fixed. topName receives the
  // name of a top folder whose parent is 0; such a folder is left out of
  // fullPath. A tNode that matches nothing leaves fullPath as passed in.
  // ===========================================================================
  // File whose folder chain ends with the path; folder: the highest compared.
  static bool getBakFileByFullPath(const wchar_t* uid, int version, const wchar_t* path,
                                   _tag_ZELK_FILE_INFO& file, _tag_ZELK_FOLDER_INFO& folder);
  static bool getBakFolderByFullPath(const wchar_t* uid, int version, const wchar_t* path,
                                     _tag_ZELK_FOLDER_INFO& folder);
  // Finished file named like the path's last part in a finished folder whose
  // source node is the path's parent; true also when nothing is found.
  static bool getBakSuccFileBysNode(const wchar_t* uid, int version, const wchar_t* path,
                                    _tag_ZELK_FILE_INFO& file, _tag_ZELK_FOLDER_INFO& unusedFolder);
  // Items of the parent with fullPath filled (folder rows skipped).
  static bool getBakFilesByParentId(const wchar_t* uid, int version, int pid, int startId, int count,
                                    std::vector<_tag_ZELK_FILE_INFO>& files);
  // The state is the stored number as given; files only.
  static bool getBakFilesByParentIdAndState_notChunk(const wchar_t* uid, int version, int pid,
                                                     ZELK_TASK_STATE state, int count, int startId,
                                                     std::vector<_tag_ZELK_FILE_INFO>& files);
  // The items found by the scan, as a tree under root.
  static bool getBakTaskSrcTree(const wchar_t* uid, int version, _tag_ZELK_TREE_NODE& root);
  // File by cloud identifier, joined with a fixed "/".
  static bool getFileOrFloderFullPath(const wchar_t* uid, int version, std::string tNode,
                                      std::string& fullPath, std::string& topName);
  // File by cloud identifier, joined with the path separator.
  static bool getFileFullPath(const wchar_t* uid, int version, std::string tNode,
                              std::string& fullPath, std::string& topName);
  // Folder by cloud identifier, joined with a fixed "/".
  static bool getFloderFullPath(const wchar_t* uid, int version, std::string tNode,
                                std::string& fullPath, std::string& topName);
  // File by id, joined with the path separator.
  static bool getFileOrFloderFullPathById(const wchar_t* uid, int version, int id,
                                          std::string& fullPath, std::string& topName);
  // Folder path by id; restarts below a folder whose source drive is -1.
  static bool getFloderFullPathById(const wchar_t* uid, int version, int id, std::string& path);
  static bool getFloderFullPathInDestById(const wchar_t* uid, int version, int id, std::string& path);

  // ===========================================================================
  // Restore files (table "file_0" of the backup task database) and the
  // version a restore brings back. version selects the version whose tables
  // are opened with the restore table.
  // ===========================================================================
  // Inserts only when the id is absent (true for an existing row).
  static bool setRestoreFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info);
  static bool updateRestoreFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info);
  static bool setRestoreFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                  unsigned int code);
  bool getRestoreFileInfo(const wchar_t* uid, int version, int id, _tag_ZELK_FILE_INFO& info);
  static bool getRestoreFilesNum(const wchar_t* uid, int version, int& count);
  static bool getRestoreFiles(const wchar_t* uid, int version, int count, int startId,
                              std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getRestoreFilesNumByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                        int& count);
  static bool getRestoreFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                         std::int64_t& size);
  static bool getRestoreFilesSize(const wchar_t* uid, int version, std::int64_t& size);
  static bool getRestoreFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                     int startId, std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getRestoreFileByTnode(const wchar_t* uid, int version, std::string& tNode,
                                    _tag_ZELK_FILE_INFO& info);
  // Waiting items, then retry items until the list holds count records.
  static bool getRestoreFilesNeedTrans(const wchar_t* uid, int version, int count, int startId,
                                       std::vector<_tag_ZELK_FILE_INFO>& files);
  // Drops the restore table.
  static bool delRestoreFiles(const wchar_t* uid, int unused);
  // Drops the version's files and folders tables.
  static bool delBaskuupFiles(const wchar_t* uid, int version);
  static bool saveVersionToRestoreFolder(const wchar_t* uid, int version);
  // 0 on success or when nothing is recorded (version untouched); otherwise
  // version = -1 and 267604095 (read failed), 268652671 (not a JSON object)
  // or 269439103 (no integer "version"). 267604095 with version untouched
  // when the task database cannot be had.
  static unsigned int getLastRsetoryVersion(const wchar_t* uid, int& version);

  // ===========================================================================
  // Drives of a backup version (table drive_N; version 0 uses drive_1) and
  // error items of a task.
  // ===========================================================================
  // Drive by its identifier (at most 64 characters used).
  static bool getTaskCloudDefByCloudUid(const wchar_t* uid, const int& version, const wchar_t* did,
                                        _tag_ZELK_CLOUD_ITEM_DEF& cloud);
  static bool getTaskCloudDefByCloudUid(const wchar_t* uid, const int& version, const wchar_t* did,
                                        _tag_ZELK_DRIVE_ITEM& drive);
  // True also when no row has the record's id.
  static bool updataTaskCloudDef(const wchar_t* uid, const int& version, const _tag_ZELK_DRIVE_ITEM& drive);
  static bool getTaskCloudInfoById(const wchar_t* uid, const int& version, const int& id,
                                   _tag_ZELK_DRIVE_ITEM& drive);
  // Updates the error item with that id, or inserts it.
  static bool setFileErrorInfo(const wchar_t* uid, const _tag_ZELK_ERROR_INFO& info);
  static bool getErrorItemsInfo(const wchar_t* uid, std::vector<_tag_ZELK_ERROR_INFO>& items);

  // ===========================================================================
  // Sync tasks: versions, files, chunks, folders, restore files and drives of
  // the sync task database. Each method does what its backup twin does, on
  // the sync tables and with the sync status numbering (state 6 is stored as
  // "current"). The version goes LAST for the file, chunk and folder methods
  // that take their record or id first (setSyncItemInfo ...
  // getSyncFolderByFullPath), and SECOND everywhere else.
  // ===========================================================================
  // -- files and chunks (version last) --
  static bool setSyncItemInfo(const wchar_t* uid, const _tag_ZELK_FILE_INFO_Sync& info, int version);
  static bool updateSyncItemInfo(const wchar_t* uid, const _tag_ZELK_FILE_INFO_Sync& info, int version);
  static bool getSyncFileInfo(const wchar_t* uid, int id, _tag_ZELK_FILE_INFO_Sync& info, int version);
  static bool getSyncFilesByTnode(const wchar_t* uid, const std::string& tNode,
                                  std::vector<_tag_ZELK_FILE_INFO_Sync>& files, int version);
  static bool getSyncFilesNumByState(const wchar_t* uid, ZELK_TASK_STATE state, int& count, int version);
  static bool getSyncFilesNumByType(const wchar_t* uid, ZELK_ITEM_TYPE type, int& count,
                                    std::string extra, int version);
  static bool getSyncFilesNum(const wchar_t* uid, int& count, int version);
  static bool getSyncFilesByNeedRestore(const wchar_t* uid, int count, int startId,
                                        std::vector<_tag_ZELK_FILE_INFO_Sync>& files, int version);
  static bool getSyncFilesByNeedRestoreAndParent(const wchar_t* uid, int pid, int count, int startId,
                                                 std::vector<_tag_ZELK_FILE_INFO_Sync>& files,
                                                 int version);
  static bool getSyncFiles(const wchar_t* uid, int count, int startId,
                           std::vector<_tag_ZELK_FILE_INFO_Sync>& files, int version);
  static bool getSyncFilesByParentId(const wchar_t* uid, int pid, int startId, int count,
                                     std::vector<_tag_ZELK_FILE_INFO_Sync>& files, int version);
  static bool getSyncFilesNeedTrans(const wchar_t* uid, int count, int startId,
                                    std::vector<_tag_ZELK_FILE_INFO_Sync>& waiting,
                                    std::vector<_tag_ZELK_FILE_INFO_Sync>& current,
                                    std::vector<_tag_ZELK_FILE_INFO_Sync>& retry, std::string extra,
                                    int version);
  static bool getSyncChunksByParentIdAndState(const wchar_t* uid, int pid, ZELK_TASK_STATE state,
                                              int count, int startId,
                                              std::vector<_tag_ZELK_FILE_INFO_Sync>& chunks, int version);
  static bool getSyncChunksByParentId(const wchar_t* uid, int pid, int count, int startId,
                                      std::vector<_tag_ZELK_FILE_INFO_Sync>& chunks, int version);
  static bool getSyncChunksByParentIdAndErrorCode(const wchar_t* uid, int pid, int code, int count,
                                                  int startId,
                                                  std::vector<_tag_ZELK_FILE_INFO_Sync>& chunks,
                                                  int version);
  static bool getSyncChunksByState(const wchar_t* uid, ZELK_TASK_STATE state, int count, int startId,
                                   std::vector<_tag_ZELK_FILE_INFO_Sync>& items, int version);
  static bool getSyncSuccFileBysNode(const wchar_t* uid, const wchar_t* path,
                                     _tag_ZELK_FILE_INFO_Sync& file,
                                     _tag_ZELK_FOLDER_INFO_Sync& unusedFolder, int version);
  static bool getSyncFileByFullPath(const wchar_t* uid, const wchar_t* path,
                                    _tag_ZELK_FILE_INFO_Sync& file, _tag_ZELK_FOLDER_INFO_Sync& folder,
                                    int version);
  // -- folders (version last) --
  static bool setSyncItemFolderInfo(const wchar_t* uid, const _tag_ZELK_FOLDER_INFO_Sync& info,
                                    int version);
  static bool updateSyncFolderInfo(const wchar_t* uid, const _tag_ZELK_FOLDER_INFO_Sync& info,
                                   int version);
  static bool getSyncFolderInfo(const wchar_t* uid, int id, _tag_ZELK_FOLDER_INFO_Sync& info,
                                int version);
  static bool getSyncFolders(const wchar_t* uid, int count, int startId,
                             std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders, int version);
  static bool getSyncFoldesByParentId(const wchar_t* uid, int pid, int startId, int count,
                                      std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders, int version);
  static bool getSyncFolderBysNode(const wchar_t* uid, const std::string& sNode,
                                   _tag_ZELK_FOLDER_INFO_Sync& info, int version);
  static bool getSyncFoldersBysNode(const wchar_t* uid, const std::string& sNode, int startId,
                                    int count, std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders,
                                    int version);
  static bool getSyncFoldersNum(const wchar_t* uid, int& count, int version);
  static bool getSyncFoldesByTdid(const wchar_t* uid, int tDid, int startId, int count,
                                  std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders, int version);
  static bool getSyncFolderByFullPath(const wchar_t* uid, const wchar_t* path,
                                      _tag_ZELK_FOLDER_INFO_Sync& folder, int version);
  // -- states, messages, identifiers, deletion of single items --
  static bool setSyncFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO_Sync& info);
  static bool updateSyncFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO_Sync& info);
  static bool setSyncFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                               unsigned int code);
  static bool updateSyncFileStateByid(const wchar_t* uid, int version, const int& id,
                                      ZELK_TASK_STATE state, const int& code);
  static bool setSyncFolderState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                 unsigned int code);
  static bool setSyncFileUidInCloud(const wchar_t* uid, int version, int id, const wchar_t* cloudUid);
  static bool getSyncFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                  int startId, std::vector<_tag_ZELK_FILE_INFO_Sync>& files);
  static bool getSyncFilesByParentIdAndState(const wchar_t* uid, int version, int pid,
                                             ZELK_TASK_STATE state, int count, int startId,
                                             std::vector<_tag_ZELK_FILE_INFO_Sync>& files);
  static bool getAllSyncFolderByParentId(const wchar_t* uid, int version, int pid,
                                         std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders);
  static bool getSyncFoldesByByGuid(const wchar_t* uid, int version, int guid, int startId, int count,
                                    std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders);
  static bool getSyncFoldeListsByItemUid(const wchar_t* uid, const int& version,
                                         const std::string& itemUid,
                                         std::vector<_tag_ZELK_FOLDER_INFO_Sync>& folders);
  static bool getSyncFloderFullPathById(const wchar_t* uid, int version, int id, std::string& path);
  static bool getSyncFloderFullPathInDestById(const wchar_t* uid, int version, int id,
                                              std::string& path);
  // The folder's source node joined with the file's name; topName untouched.
  static bool getSyncFileOrFloderFullPathById(const wchar_t* uid, int version, int id,
                                              std::string& fullPath, std::string& topName);
  // Message of the files row with that id.
  static bool updateSyncFileMsgById(const wchar_t* uid, int version, int id, const std::string& msg);
  // Message of the FOLDERS row with that id; true whenever the query ran.
  static bool getSyncFileMsgById(const wchar_t* uid, int version, int id, std::string& msg);
  static bool delSyncFileInfo(const wchar_t* uid, int version, const int& id);
  static bool delSyncFolderInfo(const wchar_t* uid, int version, const int& id);
  // -- counts and sums --
  static bool getSyncFileNumByStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state, int& count);
  static bool getSyncFilesSize(const wchar_t* uid, int version, std::int64_t& size);
  static bool getSyncFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                      std::int64_t& size);
  static bool getSuccessSize_Sync(const wchar_t* uid, int version, std::int64_t& size);
  // Successful items with a cloud identifier, of any size and type.
  static bool getSuccessSizeByInCloud_Sync(const wchar_t* uid, int version, std::int64_t& size);
  static bool getTotalSizeByType_Sync(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                      std::int64_t& size, std::string extra);
  // Every item of the type whatever its status, restricted only by extra.
  static bool getAllVersionTotalSizeByType_Sync(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                                std::int64_t& size, std::string extra);
  // -- restore files --
  static bool setSyncRestoreFileInfo(const wchar_t* uid, int version,
                                     const _tag_ZELK_FILE_INFO_Sync& info);
  static bool updateSyncRestoreFileInfo(const wchar_t* uid, int version,
                                        const _tag_ZELK_FILE_INFO_Sync& info);
  static bool setRestoreSyncFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                                      unsigned int code);
  static bool getSyncRestoreFiles(const wchar_t* uid, int version, int count, int startId,
                                  std::vector<_tag_ZELK_FILE_INFO_Sync>& files);
  static bool getSyncRestoreFileByTnode(const wchar_t* uid, int version, std::string& tNode,
                                        _tag_ZELK_FILE_INFO_Sync& info);
  static bool getSyncRestoreFilesNeedTrans(const wchar_t* uid, int version, int count, int startId,
                                           std::vector<_tag_ZELK_FILE_INFO_Sync>& files);
  static bool getSyncRestoreFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                         int count, int startId,
                                         std::vector<_tag_ZELK_FILE_INFO_Sync>& files);
  static bool getSyncRestoreFilesNum(const wchar_t* uid, int version, int& count);
  static bool getSyncRestoreFilesNumByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                            int& count);
  static bool getSyncRestoreFilesSize(const wchar_t* uid, int version, std::int64_t& size);
  static bool getSyncRestoreFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                             std::int64_t& size);
  static bool getSyncRestoreSuccessSize(const wchar_t* uid, int version, std::int64_t& size);
  static bool delSyncRestoreFiles(const wchar_t* uid, int unused);
  static bool saveSyncVersionToRestoreFolder(const wchar_t* uid, int version);
  // As getLastRsetoryVersion, with the codes 402542719, 403591295 and
  // 404377727.
  static unsigned int getLastSyncRsetoryVersion(const wchar_t* uid, int& version);
  // -- versions, stages, progress, task information --
  static bool getSyncCurVersion(const wchar_t* uid, int& version);
  static bool getSyncVersions(const wchar_t* uid, std::set<int>& versions);
  static unsigned int getSyncLastVersion2(const wchar_t* uid, int& version);
  static bool getSyncLastSuccVersion(const wchar_t* uid, int& version);
  // Also drops the version's drive table.
  static bool delSyncVersion(const wchar_t* uid, int version);
  static bool delSyncFileInfos(const wchar_t* uid, int version);
  static bool setSyncTaskInfo(const wchar_t* uid, int version, const _tag_ZELK_SYNC_TASK_INFO& info);
  static bool setSyncTaskInfoInTaskDB(const wchar_t* uid, int version,
                                      const _tag_ZELK_SYNC_TASK_INFO& info);
  static bool getSyncTaskInfo(const wchar_t* uid, int version, _tag_ZELK_SYNC_TASK_INFO& info);
  static bool getSyncTaskSrcCnt(const wchar_t* uid, int version, unsigned int& count);
  // 17184 + (sources - 1) * 3104 bytes.
  static bool getSyncTaskInfoSize(const wchar_t* uid, int version, unsigned int& size);
  static bool updateSyncTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage, int code);
  static bool updateSyncTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE stage,
                                     int code);
  static bool getSyncTaskStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage);
  static bool getSyncTaskStageFromVerTable(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage);
  static bool getSyncTaskOldStage(const wchar_t* uid, int version, ZELK_TASKTRANS_STAGE& stage);
  static bool updateSyncTaskExecTime(const wchar_t* uid, int version, std::int64_t time);
  // Writes nothing: true when the helper can be had.
  static bool updateSyncTaskReferenceVer(const wchar_t* uid, int version, int referenceVersion);
  static bool updateSyncVersionSuccessFileInfo(const wchar_t* uid, int version, int count,
                                               std::int64_t size, int totalfile,
                                               std::int64_t totalsize, bool bIsExistErrorList);
  static bool updateSyncVersionErrorCode(const wchar_t* uid, int version, unsigned int errCode);
  static bool getSyncTaskSizeInCloud(const wchar_t* uid, int version, std::int64_t& size,
                                     std::int64_t& count, std::int64_t& totalfile,
                                     std::int64_t& totalsize);
  // The difference text shares the column of the progress record: each write
  // replaces the other. Doubled double quotes are stored single.
  static bool updateSyncTaskVersionDiffJson(const wchar_t* uid, int version, const std::string& json);
  static bool getSyncTaskVersionDiffJson(const wchar_t* uid, int version, std::string& json);
  // -- drives --
  static bool getSyncTaskCloudDefByCloudUid(const wchar_t* uid, const int& version,
                                            const wchar_t* cloudUid, _tag_ZELK_CLOUD_ITEM_DEF& cloud);
  static bool getSyncTaskCloudDefByCloudUid(const wchar_t* uid, const int& version,
                                            const wchar_t* cloudUid, _tag_ZELK_DRIVE_ITEM& drive);
  static bool updataSyncTaskCloudDef(const wchar_t* uid, const int& version,
                                     const _tag_ZELK_DRIVE_ITEM& drive);
  static bool getSyncTaskCloudInfoById(const wchar_t* uid, const int& version, const int& id,
                                       _tag_ZELK_DRIVE_ITEM& drive);

  // ===========================================================================
  // Progress, sizes in the cloud and version error codes.
  // The progress record is the JSON object of the version row ("size",
  // "count", "totalfile", "totalsize", "bIsExistErrorList", "errCode"). An
  // unreadable or empty record is logged and reads as zeros, still true;
  // false only when the task database or the version row cannot be reached.
  // ===========================================================================
  static bool getBakTaskSizeInCloud(const wchar_t* uid, int version, std::int64_t& size,
                                    std::int64_t& count, std::int64_t& totalfile,
                                    std::int64_t& totalsize);
  // Leaves errCode untouched when the record has none.
  static bool getBakVersionErrorCode(const wchar_t* uid, int version, unsigned int& errCode);
  // Count and bytes of the successful files; true only when both queries
  // returned a row.
  static bool getBakTaskSuccessSizeInCloud(const wchar_t* uid, int version, std::int64_t& size,
                                           std::int64_t& count);
  // Source and destination drive lists of the task-level row 0, whatever the
  // version.
  static bool updateFromAndToJsonInfo(const wchar_t* uid, int version, const std::string& fromText,
                                      const std::string& toText);

  // ===========================================================================
  // Reports for the user interface: version summaries, pages of items, error
  // lists with full paths and error flags. They only read. Members written
  // before a failing step keep their values. Task types: 1 backup, 2 restore,
  // 4 sync, 33 restore of a sync task. The code methods answer 0 on success.
  // ===========================================================================
  static bool getTaskVersionInfo(int version, const wchar_t* uid, ZELK_TASK_TYPE type,
                                 _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO& info);
  static bool getSyncTaskVersionInfo(int version, const wchar_t* uid, ZELK_TASK_TYPE type,
                                     _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO& info);
  // Files from startId (-1: the last count), then folders from startId.
  static bool getTaskFilesFoldersInfo(int version, const wchar_t* uid, int count, int startId,
                                      _tag_ZELK_TASK_FILES_FOLADERS_INFO& info);
  // Unfinished whole files (at most 2000) with their paths (path separator).
  static bool getLastFileErrCode(const wchar_t* uid, int version,
                                 std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors);
  // Folders with an error code, with their paths (fixed "/").
  static bool getLastFolderErrCode(const wchar_t* uid, int version,
                                   std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors);
  static bool getSyncLastFileErrCode(const wchar_t* uid, int version,
                                     std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors);
  // Message of the last file, then folder, with that code (unchanged when
  // none).
  static bool getLastErrMsg(const wchar_t* uid, int version, int code, std::string& msg);
  // Whether the last version has an unfinished item; version receives it
  // (-1 when the task has none). 219304018 when its tables cannot be had.
  unsigned int isHasErrorList(const wchar_t* uid, int& version, bool& has);
  static unsigned int isHasErrorList_Sync(const wchar_t* uid, int& version, bool& has);
  // 233459794 when the restore table cannot be had.
  unsigned int isRestoreTaskHasErrorList(const wchar_t* uid, bool& has);
  static unsigned int isRestoreSyncTaskHasErrorList(const wchar_t* uid, bool& has);
  // The error flag of the progress record.
  unsigned int isHasErrorListByVersionTable(const wchar_t* uid, ZELK_TASK_TYPE type, int& version,
                                            bool& has);
  unsigned int isHasErrorListByVersionTable_Sync(const wchar_t* uid, ZELK_TASK_TYPE type,
                                                 int& version, bool& has);

  // ===========================================================================
  // Crash recovery and cancel: put a task and the items of a version into a
  // state from which the next run continues. One statement each (except
  // setErrorStateWhenZELKCrashed, whose steps stop at the first failure);
  // an update that matches no row succeeds. State arguments are translated
  // to the table's stored numbers unless a comment says otherwise.
  // ===========================================================================
  // Marks the task row failed with error code 20563 (stage and state are not
  // used). 0 on success (also when the library cannot start), 20483 when the
  // task has no row, 20485 when a write failed.
  static unsigned int setErrorStateWhenZELKCrashed(const wchar_t* uid, ZELK_TASK_TYPE type, int version,
                                                   ZELK_TASKTRANS_STAGE stage, ZELK_TASK_STATE state);
  // Every item not done, final or retrying goes to retry.
  static bool correctBakFilesState(const wchar_t* uid, int version);
  // Every restore item except the scanned ones becomes current.
  bool correctRestoreFilesState(const wchar_t* uid, int version);
  // Every sync item except the scanned ones becomes current.
  static bool correctSyncFilesState(const wchar_t* uid, int version);
  // Waiting and current items take the state and code.
  static bool updateCancleStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                 unsigned int code);
  static bool updateSyncTaskCancleStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                         unsigned int code);
  // Every folder in state from goes to state to.
  static bool updateBakfoldersStateByState(const wchar_t* uid, const int& version,
                                           const ZELK_TASK_STATE& from, const ZELK_TASK_STATE& to);
  static bool updateSyncfoldersStateByState(const wchar_t* uid, const int& version,
                                            const ZELK_TASK_STATE& from, const ZELK_TASK_STATE& to);
  // Waiting and current items take the stored number given, untranslated.
  // 0 on success (also when the tables cannot be had), else the statement's
  // code.
  static int changeFileStatus(const wchar_t* uid, int version, ZELK_TASK_STATE status);
};

// The main-database object and the task-database manager of the process;
// never null, owned by the library.
extern "C" ZELKDB_EXPORT IZelkDB* GetZelkdbObj();
extern "C" ZELKDB_EXPORT IZelkDBMgr* GetZelkdbMgrObj();

#endif  // ZELKDB_ZELKDBCONSOLE_H_
