// Task source and destination exports (table "tasks_src_dest").
//
// Items cross the boundary as _tag_ZELK_TASK_ITEAM_INFO and are stored
// flattened: paths joined with "|" with every "'" stored as "?", ids joined
// with "|". Source paths additionally store '"' as "'" and drop line feeds.
// Reads undo the path encodings of their side.
#include "ZELKDB/MainDB/TasksSrcDestTable.h"
#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb::exports {
namespace {

// The library cannot start or the table is missing.
constexpr std::uint32_t kCodeSrcDestUnavailable = 63197266;
// `which` is neither "from" nor "to".
constexpr std::uint32_t kCodeBadSide = 26431570;

template <class R, class Op>
R withSrcDest(R failure, Op&& op) {
  return withMainDb(failure, [&](ZELKDB& db) {
    TasksSrcDestTable* table = db.tasksSrcDest();
    return table != nullptr ? op(*table, db) : failure;
  });
}

std::string joinWith(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) joined += '|';
    joined += parts[i];
  }
  return joined;
}

std::string joinPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> encoded;
  encoded.reserve(paths.size());
  for (const std::string& path : paths) encoded.push_back(replaceAll(path, "'", "?"));
  return joinWith(encoded);
}

std::string joinIds(const std::vector<_tag_ZELK_TASK_ITEM_ID>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const _tag_ZELK_TASK_ITEM_ID& entry : ids) texts.push_back(entry.id);
  return joinWith(texts);
}

// The source column's extra encoding on top of joinPaths.
std::string encodeSourceText(std::string joined) {
  return replaceAll(replaceAll(std::move(joined), "\"", "'"), "\n", "");
}

// Inverse of encodeSourceText(joinPaths(...)) up to the dropped line feeds
// (and a "?" that was in a path, which comes back as "'").
std::string decodeSourceText(std::string stored) {
  return replaceAll(replaceAll(std::move(stored), "'", "\""), "?", "'");
}

std::string decodeDestinationText(std::string stored) {
  return replaceAll(std::move(stored), "?", "'");
}

// "" gives no element; otherwise every "|"-separated piece.
std::vector<std::string> splitList(const std::string& text) {
  if (text.empty()) return {};
  return splitText(text, "|");
}

bool isBackup(const std::string& type) { return type == TasksSrcDestTable::kTypeBackup; }
bool isRecovery(const std::string& type) { return type == TasksSrcDestTable::kTypeRecovery; }

// Records the cloud side of an item in `row`: a merge cloud's id, or the
// first cloud id.
void setCloudSide(const _tag_ZELK_TASK_ITEAM_INFO& item, SrcDestRow& row) {
  if (item.isgroup) {
    row.isdestgroup = true;
    row.groupids = item.groupid;
  } else {
    row.isdestgroup = false;
    row.destids = item.ids.empty() ? std::string() : item.ids.front().id;
  }
}

// The name of merge cloud `id` into item.groupname; the read's code.
int readGroupName(ZELKDB& db, const std::string& id, _tag_ZELK_TASK_ITEAM_INFO& item,
                  MergeCloudInfo* cloud) {
  MergeCloudInfo read{};
  const int code = db.getMergeCloud(id, read);
  if (code == 0) {
    item.groupname = read.group_cloud_name;
    if (cloud != nullptr) *cloud = std::move(read);
  }
  return code;
}

// Reads one side of the (uid, type) row into `item`; shared by the side read
// export and the check of a task's backup row.
std::uint32_t readItem(TasksSrcDestTable& table, ZELKDB& db, const std::string& uid,
                       const std::string& type, SrcDestSide side,
                       _tag_ZELK_TASK_ITEAM_INFO& item, int expectedVersion) {
  SrcDestRow row;
  const std::uint32_t read = table.readSide(uid, type, side, &row);
  if (read != kCodeOk) return read;
  std::uint32_t result = kCodeOk;
  if (side == SrcDestSide::kFrom) {
    item.isgroup = isRecovery(type) && row.isdestgroup;
    item.paths = splitList(decodeSourceText(row.src));
    for (std::string& id : splitList(row.srcids)) item.ids.push_back({std::move(id), 0});
    if (item.isgroup) item.groupid = row.srcids;
  } else {
    item.paths.clear();
    for (const std::string& path : splitList(row.dest)) {
      item.paths.push_back(decodeDestinationText(path));
    }
    item.taskuid = uid;
    // For a restore, isdestgroup describes the source side, so its
    // destination is always a plain id.
    if (!row.isdestgroup || isRecovery(type)) {
      item.isgroup = false;
      item.ids.push_back({row.destids, 0});
    } else {
      MergeCloudInfo cloud{};
      const int code = readGroupName(db, row.destids, item, &cloud);
      std::int32_t position = 0;
      for (const MergeCloudItem& member : cloud.members) {
        item.ids.push_back({member.cloudId, position++});
      }
      item.isgroup = true;
      item.groupid = row.destids;
      result = static_cast<std::uint32_t>(code);
    }
  }
  if (expectedVersion != -1 && expectedVersion != row.version) {
    ZELK_LOG_ERROR("[ZELK_DB]  check restore params error!");
  }
  // The name comes from the merge cloud just read, never from the ids the
  // caller's record held before.
  if (item.isgroup) (void)readGroupName(db, item.groupid, item, nullptr);  // a courtesy
  return result;
}

// One side write: update the side of an existing row, else insert the row.
// The side's ids are stored the same way on insert as on update: the source's
// joined ids in srcids (a merge cloud's id when the source is the cloud
// side), the destination's first id or its merge cloud's id in destids. isdestgroup is written only by the side that carries
// the cloud for this type (the destination of "backup", else the source), so
// a write of the other side never clears it.
bool writeSide(TasksSrcDestTable& table, const std::string& uid, const std::string& type,
               TASK_SRC_OR_DEST_TYPE side, const _tag_ZELK_TASK_ITEAM_INFO& item,
               std::int64_t time, int version) {
  if (side != TASK_SRC_OR_DEST_TYPE_SOURCE && side != TASK_SRC_OR_DEST_TYPE_DESTINATION) {
    return false;
  }
  SrcDestRow row;
  row.uid = uid;
  row.type = type;
  row.version = version;
  const bool isSource = side == TASK_SRC_OR_DEST_TYPE_SOURCE;
  const bool cloudSide = isSource == TasksSrcDestTable::sourceIsCloudSide(type);
  if (item.isgroup) {
    row.isdestgroup = cloudSide;
    row.groupids = item.groupid;
  }
  if (isSource) {
    row.src = encodeSourceText(joinPaths(item.paths));
    row.srcids = item.isgroup && cloudSide ? item.groupid : joinIds(item.ids);
    row.backupfromtime = time;
  } else {
    row.dest = joinPaths(item.paths);
    if (item.isgroup) {
      row.destids = item.groupid;
    } else if (!item.ids.empty()) {
      row.destids = item.ids.front().id;
    }
    row.backuptotime = time;
  }
  bool ok = false;
  const bool found = table.exists(uid, type, &ok);
  if (!ok) return false;
  if (!found) return table.insertSide(row);
  return isSource ? table.updateSource(row) : table.updateDestination(row);
}

}  // namespace
}  // namespace zelkdb::exports

using zelkdb::SrcDestRow;
using zelkdb::SrcDestSide;
using zelkdb::TasksSrcDestTable;
using zelkdb::ZELKDB;
using namespace zelkdb::exports;

bool NS_ZELK_DB::addTaskSrcAndDest(std::string uid, std::string type,
                                   _tag_ZELK_TASK_ITEAM_INFO source,
                                   _tag_ZELK_TASK_ITEAM_INFO destination, std::int64_t time,
                                   int version) {
  return withSrcDest(false, [&](TasksSrcDestTable& t, ZELKDB&) {
    SrcDestRow row;
    row.uid = uid;
    row.type = type;
    row.version = version;
    row.backupfromtime = time;
    row.backuptotime = time;
    setCloudSide(isBackup(type) ? destination : source, row);
    row.src = encodeSourceText(joinPaths(source.paths));
    row.dest = joinPaths(destination.paths);
    row.srcids = joinIds(source.ids);
    bool ok = false;
    const bool found = t.exists(uid, type, &ok);
    if (!ok) return false;
    return found ? t.updateAll(row) : t.insert(row);
  });
}

unsigned int NS_ZELK_DB::getTaskSrcOrDestFromDB(std::string uid, std::string type,
                                                std::string which,
                                                _tag_ZELK_TASK_ITEAM_INFO& item,
                                                int expectedVersion) {
  return withSrcDest(kCodeSrcDestUnavailable, [&](TasksSrcDestTable& t, ZELKDB& db) {
    if (which != "from" && which != "to") return kCodeBadSide;
    const SrcDestSide side = which == "from" ? SrcDestSide::kFrom : SrcDestSide::kTo;
    return readItem(t, db, uid, type, side, item, expectedVersion);
  });
}

// Writes the main database only: the task's own database is not involved, so
// no transaction of it is begun or committed here (that would commit another
// caller's batch on the task file, or create a file for an unknown uid).
bool NS_ZELK_DB::updateTaskSrcOrDestFromDB(std::string uid, std::string type,
                                           TASK_SRC_OR_DEST_TYPE side,
                                           _tag_ZELK_TASK_ITEAM_INFO& item, std::int64_t& time,
                                           int version) {
  return withSrcDest(false, [&](TasksSrcDestTable& t, ZELKDB&) {
    return writeSide(t, uid, type, side, item, time, version);
  });
}

bool NS_ZELK_DB::updateTaskSrcAndDest(std::string /*uid*/, _tag_ZELK_TASK_ITEAM_INFO /*source*/,
                                      _tag_ZELK_TASK_ITEAM_INFO /*destination*/,
                                      std::int64_t /*time*/) {
  return false;  // replaced by addTaskSrcAndDest; kept for the interface
}

bool NS_ZELK_DB::deleteTaskSrcAndDest(std::string uid) {
  return withSrcDest(false, [&](TasksSrcDestTable& t, ZELKDB&) { return t.removeTask(uid); });
}

bool NS_ZELK_DB::getTaskTimesFromDB(std::string uid, TASK_SRC_OR_DEST_TYPE side,
                                    std::int64_t& time) {
  if (side != TASK_SRC_OR_DEST_TYPE_SOURCE && side != TASK_SRC_OR_DEST_TYPE_DESTINATION) {
    return false;
  }
  time = 0;
  return withSrcDest(false, [&](TasksSrcDestTable& t, ZELKDB&) {
    bool found = false;
    const SrcDestSide which =
        side == TASK_SRC_OR_DEST_TYPE_SOURCE ? SrcDestSide::kFrom : SrcDestSide::kTo;
    return t.readTime(uid, TasksSrcDestTable::kTypeBackup, which, &time, &found) && found;
  });
}

bool NS_ZELK_DB::updateTaskOriginal(const wchar_t* uid, bool original) {
  const std::string key = uidKey(uid);
  return withSrcDest(false,
                     [&](TasksSrcDestTable& t, ZELKDB&) { return t.setOriginal(key, original); });
}

unsigned int NS_ZELK_DB::getTaskOriginal(const wchar_t* uid, bool& original) {
  original = false;
  const std::string key = uidKey(uid);
  return withSrcDest(kCodeSrcDestUnavailable, [&](TasksSrcDestTable& t, ZELKDB&) {
    return t.readOriginal(key, &original);
  });
}

// Checks that the task's "backup" row reads on both sides (at the given
// version). Nothing is written: a task with its row needs no second one, and
// a task without one has nothing to build it from.
bool NS_ZELK_DB::setTaskSrcDestInfo(const wchar_t* uid, int version) {
  const std::string key = uidKey(uid);
  return withSrcDest(false, [&](TasksSrcDestTable& t, ZELKDB& db) {
    _tag_ZELK_TASK_ITEAM_INFO source{};
    _tag_ZELK_TASK_ITEAM_INFO destination{};
    const std::string type = TasksSrcDestTable::kTypeBackup;
    return readItem(t, db, key, type, SrcDestSide::kFrom, source, version) == zelkdb::kCodeOk &&
           readItem(t, db, key, type, SrcDestSide::kTo, destination, version) == zelkdb::kCodeOk;
  });
}
