// Interface of the main-database object as the client sees it through
// GetZelkdbObj(): the merge clouds (groups of cloud accounts) and a few direct
// reads and writes of the tasks, cloud and user records of the main database.
//
// Every operation returns an int code: 0 on success, 20485 when a statement
// fails, and for the reads a "no row" code of its own:
//   getMergeCloudW 51138698, getMergeCloud 12079242, getCloudDestInfo 31740042,
//   getTaskVersionAndErrCode 36327562, getTaskLastFileCount 44126346,
//   getUserSubInfo 46485642.
// Write operations return 0 once their statement ran to completion, whether or
// not a row matched. Wide texts are stored as UTF-8. Operations take no lock.
// They do not start the library: until a first start succeeds (startup, or
// any NS_ZELK_DB method), every one but the two "Always 0" ones answers 20485.
//
// The object belongs to the library and lives until process exit; it cannot be
// deleted through this interface.
#ifndef ZELKDB_IZELKDB_H_
#define ZELKDB_IZELKDB_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/ZELKDBExport.h"
#include "ZELKDB/ZELKDBRecords.h"

class IZelkDB {
 public:
  // ---- merge clouds, wide texts -------------------------------------------
  // First merge cloud whose id is `id`: fills id, name, members and update time.
  virtual int getMergeCloudW(const std::wstring& id, MergeCloudInfoW& info) = 0;
  // Updates name and members of the merge cloud `id` (update time kept), or
  // inserts it with the record's update time when it does not exist.
  virtual int setMergeCloudW(const std::wstring& id, const MergeCloudInfoW& info) = 0;
  virtual int setMergeCloudChangeTimeW(const std::wstring& id, const std::int64_t& updateTime) = 0;
  // Appends every merge cloud (update time reported as 0); 0 once the select
  // could be prepared.
  virtual int getMergeCloudsW(std::vector<MergeCloudInfoW>& clouds) = 0;
  // Deletes every row of the named table; fails unless the name is that of an
  // existing table.
  virtual int clearTableW(std::wstring tableName) = 0;
  virtual int clearMergeCloudsW() = 0;
  virtual int delMergeCloudW(std::wstring id) = 0;

  // ---- merge clouds, UTF-8 texts ------------------------------------------
  virtual int getMergeCloud(const std::string& id, MergeCloudInfo& info) = 0;
  virtual int setMergeCloud(const std::string& id, const MergeCloudInfo& info) = 0;
  virtual int getMergeClouds(std::vector<MergeCloudInfo>& clouds) = 0;
  virtual int clearTable(std::string tableName) = 0;
  virtual int clearMergeClouds() = 0;
  virtual int delMergeCloud(std::string id) = 0;
  // Appends the id of every merge cloud once per member whose cloud id is
  // `cloudId`; `ids` is not cleared first. Always 0.
  virtual int getMergeCloudIdsOfCloud(std::string cloudId, std::vector<std::string>& ids) = 0;
  // Removes `cloudId` from every merge cloud that lists it (a write that
  // fails is skipped). Always 0.
  virtual int removeCloudFromMergeClouds(std::string cloudId) = 0;

  // ---- direct reads and writes of other main tables ------------------------
  // destid and destpath of the cloud account; a NULL column leaves its output.
  virtual int getCloudDestInfo(const std::string& cloudUid, std::string& destId,
                               std::string& destPath) = 0;
  // The task's backup version (task types 1 and 4) or restore version (others)
  // and the number between the first "[" and the last "]" of its last error
  // text (-1 when there is no such pair).
  virtual int getTaskVersionAndErrCode(const std::string& taskUid, int taskType, int& version,
                                       int& errNumber) = 0;
  // Writes bversion (task types 1 and 4) or rversion (others), and the type.
  virtual int setTaskVersion(const std::string& taskUid, int taskType, int version) = 0;
  virtual int setTaskLastFileCount(const std::string& taskUid, std::int64_t lastFileCount,
                                   std::int64_t lastFileTotalCount, std::int64_t lastFileSize,
                                   std::int64_t lastFileTotalSize) = 0;
  // NULL counters read as 0.
  virtual int getTaskLastFileCount(const std::string& taskUid, std::int64_t& lastFileCount,
                                   std::int64_t& lastFileTotalCount, std::int64_t& lastFileSize,
                                   std::int64_t& lastFileTotalSize) = 0;
  // The output is set only when the stored text is not empty.
  virtual int getUserSubInfo(const std::string& account, std::string& subInfo) = 0;
  virtual int setUserSubInfo(const std::string& account, const std::string& subInfo) = 0;

 protected:
  IZelkDB() = default;
  ~IZelkDB() = default;
  IZelkDB(const IZelkDB&) = default;
  IZelkDB& operator=(const IZelkDB&) = default;
};

// The library's main-database object; never null. Created on first call.
extern "C" ZELKDB_EXPORT IZelkDB* GetZelkdbObj();

#endif  // ZELKDB_IZELKDB_H_
