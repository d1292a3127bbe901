// The exported facade of libzelkdb: the one class through which the client's
// modules reach every database the library keeps, and the two factories of
// the main-database object and the task-database manager.
//
// Calling pattern (every method unless its family says otherwise): a call
// made while the library is not started starts it, on the folder of the last
// successful startup (the default folder when none succeeded yet); a failed
// start returns the method's failure value and touches nothing. A task uid
// given as wide text is cut to its first 64 characters and used as UTF-8.
// The method finds or opens the database and tables it needs, creating them
// when missing (a read of a task or version never written creates its empty
// database or tables and answers as for an empty table), does one piece of
// work and returns.
// Results: bool methods answer true when their statements ran (a write also
// when it matched no row) and, for a read of one row, the row was found;
// unsigned/int methods answer 0 for success and a code otherwise. Outputs go
// through reference parameters and are left untouched on failure unless a
// comment says otherwise. List methods append to the caller's vector and
// never clear it; "count, startId" select rows with id >= startId, at most
// count of them (-1: no limit). Records are the caller's (ZELKDBRecords.h).
// No method throws. Methods declared without `static` are instance methods:
// call them on getInstance(); they use no member data.
// Threads: methods may be called from any thread. Releasing a task database
// (closeTaskDB2, closeSyncTaskDB2, deleting its task) and stop must not run
// beside other calls on it. Deleting a version, the files of a version or the
// restore table may: a call reading what is being deleted answers false or
// finds nothing, and the delete waits (at most 12 s) for the statements that
// other threads are running on that task database to finish.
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
  // and is idempotent: once started, it answers true and keeps the folder it
  // started on. stop releases every task database (the main database stays
  // open) and always answers true; a method called after it starts the
  // library again on the last start's folder. reset does nothing and answers
  // true.
  // closeTaskDB/closeSyncTaskDB close only the SQLite connection (it reopens
  // on the next statement; the task database is opened first when it is not
  // yet); closeTaskDB2/closeSyncTaskDB2 release the task database object
  // itself, without starting the library. A transaction begun here belongs to
  // the task database's single connection, not to the calling thread; a begin
  // while one is open answers true and does nothing. A commit with no batch
  // begun answers true; commit rolls back on failure when asked to. A batch
  // lost when its task database was released (closeTaskDB2,
  // closeSyncTaskDB2, stop) makes the next commit of that task database
  // answer false once; so does a batch whose connection closeTaskDB or
  // closeSyncTaskDB closed. The loss is reported by that commit, never by a
  // begin, and false stays true to the batch the commit ends: with the
  // roll-back flag set, the batch open at that commit is rolled back, so
  // false means nothing of it was stored; without the flag, that batch is
  // committed as usual and what it stores is kept, and false tells of the
  // lost one.
  // ===========================================================================
  static NS_ZELK_DB* getInstance();
  static bool startup(const char* dbFolder = nullptr);
  static bool stop();
  static bool reset(const char* unused);
  // Quick check of any database file, without starting the library: 0 when
  // healthy, 0xFFFFFFFF when the check does not answer "ok", else SQLite's
  // own result code (21 for a null path). A path without a file gets an
  // empty database, which checks healthy.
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
  // of a missing row answer false and leave their outputs unchanged; writes
  // of one column answer true also when the task has no row (nothing is
  // written). Narrow uids (std::string) are UTF-8 and used as given.
  // ===========================================================================
  // Inserts the task (rversion 0, bversion = curversion), or updates it
  // keeping its stored validity, strategy, schedule, command and restore
  // parameters (rversion, isneeddb), and its bversion unless type is 1; a
  // laststarttime of 0 keeps the stored one. Gives a fresh change stamp.
  static bool addTask(const _tag_ZELK_TASK_BASE_INFO& info);
  // Deletes the task's backup database file (a sync task's file stays), then
  // its row. False when the file cannot be deleted or the task has no row.
  static bool delTask(const wchar_t* uid);
  // Deletes only the row (true also when there is none).
  static bool delTaskBaseInfo(const wchar_t* uid);
  // delTask for every task; always true.
  static bool delTasks();
  static bool updateTaskType(const wchar_t* uid, ZELK_TASK_TYPE type);
  static bool updateTaskDisplayName(const wchar_t* uid, const wchar_t* displayName);
  static bool updateTaskName(const wchar_t* uid, const wchar_t* name);
  static bool updateTaskRetryStatus(const wchar_t* uid, int isNeedRetry);
  // The backup version (bversion).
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
  // These two create a row holding only uid and validity when the task has
  // none.
  static bool updateTaskDestCloudValid(const wchar_t* uid, bool valid);
  static bool updateIsValid(const std::string& uid, const int& valid);
  static bool getTaskDestCloudValid(const wchar_t* uid, bool& valid);
  static bool getIsValid(const std::string& uid, int& valid);
  static bool getTaskType(const wchar_t* uid, ZELK_TASK_TYPE& type);
  static bool getTaskDataSize(const wchar_t* uid, std::int64_t& size);
  // The task without its policy (policy, and errcode when the error text
  // holds no number, keep the record's values).
  static bool getTask(const wchar_t* uid, _tag_ZELK_TASK_BASE_INFO& info);
  // Every task with its policy (zeros when none is stored); false only when
  // the query fails. A NULL bversion reads -1 in the lists, 0 in getTask.
  static bool getTasks(std::vector<_tag_ZELK_TASK_BASE_INFO>& tasks);
  // Every task without its policy, grouped by type; an entry already in the
  // map is kept as it was (the tasks of that type are not added).
  static bool getTasks(std::map<ZELK_TASK_TYPE, std::vector<_tag_ZELK_TASK_BASE_INFO>>& tasks);
  // Without their policy.
  static bool getTasksByType(ZELK_TASK_TYPE type, std::vector<_tag_ZELK_TASK_BASE_INFO>& tasks);
  // Whether some task has a schedule text longer than 2 characters.
  static bool getIsHasScheduleTask(bool& has);
  // Whether the encryption description is not empty.
  static bool getIsEncryptTask(std::string uid, bool& encrypted);
  static bool setStrategy(const wchar_t* uid, const _tag_POLICY_PARAM& policy);
  // False also when no strategy is stored.
  static bool getStrategy(const wchar_t* uid, _tag_POLICY_PARAM& policy);
  static bool setSchedule(const wchar_t* uid, const std::string& schedule);
  // NULL reads as "".
  static bool getSchedule(const wchar_t* uid, std::string& schedule);
  // The next three open (or create) the task's backup database first and
  // need the task's row: false without it. getCmdInfo is false also when no
  // command is stored.
  static bool setCmdInfo(const wchar_t* uid, const _tag_ZELK_CMD_INFO& cmd);
  static bool getCmdInfo(const wchar_t* uid, _tag_ZELK_CMD_INFO& cmd);
  // The last execution time, as updateTaskLastExecTime.
  static bool updateScheduleTaskLastExecTime(const wchar_t* uid, std::int64_t time);
  // Creates a row holding only uid and encrypt when the task has none (its
  // destination then reads as valid).
  static bool updateEncrypt(const wchar_t* uid, std::string encrypt);
  // Writes the destination validity (as updateTaskDestCloudValid) and the
  // display name of the record; false for null, else the result of the
  // display-name write.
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
  // The change stamp (renewed by addTask and whenever the task's state is
  // written).
  static bool getTaskUdateForDB(const wchar_t* uid, std::int64_t& udata);
  static bool updateTaskUdateForDB(const wchar_t* uid, std::int64_t udata);
  // Whether the task's schedule is enabled.
  static bool getIsSetSch(const std::string& uid, bool& enabled);
  static bool updateIsSetSch(const std::string& uid, bool enabled);
  static bool getPcName(const std::string& uid, std::string& hostName);
  static bool getPcId(const std::string& uid, std::string& pcId);
  // The time reads leave the output unchanged for an empty cell (still true).
  static bool getLastExecTime(const wchar_t* uid, std::int64_t& time);
  static bool getLastStartTime(const wchar_t* uid, std::int64_t& time);
  static bool getLastResTime(const wchar_t* uid, std::int64_t& time);
  static bool getLastResExecTime(const wchar_t* uid, std::int64_t& time);
  static bool getCreateTime(const wchar_t* uid, std::int64_t& time);
  static bool taskIsExists(std::string uid);
  // Restore version and flag of the task: 0 on success, else the statement's
  // code; a library that cannot start (or has no tasks table) answers
  // 47206501 (cannot open). A write without a row and a read without a row
  // answer 0; the read then leaves the outputs unchanged. A NULL rversion
  // reads as -1.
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
  // NULL space figures and change times read as -1 here (0 in the single
  // reads).
  static bool getNativeClouds(std::vector<_tag_ZELK_NATIVE_CLOUD_INFO>& clouds);
  // 1 when the row was found, 0 when there is none or the library cannot
  // start, else the code of the failed select (e.g. 20485).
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
  // True with the merge cloud's change time, or with 0 when there is no
  // such merge cloud; false (time 0) when the read fails, and false with time
  // untouched when the library cannot start.
  static bool getMergeCloudInfoChangeTime(const std::string& groupId, std::int64_t& time);
  // True when the write ran, also when no merge cloud has that id; false
  // when the library cannot start, the statement fails or the id is not
  // UTF-8.
  static bool updateMgrerCloudInfoChangeTime(const std::string& groupId, const std::int64_t& time);

  // ===========================================================================
  // Client configuration (table "native_config"), keyed by the computer id.
  // A single-setting write on a pcid without a row changes nothing and
  // answers true. The proxy password is stored protected and never logged.
  // ===========================================================================
  // Inserts the settings when the pcid has no row; an existing row is kept.
  static bool setConfigInfo(const wchar_t* pcid, const _tag_ZELK_PARAM_DETAIL& info);
  // Reads nothing and leaves the record unchanged: true once the library is
  // started.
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
  // Paths are joined with "|" ("'" stored as "?", so a "?" reads back as
  // "'"; source paths also store '"' as "'" and lose their line feeds);
  // merge clouds are expanded on reading.
  // ===========================================================================
  // Inserts the (uid, type) row, or rewrites all of it but the original flag.
  static bool addTaskSrcAndDest(std::string uid, std::string type, _tag_ZELK_TASK_ITEAM_INFO source,
                                _tag_ZELK_TASK_ITEAM_INFO destination, std::int64_t time, int version);
  // which is "from" (source) or "to" (destination). The side's paths replace
  // item.paths; its ids are appended to item.ids. 0 on success; 63197266
  // when the library cannot start or the table is missing; 26431570 for
  // another which; 18960488 when there is no row; else the failed select's
  // code, or for a destination that is a merge cloud the code of reading it
  // (12079242 when it is missing; its members are then not listed). A
  // version other than expectedVersion (unless -1) is only logged.
  static unsigned int getTaskSrcOrDestFromDB(std::string uid, std::string type, std::string which,
                                             _tag_ZELK_TASK_ITEAM_INFO& item, int expectedVersion);
  // Writes one side of the row, inserting the row when there is none; the
  // task's own database is not touched. False for a side other than 1 and 2.
  static bool updateTaskSrcOrDestFromDB(std::string uid, std::string type, TASK_SRC_OR_DEST_TYPE side,
                                        _tag_ZELK_TASK_ITEAM_INFO& item, std::int64_t& time,
                                        int version);
  // Writes nothing; always false.
  static bool updateTaskSrcAndDest(std::string uid, _tag_ZELK_TASK_ITEAM_INFO source,
                                   _tag_ZELK_TASK_ITEAM_INFO destination, std::int64_t time);
  // Deletes every row of the task.
  static bool deleteTaskSrcAndDest(std::string uid);
  // Time of the "backup" row: from-time for the source, to-time for the
  // destination. The output is set to 0 first: false with 0 when there is no
  // row or the library cannot start (a side other than 1 and 2 answers false
  // and leaves it).
  static bool getTaskTimesFromDB(std::string uid, TASK_SRC_OR_DEST_TYPE side, std::int64_t& time);
  // Whether a restore goes to the original location (on the "recovery" row;
  // true also when there is none).
  static bool updateTaskOriginal(const wchar_t* uid, bool original);
  // original is set to false first. 0 when found; 63197266 when the library
  // cannot start or the table is missing; 16404584 when there is no
  // "recovery" row; else the failed select's code.
  static unsigned int getTaskOriginal(const wchar_t* uid, bool& original);
  // Writes nothing: true when the task's "backup" row reads on both sides
  // (a version other than version is only logged).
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
  // Sets only the two times of the record.
  static bool getTaskInfoChangeTime(const wchar_t* taskUid, type_ZELK_TASKUID_DATATIME& times);
  static bool getTasksInfoChangeTime(std::vector<type_ZELK_TASKUID_DATATIME>& times);
  static bool delTaskInfoChangeTime(const wchar_t* taskUid);

  // ===========================================================================
  // Task settings ("backup_setting", keyed by uid and task type) and restore
  // parameters ("restore_params", keyed by tid). The settings' lists are
  // stored joined without escaping (sources and destinations with ",", items
  // with ":"); reading appends their entries to the record's lists. Writes
  // update the row or insert it.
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
  // version's drive table (created when missing; version 0 uses drive_1);
  // without them the methods answer false with outputs untouched. A read of
  // a version without a row answers false. Methods marked "task row" act on
  // the tasks table of the main database and ignore their version
  // parameter. Stages are stored as text ("create", "parse", "init",
  // "success", "canceld", "fail").
  // ===========================================================================
  // Every version id but 0, added to the caller's set.
  static bool getBakVersions(const wchar_t* uid, std::set<int>& versions);
  // Largest version id but 0 (0 when none); -1 and false when the task's
  // database file does not exist (nothing is created).
  static bool getBakCurVersion(const wchar_t* uid, int& version);
  // These two: one more than the largest positive id, 1 when there is none.
  static bool getBakNextVersion(const wchar_t* uid, int& version);
  static bool getBakNewVersion(const wchar_t* uid, int& version);
  // Deletes the version row and drops its files and folders tables.
  static bool delBakVersion(const wchar_t* uid, int version);
  // Writes the destination validity and display name to the task row
  // (whatever follows), then registers the drives (the first source's and
  // every destination's) and writes the version row (version > 0: backup,
  // <= 0: recovery; a second row of a negative id fails). False, without a
  // version row, when the record has no source.
  static bool setBakTaskInfo(const wchar_t* uid, int version, const _tag_ZELK_BACKUP_TASK_INFO& info);
  // The same without the task row.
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
  // Fills task type, uid, name and display name from the task row; nothing
  // else is touched. False when the task or the version has no row.
  static bool getBakTaskInfo(const wchar_t* uid, int version, _tag_ZELK_BACKUP_TASK_INFO& info);
  // Allocates the record; the caller releases it with freeTaskInfo.
  static bool getBakTaskInfo(const wchar_t* uid, int version, _tag_ZELK_BACKUP_TASK_INFO** info);
  static bool getSyncTaskInfo(const wchar_t* uid, int version, _tag_ZELK_SYNC_TASK_INFO** info);
  // Releases a record made by the allocating overloads; null is ignored.
  static void freeTaskInfo(_tag_ZELK_BACKUP_TASK_INFO* info);
  static void freeTaskInfo(_tag_ZELK_SYNC_TASK_INFO* info);
  // Writes only the version's date into the record; false when the task or
  // the version has no row.
  static bool getBakTaskVersionInfo(const wchar_t* uid, int version,
                                    _tag_ZELK_BACK_TASK_VERSION_INFO& info);
  // Largest id of all readable rows (row 0 and negative ids included), -1
  // when none.
  static bool getBakLastVersion(const wchar_t* uid, int& version);
  // Largest id but 0, -1 when none. 0 on success; 179327058 when the library
  // cannot start or the task database cannot be had; else the query's code.
  static unsigned int getBakLastVersion2(const wchar_t* uid, int& version);
  // Newest version whose stage is "success" or "canceld"; -1 when none.
  static bool getBakLastSuccVersion(const wchar_t* uid, int& version);

  // ===========================================================================
  // Files and chunks of a backup version (table file_N).
  // States are translated to and from the table's stored numbers; names are
  // stored with "'" replaced by "?" and read back with "'". A record read
  // holds only what its row holds: every member without a column reads as 0
  // or empty. setBakFileInfo's existence test and write are two statements:
  // wrap them in a task transaction when they must be atomic.
  // ===========================================================================
  // Updates the file when its id exists, else inserts it.
  static bool setBakFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info);
  static bool updateBakFileInfo(const wchar_t* uid, int version, const _tag_ZELK_FILE_INFO& info);
  // These two: a code of -1 (0xFFFFFFFF) keeps the stored code.
  static bool updateBakFileStateByid(const wchar_t* uid, int version, const int& id,
                                     ZELK_TASK_STATE state, const int& code);
  static bool setBakFileState(const wchar_t* uid, int version, int id, ZELK_TASK_STATE state,
                              unsigned int code);
  // False when the id has no row.
  static bool getBakFileInfo(const wchar_t* uid, int version, int id, _tag_ZELK_FILE_INFO& info);
  // Items of every type.
  static bool getBakFilesByTnode(const wchar_t* uid, int version, const std::string& tNode,
                                 std::vector<_tag_ZELK_FILE_INFO>& files);
  // Chunks of the file not in the state; state 7 (success) leaves out
  // finished chunks too.
  static bool getBakChunksByParentIdAndNotState(const wchar_t* uid, int version, int pid,
                                                ZELK_TASK_STATE state, int count, int startId,
                                                std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Looks the checksum up in the version's filesV/filesdetailV/foldersV
  // tables; false when they do not exist or nothing matches.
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
  // These two read the first row (by id) with that tName; false when none.
  static bool getBakFileUploadIDByName(const wchar_t* uid, int version, std::string tName,
                                       std::int64_t& id);
  static bool getBakFileUploadSizeByName(const wchar_t* uid, int version, std::string tName,
                                         std::int64_t& size);
  // The item's identifier in the cloud (tNode).
  static bool setBakFileUidInCloud(const wchar_t* uid, int version, int id, const wchar_t* cloudUid);
  static bool setBakFileSizeInCloud(const wchar_t* uid, int version, int id, std::int64_t size);
  // count in: at most this many (-1: all); out: the number of whole files.
  static bool getBakFilesNumByNeedRestore(const wchar_t* uid, int version, int& count);
  // These two: whole files (of the parent pid).
  static bool getBakFilesByNeedRestore(const wchar_t* uid, int version, int count, int startId,
                                       std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakFilesByNeedRestoreAndParent(const wchar_t* uid, int version, int pid, int count,
                                                int startId, std::vector<_tag_ZELK_FILE_INFO>& files);
  // These two: items of the type not in the final stored status; extra is
  // appended to the condition (false when it is not one lone condition). A
  // sum over no rows leaves size untouched.
  static bool getBakFilesNumByType(const wchar_t* uid, int version, ZELK_ITEM_TYPE type, int& count,
                                   std::string extra);
  static bool getTotalSizeByType(const wchar_t* uid, int version, ZELK_ITEM_TYPE type,
                                 std::int64_t& size, std::string extra);
  // The next three sum successful items, giving 0 when none matches or the
  // query fails. Whole files that have a cloud identifier.
  static bool getSuccessSize(const wchar_t* uid, int version, std::int64_t& size);
  // Items of any type of at most 32 MiB that have a cloud identifier.
  static bool getSuccessSizeByInCloud(const wchar_t* uid, int version, std::int64_t& size);
  // Whole files of the version's files table (not the restore table).
  static bool getRestoreSuccessSize(const wchar_t* uid, int version, std::int64_t& size);
  // Every row, chunks included.
  static bool getBakFilesNum(const wchar_t* uid, int version, int& count);
  // Every type; startId -1 gives the last count rows.
  static bool getBakFiles(const wchar_t* uid, int version, int count, int startId,
                          std::vector<_tag_ZELK_FILE_INFO>& files);
  // The next four count or sum whole files; a sum over no rows leaves size
  // untouched.
  static bool getBakFilesNumByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int& count);
  static bool getBakFileNumByStatus(const wchar_t* uid, int version, ZELK_TASK_STATE state, int& count);
  static bool getBakFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                     std::int64_t& size);
  static bool getBakFilesSize(const wchar_t* uid, int version, std::int64_t& size);
  // Whole files only; count limits the rows read (of every type).
  static bool getBakFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                 int startId, std::vector<_tag_ZELK_FILE_INFO>& files);
  // Items of every type.
  static bool getBakFilesByParentIdAndState(const wchar_t* uid, int version, int pid,
                                            ZELK_TASK_STATE state, int count, int startId,
                                            std::vector<_tag_ZELK_FILE_INFO>& files);
  static bool getBakChunksByParentId(const wchar_t* uid, int version, int pid, int count, int startId,
                                     std::vector<_tag_ZELK_FILE_INFO>& chunks);
  static bool getBakChunksByParentIdAndState(const wchar_t* uid, int version, int pid,
                                             ZELK_TASK_STATE state, int count, int startId,
                                             std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Chunks of the file in state success, failed (to retry) or finished.
  static bool getInfosByParentIdAndFinshAndType(const wchar_t* uid, int version, int pid,
                                                std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Succeeded chunks of the file (code 20606 counts as succeeded).
  static bool getInfosByParentIdAndSuccAndType(const wchar_t* uid, int version, int pid,
                                               std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Chunks only; count limits the rows read (of every type).
  static bool getBakChunksByParentIdAndErrorCode(const wchar_t* uid, int version, int pid, int code,
                                                 int count, int startId,
                                                 std::vector<_tag_ZELK_FILE_INFO>& chunks);
  // Items of type 3 (ZELK_ITEM_TYPE_CHUNK_GROUP).
  static bool getBakChunksByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                  int startId, std::vector<_tag_ZELK_FILE_INFO>& items);
  // The transfer engine's batch: whole files being transferred (current),
  // to retry (retry; extra narrows that query) and waiting (waiting), each
  // list at most count whole files from startId on (chunk rows never take up
  // the count). False at the first query that fails (the lists after it are
  // not read). getSyncFilesNeedTrans is the same on a sync version.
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
  // Also empties the message.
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
  // its top folder. A top folder gives itself; an identifier that matches
  // nothing gives one record with id -1 (true).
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
  // Whole file named like the path's last part, final or successful, in a
  // successful folder whose source node is the path's parent (the last one
  // found wins); true also when nothing is found (file then untouched).
  static bool getBakSuccFileBysNode(const wchar_t* uid, int version, const wchar_t* path,
                                    _tag_ZELK_FILE_INFO& file, _tag_ZELK_FOLDER_INFO& unusedFolder);
  // Items of the parent (folder rows skipped) with fullPath set to the item's
  // own name (chunks: empty).
  static bool getBakFilesByParentId(const wchar_t* uid, int version, int pid, int startId, int count,
                                    std::vector<_tag_ZELK_FILE_INFO>& files);
  // The state is the stored number as given; whole files, fullPath set as
  // above.
  static bool getBakFilesByParentIdAndState_notChunk(const wchar_t* uid, int version, int pid,
                                                     ZELK_TASK_STATE state, int count, int startId,
                                                     std::vector<_tag_ZELK_FILE_INFO>& files);
  // The items found by the scan (state 4), as a tree appended under root; an
  // item whose folder chain is broken is left out.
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
  // Folder path by id, joined onto path as passed in; restarts below a
  // folder whose source drive is -1.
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
  // Whole files not in the final state.
  static bool getRestoreFilesNum(const wchar_t* uid, int version, int& count);
  // Every type; startId -1 gives the last count rows.
  static bool getRestoreFiles(const wchar_t* uid, int version, int count, int startId,
                              std::vector<_tag_ZELK_FILE_INFO>& files);
  // The next three count or sum whole files; a sum over no rows leaves size
  // untouched.
  static bool getRestoreFilesNumByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                        int& count);
  static bool getRestoreFilesSizeByState(const wchar_t* uid, int version, ZELK_TASK_STATE state,
                                         std::int64_t& size);
  static bool getRestoreFilesSize(const wchar_t* uid, int version, std::int64_t& size);
  // Items of every type.
  static bool getRestoreFilesByState(const wchar_t* uid, int version, ZELK_TASK_STATE state, int count,
                                     int startId, std::vector<_tag_ZELK_FILE_INFO>& files);
  // The first row with that cloud identifier; false when none.
  static bool getRestoreFileByTnode(const wchar_t* uid, int version, std::string& tNode,
                                    _tag_ZELK_FILE_INFO& info);
  // Waiting items, then retry items until this call has appended count
  // records; a count of -1 is no limit for either list.
  static bool getRestoreFilesNeedTrans(const wchar_t* uid, int version, int count, int startId,
                                       std::vector<_tag_ZELK_FILE_INFO>& files);
  // Drops the restore table.
  static bool delRestoreFiles(const wchar_t* uid, int unused);
  // Drops the version's files and folders tables.
  static bool delBaskuupFiles(const wchar_t* uid, int version);
  // Records version as the last restore's (row -2 of version 0's folders
  // table), read back by getLastRsetoryVersion.
  static bool saveVersionToRestoreFolder(const wchar_t* uid, int version);
  // 0 on success or when nothing is recorded (version untouched); otherwise
  // version = -1 and 267604095 (read failed), 268652671 (not a JSON object)
  // or 269439103 (no integer "version"). 267604095 with version untouched
  // when the library cannot start or the task database cannot be had.
  static unsigned int getLastRsetoryVersion(const wchar_t* uid, int& version);

  // ===========================================================================
  // Drives of a backup version (table drive_N; version 0 uses drive_1) and
  // error items of a task.
  // ===========================================================================
  // The first drive with that identifier (at most 259 characters used); false
  // when none.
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
  // "current" and reads back as 3; a stored 9 reads as 0). Every method needs
  // the version's drive table too. The version goes LAST for the file, chunk
  // and folder methods that take their record or id first (setSyncItemInfo
  // ... getSyncFolderByFullPath), and SECOND everywhere else.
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
  // The folder's source node joined with the file's name (the name alone
  // when the folder has no row); topName untouched; false when the file has
  // no row.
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
  // As getLastRsetoryVersion, with the codes 402542719 (read failed; also,
  // with version untouched, when the library cannot start or the tables
  // cannot be had), 403591295 (not JSON) and 404377727 (no integer
  // "version", also for JSON that is not an object).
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
  // Leaves errCode untouched when the record has none or is unreadable.
  static bool getBakVersionErrorCode(const wchar_t* uid, int version, unsigned int& errCode);
  // Count and bytes of the successful whole files (for versions other than
  // 0 the bytes of those with a cloud identifier only); true only when both
  // queries returned a row.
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
  // The version's progress figures and row, the task's name, its start and
  // execution times (of the last run for type 1, 4 in the sync summary; of
  // the last restore for type 2, 33 in the sync summary; none for other
  // types), the current user's id and the drives, appended. False when the
  // task or the version has no row. The backup summary lists the drives of
  // drive_1 whatever the version; the sync summary the version's own.
  static bool getTaskVersionInfo(int version, const wchar_t* uid, ZELK_TASK_TYPE type,
                                 _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO& info);
  static bool getSyncTaskVersionInfo(int version, const wchar_t* uid, ZELK_TASK_TYPE type,
                                     _tag_ZELK_WEB_TASK_VERSION_UPDATE_INFO& info);
  // Files from startId (-1: the last count), then folders from startId.
  static bool getTaskFilesFoldersInfo(int version, const wchar_t* uid, int count, int startId,
                                      _tag_ZELK_TASK_FILES_FOLADERS_INFO& info);
  // Unfinished whole files (at most 2000) with their paths (path separator).
  // An item whose folder chain is broken keeps its own name, topName empty.
  // For version 0 (the restore table) the paths are walked in the tables of
  // the last restore's version: false, with the items appended without
  // paths, when none is recorded.
  static bool getLastFileErrCode(const wchar_t* uid, int version,
                                 std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors);
  // Folders with an error code, with their paths (fixed "/").
  static bool getLastFolderErrCode(const wchar_t* uid, int version,
                                   std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors);
  // As getLastFileErrCode; the path is the source node of the file's folder
  // joined with its name, topName empty.
  static bool getSyncLastFileErrCode(const wchar_t* uid, int version,
                                     std::vector<_tag_ZELK_FILE_AND_FLODER_ERROR_INFO>& errors);
  // Message of the last folder with that code, else of the last file with it
  // (unchanged when none).
  static bool getLastErrMsg(const wchar_t* uid, int version, int code, std::string& msg);
  // Whether the last version (the largest id but 0) has an item of any type
  // not done or final; version receives it (-1, has false, when the task has
  // none). 223236178 when the library cannot start, the codes of
  // getBakLastVersion2, 219304018 when the version's tables cannot be had.
  unsigned int isHasErrorList(const wchar_t* uid, int& version, bool& has);
  // As isHasErrorList, on the sync task (getSyncLastVersion2's codes).
  static unsigned int isHasErrorList_Sync(const wchar_t* uid, int& version, bool& has);
  // The same question on the restore table. 223236178 when the library
  // cannot start, 233459794 when the table cannot be had.
  unsigned int isRestoreTaskHasErrorList(const wchar_t* uid, bool& has);
  // As isRestoreTaskHasErrorList, on the sync task's restore table.
  static unsigned int isRestoreSyncTaskHasErrorList(const wchar_t* uid, bool& has);
  // The error flag of a progress record: for type 1 that of the last version
  // (version receives it; -1, has false, when the task has none), for other
  // types that of row 0, version receiving 0 (type 2: the last restore's
  // version, 0 when none is recorded). 223236178 when the library cannot start
  // or the version table cannot be had, 223694930 when the record is missing
  // or empty, 225595474 when it is not JSON.
  unsigned int isHasErrorListByVersionTable(const wchar_t* uid, ZELK_TASK_TYPE type, int& version,
                                            bool& has);
  // As isHasErrorListByVersionTable with types 4 and 33; 230051922 when the
  // library cannot start, the tables cannot be had or the record is missing
  // or empty, 231952466 when it is not JSON.
  unsigned int isHasErrorListByVersionTable_Sync(const wchar_t* uid, ZELK_TASK_TYPE type,
                                                 int& version, bool& has);

  // ===========================================================================
  // Crash recovery and cancel: put a task and the items of a version into a
  // state from which the next run continues. One statement each (except
  // setErrorStateWhenZELKCrashed, whose steps stop at the first failure);
  // an update that matches no row succeeds. State arguments are translated
  // to the table's stored numbers unless a comment says otherwise.
  // ===========================================================================
  // Marks the task row failed: writes type, version (bversion), state 8 with
  // a fresh change stamp, the error text "[20563]" and the last execution
  // time (now, in ms); stage and state are not used. 0 on success, 20483
  // when the task has no row, 20485 when a write failed or the library
  // cannot start.
  static unsigned int setErrorStateWhenZELKCrashed(const wchar_t* uid, ZELK_TASK_TYPE type, int version,
                                                   ZELK_TASKTRANS_STAGE stage, ZELK_TASK_STATE state);
  // Every item not done, final or retrying goes to retry, except chunks: a
  // chunk in flight or failed goes back to waiting, so that only chunks that
  // were sent count as finished, and every other chunk keeps its state.
  static bool correctBakFilesState(const wchar_t* uid, int version);
  // Every restore item left in flight (current) goes back to waiting, which
  // getRestoreFilesNeedTrans hands out; every other item keeps its state.
  bool correctRestoreFilesState(const wchar_t* uid, int version);
  // Every sync item left in flight (current) goes back to waiting; done,
  // final, retry and every other item keep their state.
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
  // 0 on success, 47206501 when the library cannot start or the tables
  // cannot be had, else the statement's code.
  static int changeFileStatus(const wchar_t* uid, int version, ZELK_TASK_STATE status);
};

// The main-database object and the task-database manager of the process;
// never null, owned by the library.
extern "C" ZELKDB_EXPORT IZelkDB* GetZelkdbObj();
extern "C" ZELKDB_EXPORT IZelkDBMgr* GetZelkdbMgrObj();

#endif  // ZELKDB_ZELKDBCONSOLE_H_
