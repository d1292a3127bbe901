// The main-database object: owns the connection of "ZELKDB.db" and one table
// object per main table, creates and migrates them at start-up, and implements
// the IZelkDB operations (merge clouds in "group_clouds", which has no table
// class, and a few direct reads and writes of tasks, native_clouds and
// native_users).
//
// One object per process (mainDbObject()); the task-database manager opens it
// at start-up. A table that could not be attached stays null, and whatever
// needs it fails. Destroying the object deletes the tables, then the
// connection (which compacts and closes the file).
#ifndef ZELKDB_MAINDB_ZELKDB_H_
#define ZELKDB_MAINDB_ZELKDB_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZELKDB/IZelkDB.h"

struct sqlite3;

namespace zelkdb {

class DbConnection;
class NativeCloudsTable;
class NativeConfigTable;
class NativeTasksTable;
class NativeUsersTable;
class RestoreParmsTable;
class SettingTable;
class TasksCreatedNativeTable;
class TasksSrcDestTable;
class Tasks_ReviseTimeTable;
class TasksTable;

// "No row" results of the IZelkDB reads.
inline constexpr int kCodeNoMergeCloudW = 51138698;       // 0x30C508A
inline constexpr int kCodeNoMergeCloud = 12079242;        // 0xB8508A
inline constexpr int kCodeNoCloudDest = 31740042;         // 0x1E4508A
inline constexpr int kCodeNoTaskVersion = 36327562;       // 0x22A508A
inline constexpr int kCodeNoTaskLastFileCount = 44126346; // 0x2A1508A
inline constexpr int kCodeNoUserSubInfo = 46485642;       // 0x2C5508A

class ZELKDB final : public IZelkDB {
 public:
  ZELKDB();
  ~ZELKDB();
  ZELKDB(const ZELKDB&) = delete;
  ZELKDB& operator=(const ZELKDB&) = delete;

  // Opens "ZELKDB.db" at `mainDbPath`: makes the connection, attaches the
  // tables in their fixed order, runs the start-up migrations and creates
  // "group_clouds". True at once when already open. False when the connection
  // cannot be made or "group_clouds" cannot be checked or created; the object
  // is then left closed and a later call tries again. Tables that fail to
  // attach (and those after them in the order) stay null without failing the
  // open. Thread-safe against concurrent open() calls.
  [[nodiscard]] bool open(const std::string& mainDbPath);
  bool isOpen() const { return opened_.load(); }
  // Deletes the tables, then releases the connection, and forgets the path,
  // so that the next open() starts afresh (used when the library is reset,
  // e.g. between tests). No operation may run on the object meanwhile.
  void close();

  const std::string& path() const { return path_; }
  // Each null until opened or when its table could not be attached.
  DbConnection* connection() const { return connection_.get(); }
  TasksTable* tasks() const { return tasks_.get(); }
  NativeTasksTable* nativeTasks() const { return nativeTasks_.get(); }
  NativeUsersTable* nativeUsers() const { return nativeUsers_.get(); }
  NativeCloudsTable* nativeClouds() const { return nativeClouds_.get(); }
  NativeConfigTable* nativeConfig() const { return nativeConfig_.get(); }
  TasksCreatedNativeTable* tasksCreatedNative() const { return tasksCreatedNative_.get(); }
  TasksSrcDestTable* tasksSrcDest() const { return tasksSrcDest_.get(); }
  RestoreParmsTable* restoreParams() const { return restoreParams_.get(); }
  SettingTable* backupSetting() const { return backupSetting_.get(); }
  Tasks_ReviseTimeTable* taskUpdataTime() const { return taskUpdataTime_.get(); }

  // ---- IZelkDB (contracts in IZelkDB.h) -------------------------------------
  int getMergeCloudW(const std::wstring& id, MergeCloudInfoW& info) override;
  int setMergeCloudW(const std::wstring& id, const MergeCloudInfoW& info) override;
  int setMergeCloudChangeTimeW(const std::wstring& id, const std::int64_t& updateTime) override;
  int getMergeCloudsW(std::vector<MergeCloudInfoW>& clouds) override;
  int clearTableW(std::wstring tableName) override;
  int clearMergeCloudsW() override;
  int delMergeCloudW(std::wstring id) override;
  int getMergeCloud(const std::string& id, MergeCloudInfo& info) override;
  int setMergeCloud(const std::string& id, const MergeCloudInfo& info) override;
  int getMergeClouds(std::vector<MergeCloudInfo>& clouds) override;
  int clearTable(std::string tableName) override;
  int clearMergeClouds() override;
  int delMergeCloud(std::string id) override;
  int getMergeCloudIdsOfCloud(std::string cloudId, std::vector<std::string>& ids) override;
  int removeCloudFromMergeClouds(std::string cloudId) override;
  int getCloudDestInfo(const std::string& cloudUid, std::string& destId,
                       std::string& destPath) override;
  int getTaskVersionAndErrCode(const std::string& taskUid, int taskType, int& version,
                               int& errNumber) override;
  int setTaskVersion(const std::string& taskUid, int taskType, int version) override;
  int setTaskLastFileCount(const std::string& taskUid, std::int64_t lastFileCount,
                           std::int64_t lastFileTotalCount, std::int64_t lastFileSize,
                           std::int64_t lastFileTotalSize) override;
  int getTaskLastFileCount(const std::string& taskUid, std::int64_t& lastFileCount,
                           std::int64_t& lastFileTotalCount, std::int64_t& lastFileSize,
                           std::int64_t& lastFileTotalSize) override;
  int getUserSubInfo(const std::string& account, std::string& subInfo) override;
  int setUserSubInfo(const std::string& account, const std::string& subInfo) override;

  // Member text of a merge cloud as stored in "cloudids": compact JSON plus a
  // line feed, "null\n" for an empty list.
  static std::string membersToText(const std::vector<MergeCloudItem>& members);
  // Lenient reading: anything but a JSON array gives an empty list.
  static std::vector<MergeCloudItem> membersFromText(const std::string& text);

 private:
  // Attaches the tables in order and runs the migrations; false only when
  // "group_clouds" cannot be checked or created.
  bool openTableSet();
  void closeAll();
  // The open SQLite handle of the main connection, or null.
  sqlite3* handle();
  // Shared by both merge cloud writers: `wide` selects UTF-16 statement text.
  int writeMergeCloud(const std::string& id, const std::string& name,
                      const std::vector<MergeCloudItem>& members, std::int64_t updateTime,
                      bool wide);
  // Shared by both clear forms.
  int clearNamedTable(const std::string& tableName, bool wide);

  std::mutex openMutex_;
  std::atomic<bool> opened_{false};
  std::string path_;
  std::unique_ptr<DbConnection> connection_;
  std::unique_ptr<TasksTable> tasks_;
  std::unique_ptr<NativeTasksTable> nativeTasks_;
  std::unique_ptr<NativeUsersTable> nativeUsers_;
  std::unique_ptr<NativeCloudsTable> nativeClouds_;
  std::unique_ptr<NativeConfigTable> nativeConfig_;
  std::unique_ptr<TasksCreatedNativeTable> tasksCreatedNative_;
  std::unique_ptr<TasksSrcDestTable> tasksSrcDest_;
  std::unique_ptr<RestoreParmsTable> restoreParams_;
  std::unique_ptr<SettingTable> backupSetting_;
  std::unique_ptr<Tasks_ReviseTimeTable> taskUpdataTime_;
};

// The process-wide main-database object (the one GetZelkdbObj() returns).
ZELKDB& mainDbObject();

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_ZELKDB_H_
