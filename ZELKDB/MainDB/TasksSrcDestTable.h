// The table "tasks_src_dest" of the main database: per task uid and direction
// ("backup" or "recovery") the flattened source and destination paths and
// ids, the time range of the last backup, the version and the restore flags.
//
// The main-database object owns the one instance and attaches it as
// "tasks_src_dest" on the main connection. Rows are addressed by (uid, type);
// the table has no key of its own besides the row id, so writers check
// exists() first and update instead of inserting a second row.
#ifndef ZELKDB_MAINDB_TASKSSRCDESTTABLE_H_
#define ZELKDB_MAINDB_TASKSSRCDESTTABLE_H_

#include <cstdint>
#include <string>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

// One row of tasks_src_dest in memory. groupids is the merge cloud's id, which
// takes the place of a cloud id when isdestgroup is set (see idColumns).
struct SrcDestRow {
  std::int32_t version = 0;
  std::string uid;
  std::string type;
  std::string src;
  std::string srcids;
  std::string dest;
  std::string destids;
  std::string idflags;
  bool isdestgroup = false;
  std::string groupids;
  std::int64_t backupfromtime = 0;
  std::int64_t backuptotime = 0;
};

// Which side a read addresses: "from" (source) or "to" (destination).
enum class SrcDestSide { kFrom, kTo };

class TasksSrcDestTable : public TableBase {
 public:
  // Table name in the main database file.
  static constexpr const char* kTableName = "tasks_src_dest";
  // The column names handed to the add-missing-columns step after CREATE.
  static constexpr const char* kColumnList =
      "uid,type,src,srcids,dest,destids,idflags,backupfromtime,backuptotime,version,original";
  // isdestgroup is added (typed "blob(0)") by the main database's start-up
  // migration, so it is not in the column list.

  // The direction texts of the type column.
  static constexpr const char* kTypeBackup = "backup";
  static constexpr const char* kTypeRecovery = "recovery";

  // Codes of the side and original reads when the row is missing.
  static constexpr std::uint32_t kCodeNoSideRow = 18960488;
  static constexpr std::uint32_t kCodeNoOriginalRow = 16404584;

  // Creates the table when missing and adds listed columns that an older
  // file lacks. True when both steps succeed.
  bool createTable() override;

  // ---- row operations (keys and texts bound as parameters) -------------------
  // True when a (uid, type) row exists; `ok` tells a failed query apart.
  bool exists(const std::string& uid, const std::string& type, bool* ok = nullptr);
  // Inserts the row (original left NULL), its id columns chosen by
  // idColumns() from the whole row as written together.
  [[nodiscard]] bool insert(const SrcDestRow& row);
  // Inserts the row (original left NULL) with srcids, destids and
  // isdestgroup exactly as given: a write of one side has already chosen the
  // ids of that side, and the other side's columns stay empty.
  [[nodiscard]] bool insertSide(const SrcDestRow& row);
  // Re-runs the add-missing-columns step, then rewrites every column but
  // original of the (uid, type) row.
  [[nodiscard]] bool updateAll(const SrcDestRow& row);
  // src, srcids, backupfromtime and version of the (uid, type) row, and
  // isdestgroup when the source is the cloud side (any type but "backup").
  [[nodiscard]] bool updateSource(const SrcDestRow& row);
  // dest, destids, idflags, backuptotime and version of the (uid, type) row,
  // and isdestgroup when the destination is the cloud side ("backup").
  [[nodiscard]] bool updateDestination(const SrcDestRow& row);
  // Every row of the task, whatever its type.
  [[nodiscard]] bool removeTask(const std::string& uid);

  // One side of the (uid, type) row into `row`: src, srcids (kFrom) or dest,
  // destids, idflags (kTo), with isdestgroup and version. 0 on success,
  // kCodeNoSideRow without a row, else the failed select's code.
  std::uint32_t readSide(const std::string& uid, const std::string& type, SrcDestSide side,
                         SrcDestRow* row);
  // backupfromtime (kFrom) or backuptotime (kTo), NULL reading 0.
  [[nodiscard]] bool readTime(const std::string& uid, const std::string& type, SrcDestSide side,
                              std::int64_t* time, bool* found);
  // original of the uid's "recovery" row.
  [[nodiscard]] bool setOriginal(const std::string& uid, bool original);
  // 0 with `original` = stored value != 0 (NULL reads false), kCodeNoOriginalRow
  // without a "recovery" row, else the failed select's code.
  std::uint32_t readOriginal(const std::string& uid, bool* original);

  // The (srcids, destids) columns a row is stored with: for "backup" the
  // destination carries the cloud (or merge cloud) id, for any other type the
  // source does.
  static std::pair<std::string, std::string> idColumns(const SrcDestRow& row);
  // True when the source carries the cloud (or merge cloud) of rows of
  // `type`, i.e. isdestgroup describes the source; else the destination does.
  static bool sourceIsCloudSide(const std::string& type) { return type != kTypeBackup; }
};

}  // namespace zelkdb

#endif  // ZELKDB_MAINDB_TASKSSRCDESTTABLE_H_
