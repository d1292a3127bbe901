#include "ZELKDB/helpers/TaskSyncHelper.h"

#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
#include "ZELKDB/common/JsonText.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

FilesHelper_Sync::FilesHelper_Sync(FilesTable_Sync* files, FoldersTable_Sync* folders,
                                   RestoreSyncFilesTable* restore, DriveTable* drive,
                                   VersionTable* version)
    : files_(files), folders_(folders), restore_(restore), drive_(drive), version_(version) {}

namespace {

// Wide members hold 766 characters and the terminator; md5 64.
constexpr std::size_t kTextUnits = 767;
constexpr std::size_t kMd5Units = 65;

// Codes of the restore-version reader.
constexpr std::uint32_t kRestoreMsgQueryFailed = 402542719;   // 0x17FE507F
constexpr std::uint32_t kRestoreMsgUnparsable = 403591295;    // 0x180E507F
constexpr std::uint32_t kRestoreVersionMissing = 404377727;   // 0x181A507F

std::string folderText(const wchar_t* text) {
  return encodeSyncQuotes(
      std::string(utf8Prefix(toUtf8Bounded(text, kTextUnits), kSyncFolderTextBytes)));
}

void wideFromStored(const std::string& stored, wchar_t* out) {
  toWideBounded(decodeSyncQuotes(stored), out, kTextUnits);
}

// A sink that converts each row straight into the caller's list; rows that
// `keep` refuses are skipped.
template <class Keep>
SyncFileSink intoFiles(FilesHelper_Sync::SyncFileList& out, Keep keep) {
  return [&out, keep](SyncFileRow& row) {
    if (keep(row)) out.push_back(FilesHelper_Sync::toFileInfo(row));
  };
}

SyncFileSink intoFiles(FilesHelper_Sync::SyncFileList& out) {
  return intoFiles(out, [](const SyncFileRow&) { return true; });
}

bool isWholeFile(const SyncFileRow& row) { return row.type == 0; }

SyncFolderSink intoFolders(FilesHelper_Sync::SyncFolderList& out) {
  return [&out](SyncFolderRow& row) { out.push_back(FilesHelper_Sync::toFolderInfo(row)); };
}

// A list read on a files table, every row converted and appended.
template <class Read>
bool readFiles(FilesTable_Sync* table, FilesHelper_Sync::SyncFileList& out, Read read) {
  return table != nullptr && read(*table, intoFiles(out));
}

template <class Read>
bool readFolders(FoldersTable_Sync* table, FilesHelper_Sync::SyncFolderList& out, Read read) {
  return table != nullptr && read(*table, intoFolders(out));
}

constexpr int kTopParent = -1;

// One step up a path: the parent part and the last component. `usedUp` is
// set when the path has no further parent (no separator left, or the root).
struct PathStep {
  std::string parent;
  std::string name;
  bool usedUp = false;
};

PathStep stepUp(const std::string& path) {
  PathStep step;
  splitPath(path, &step.parent, &step.name);
  step.usedUp = path.find('/') == std::string::npos || step.parent == path;
  return step;
}

enum class Climb { kMatch, kReject, kFailed };

struct ClimbResult {
  Climb result = Climb::kReject;
  int matched = 0;       // path components compared equal
  bool usedUp = false;   // the path had no component left to compare
  std::optional<SyncFolderRow> highest;  // the last folder compared
};

// Compares the folder chain above an item, starting at folder `parentId`,
// with the components of `parentPath` from the end. The chain matches when
// it reaches a top folder (pid -1) or the path is used up with every name
// equal. `lenient` accepts a differing name once the path is used up. A
// missing folder or a cycle rejects; a failed read fails.
ClimbResult climbFolders(FoldersTable_Sync* folders, int parentId, const std::string& parentPath,
                         bool hasParentPart, bool lenient) {
  ClimbResult out;
  if (!hasParentPart) {
    // A bare name: nothing above the item to compare.
    out.result = Climb::kMatch;
    out.usedUp = true;
    return out;
  }
  std::string path = parentPath;
  int current = parentId;
  std::set<int> seen;
  while (true) {
    if (current == kTopParent) {
      // The item itself is at the top: the path only has to match the end
      // of the chain.
      out.result = Climb::kMatch;
      return out;
    }
    if (!seen.insert(current).second) return out;  // a cycle: no match
    SyncFolderRow row;
    bool found = false;
    if (!folders->getFolderById(current, &row, &found)) {
      out.result = Climb::kFailed;
      return out;
    }
    if (!found) return out;  // a missing parent: no match
    const PathStep step = stepUp(path);
    path = step.parent;
    if (decodeSyncQuotes(row.sName) == step.name) {
      ++out.matched;
    } else if (!(lenient && step.usedUp)) {
      return out;
    }
    const int pid = row.pid;
    out.highest = std::move(row);
    if (pid == kTopParent || step.usedUp) {
      out.result = Climb::kMatch;
      out.usedUp = step.usedUp;
      return out;
    }
    current = pid;
  }
}

// Keeps the best strict match seen so far: most components compared equal,
// then the first one met (lowest id).
struct BestMatch {
  bool found = false;
  int matched = -1;
  bool complete = false;  // the whole path was compared: nothing can beat it

  bool offer(const ClimbResult& climbed) {
    if (climbed.result != Climb::kMatch || climbed.matched <= matched) return false;
    found = true;
    matched = climbed.matched;
    complete = climbed.usedUp;
    return true;
  }
};

}  // namespace

// ---- conversions ---------------------------------------------------------------

SyncFileRow FilesHelper_Sync::toFileRow(const _tag_ZELK_FILE_INFO_Sync& info) {
  SyncFileRow row;
  row.id = info.id;
  row.pid = info.pid;
  row.type = static_cast<std::int32_t>(info.type);
  row.sDid = info.sDid;
  row.tDid = info.tDid;
  row.bfid = info.bfid;
  row.code = info.code;
  row.size = info.size;
  row.extraValue64 = info.extraValue64;
  row.time = info.time;
  row.extraValue32 = info.extraValue32;
  row.status = toSyncStoredStatus(static_cast<int>(info.status));
  row.tNode = encodeSyncQuotes(toUtf8Bounded(info.tNode, kTextUnits));
  row.sNode = encodeSyncQuotes(toUtf8Bounded(info.sNode, kTextUnits));
  row.extraText1 = encodeSyncQuotes(toUtf8Bounded(info.extraText1, kTextUnits));
  row.extraText3 = toUtf8Bounded(info.extraText3, kTextUnits);
  row.tName = encodeSyncQuotes(toUtf8Bounded(info.tName, kTextUnits));
  row.sName = encodeSyncQuotes(toUtf8Bounded(info.sName2, kTextUnits));
  row.extraText2 = toUtf8Bounded(info.extraText2, kTextUnits);
  row.msg = row.extraText2;
  row.md5 = toUtf8Bounded(info.md5, kMd5Units);
  return row;
}

_tag_ZELK_FILE_INFO_Sync FilesHelper_Sync::toFileInfo(const SyncFileRow& row) {
  _tag_ZELK_FILE_INFO_Sync info{};
  info.id = row.id;
  info.pid = row.pid;
  info.sDid = row.sDid;
  info.tDid = row.tDid;
  info.bfid = row.bfid;
  info.code = row.code;
  info.size = row.size;
  info.extraValue64 = row.extraValue64;
  info.time = row.time;
  info.extraValue32 = row.extraValue32;
  info.status = static_cast<ZELK_TASK_STATE>(fromSyncStoredStatus(row.status));
  info.type = static_cast<ZELK_ITEM_TYPE>(row.type);
  wideFromStored(row.tNode, info.tNode);
  wideFromStored(row.sNode, info.sNode);
  wideFromStored(row.sName, info.sName);
  wideFromStored(row.sName, info.sName2);
  wideFromStored(row.tName, info.tName);
  wideFromStored(row.extraText1, info.extraText1);
  toWideBounded(row.extraText3, info.extraText3, kTextUnits);
  toWideBounded(row.msg, info.extraText2, kTextUnits);
  toWideBounded(row.md5, info.md5, kMd5Units);
  return info;
}

SyncFolderRow FilesHelper_Sync::toFolderRow(const _tag_ZELK_FOLDER_INFO_Sync& info) {
  SyncFolderRow row;
  row.id = info.id;
  row.pid = info.pid;
  row.guid = info.guid;
  row.sDid = info.sDid;
  row.tDid = info.tDid;
  row.flag = info.flag;
  row.fileid = info.fileid;
  row.code = info.code;
  row.extraValue64 = info.extraValue64;
  std::memcpy(row.extraData, info.extraData, sizeof(row.extraData));
  row.extraValue32 = info.extraValue32;
  row.status = toSyncStoredStatus(static_cast<int>(info.status));
  row.fullPath = folderText(info.fullPath);
  row.sName = folderText(info.sName);
  row.tName = folderText(info.tName);
  row.sNode = folderText(info.sNode);
  row.tNode = folderText(info.tNode);
  return row;
}

_tag_ZELK_FOLDER_INFO_Sync FilesHelper_Sync::toFolderInfo(const SyncFolderRow& row) {
  _tag_ZELK_FOLDER_INFO_Sync info{};
  info.id = row.id;
  info.pid = row.pid;
  info.guid = row.guid;
  info.sDid = row.sDid;
  info.tDid = row.tDid;
  info.flag = row.flag;
  info.fileid = row.fileid;
  info.code = row.code;
  info.extraValue64 = row.extraValue64;
  std::memcpy(info.extraData, row.extraData, sizeof(info.extraData));
  info.extraValue32 = row.extraValue32;
  info.status = static_cast<ZELK_TASK_STATE>(fromSyncStoredStatus(row.status));
  wideFromStored(row.fullPath, info.fullPath);
  wideFromStored(row.sName, info.sName);
  wideFromStored(row.tName, info.tName);
  wideFromStored(row.sNode, info.sNode);
  wideFromStored(row.tNode, info.tNode);
  return info;
}

// ---- files and chunks --------------------------------------------------------------

bool FilesHelper_Sync::setFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  if (files_ == nullptr) return false;
  const SyncFileRow row = toFileRow(info);
  return files_->fileExists(row.id) ? files_->updateFile(row) : files_->addFile(row);
}

bool FilesHelper_Sync::updateFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  return files_ != nullptr && files_->updateFile(toFileRow(info));
}

bool FilesHelper_Sync::getFile(int id, _tag_ZELK_FILE_INFO_Sync& info) {
  SyncFileRow row;
  if (files_ == nullptr || !files_->getFileById(id, &row)) return false;
  info = toFileInfo(row);
  return true;
}

bool FilesHelper_Sync::filesByTNode(const std::string& tNode, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listByTNode(tNode, rows);
  });
}

bool FilesHelper_Sync::countFilesByState(int state, int& count) {
  return files_ != nullptr && files_->countFilesByStatus(toSyncStoredStatus(state), &count);
}

bool FilesHelper_Sync::countFilesByType(int type, const std::string& extra, int& count) {
  return files_ != nullptr && files_->countByType(type, extra, &count);
}

bool FilesHelper_Sync::countFiles(int& count) {
  return files_ != nullptr && files_->countFiles(&count);
}

bool FilesHelper_Sync::filesOfType0(int count, int startId, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listFilesOfType0(count, startId, rows);
  });
}

bool FilesHelper_Sync::filesOfParentType0(int pid, int count, int startId, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listFilesOfParentType0(pid, count, startId, rows);
  });
}

bool FilesHelper_Sync::files(int count, int startId, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listFiles(count, startId, rows);
  });
}

bool FilesHelper_Sync::filesByParent(int pid, int startId, int count, SyncFileList& out) {
  if (files_ == nullptr) return false;
  return files_->listByParent(pid, startId, count, [&out](SyncFileRow& row) {
    if (row.type == 1) return;
    out.push_back(toFileInfo(row));
    // A folder's full path is never stored, so the joined path of a file is
    // its own name; chunks get none.
    if (row.type != 2) toWideBounded(decodeSyncQuotes(row.sName), out.back().fullPath, kTextUnits);
  });
}

bool FilesHelper_Sync::filesNeedTrans(int count, int startId, SyncFileList& waiting,
                                      SyncFileList& current, SyncFileList& retry,
                                      const std::string& extra) {
  if (files_ == nullptr) return false;
  if (!files_->listByStatus(toSyncStoredStatus(3), count, startId,
                            intoFiles(current, isWholeFile))) {
    return false;
  }
  const int retryStored = toSyncStoredStatus(8);
  const bool retried =
      extra.empty() ? files_->listByStatus(retryStored, count, startId, intoFiles(retry, isWholeFile))
                    : files_->getInfosByStatusWithCode(retryStored, count, startId, extra,
                                                       intoFiles(retry, isWholeFile));
  if (!retried) return false;
  return files_->listByStatus(toSyncStoredStatus(1), count, startId,
                              intoFiles(waiting, isWholeFile));
}

bool FilesHelper_Sync::chunksByParentAndState(int pid, int state, int count, int startId,
                                              SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listByTypeStatusParent(pid, toSyncStoredStatus(state), count, startId, rows);
  });
}

bool FilesHelper_Sync::chunksByParent(int pid, int count, int startId, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listChunksOfParent(pid, count, startId, rows);
  });
}

bool FilesHelper_Sync::chunksByParentAndCode(int pid, int code, int count, int startId,
                                             SyncFileList& out) {
  if (files_ == nullptr) return false;
  return files_->listByCodeAndParent(
      pid, code, count, startId,
      intoFiles(out, [](const SyncFileRow& row) { return row.type == 2; }));
}

bool FilesHelper_Sync::chunksByState(int state, int count, int startId, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listType3ByStatus(toSyncStoredStatus(state), count, startId, rows);
  });
}

bool FilesHelper_Sync::succFileBySNode(const std::string& path, _tag_ZELK_FILE_INFO_Sync& file) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  std::string parent;
  std::string name;
  splitPath(path, &parent, &name);
  SyncFolderRows done;
  if (!folders_->listFoldersBySNodeDone(parent, &done)) return false;
  for (const SyncFolderRow& folder : done) {
    if (folder.id == -1) continue;
    SyncFileRows rows;
    if (!files_->listByNameAndParentDone(folder.id, name, &rows)) return false;
    for (const SyncFileRow& row : rows) {
      if (row.type == 0) file = toFileInfo(row);
    }
  }
  return true;
}

bool FilesHelper_Sync::fileByFullPath(const std::string& path, _tag_ZELK_FILE_INFO_Sync& file,
                                      _tag_ZELK_FOLDER_INFO_Sync& folder) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  const PathStep item = stepUp(path);
  SyncFileRows candidates;
  if (!files_->listByName(item.name, &candidates) || candidates.empty()) return false;
  BestMatch best;
  const SyncFileRow* bestFile = nullptr;
  std::optional<SyncFolderRow> bestFolder;
  for (const SyncFileRow& candidate : candidates) {
    ClimbResult climbed =
        climbFolders(folders_, candidate.pid, item.parent, !item.usedUp, /*lenient=*/false);
    if (climbed.result == Climb::kFailed) return false;
    if (!best.offer(climbed)) continue;
    bestFile = &candidate;
    bestFolder = std::move(climbed.highest);
    if (best.complete) break;
  }
  if (!best.found) return false;
  file = toFileInfo(*bestFile);
  if (bestFolder) folder = toFolderInfo(*bestFolder);
  return true;
}

bool FilesHelper_Sync::setFileState(int id, int state, int code) {
  return files_ != nullptr && files_->setFileStatus(id, toSyncStoredStatus(state), code);
}

bool FilesHelper_Sync::setFileCloudUid(int id, const std::string& tNode) {
  return files_ != nullptr && files_->setTNode(id, encodeSyncQuotes(tNode));
}

bool FilesHelper_Sync::filesByState(int state, int count, int startId, SyncFileList& out) {
  if (files_ == nullptr) return false;
  return files_->listByStatus(toSyncStoredStatus(state), count, startId,
                              intoFiles(out, isWholeFile));
}

bool FilesHelper_Sync::filesByParentAndState(int pid, int state, int count, int startId,
                                             SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listByStatusAndParent(pid, toSyncStoredStatus(state), count, startId, rows);
  });
}

bool FilesHelper_Sync::setFileMsg(int id, const std::string& msg) {
  return files_ != nullptr && files_->setMsg(id, msg);
}

bool FilesHelper_Sync::folderMsg(int id, std::string& msg) {
  return folders_ != nullptr && folders_->getMsgById(id, &msg);
}

bool FilesHelper_Sync::deleteFile(int id) { return files_ != nullptr && files_->deleteFile(id); }

bool FilesHelper_Sync::deleteFolder(int id) {
  return folders_ != nullptr && folders_->deleteFolder(id);
}

bool FilesHelper_Sync::filesSize(std::int64_t& size) {
  return files_ != nullptr && files_->sumFileSize(&size);
}

bool FilesHelper_Sync::filesSizeByState(int state, std::int64_t& size) {
  return files_ != nullptr && files_->sumSizeByStatus(toSyncStoredStatus(state), &size);
}

bool FilesHelper_Sync::successSize(std::int64_t& size) {
  return files_ != nullptr && files_->sumSuccessSize(&size);
}

bool FilesHelper_Sync::successSizeInCloud(std::int64_t& size) {
  return files_ != nullptr && files_->sumSuccessSizeSync(&size);
}

bool FilesHelper_Sync::totalSizeByType(int type, std::int64_t& size, const std::string& extra) {
  return files_ != nullptr && files_->sumSizeByType(type, extra, &size);
}

bool FilesHelper_Sync::totalSizeByTypeAny(int type, std::int64_t& size,
                                          const std::string& extra) {
  return files_ != nullptr && files_->sumSizeByTypeAny(type, extra, &size);
}

// ---- folders -----------------------------------------------------------------------

bool FilesHelper_Sync::setFolder(const _tag_ZELK_FOLDER_INFO_Sync& info) {
  if (folders_ == nullptr) return false;
  const SyncFolderRow row = toFolderRow(info);
  return folders_->folderExists(row.id) ? folders_->updateFolder(row) : folders_->addFolder(row);
}

bool FilesHelper_Sync::updateFolder(const _tag_ZELK_FOLDER_INFO_Sync& info) {
  return folders_ != nullptr && folders_->updateFolder(toFolderRow(info));
}

bool FilesHelper_Sync::getFolder(int id, _tag_ZELK_FOLDER_INFO_Sync& info) {
  SyncFolderRow row;
  if (folders_ == nullptr || !folders_->getFolderById(id, &row)) return false;
  info = toFolderInfo(row);
  return true;
}

bool FilesHelper_Sync::folders(int count, int startId, SyncFolderList& out) {
  return readFolders(folders_, out, [&](FoldersTable_Sync& t, const SyncFolderSink& rows) {
    return t.listFolders(count, startId, rows);
  });
}

bool FilesHelper_Sync::foldersByParent(int pid, int startId, int count, SyncFolderList& out) {
  return readFolders(folders_, out, [&](FoldersTable_Sync& t, const SyncFolderSink& rows) {
    return t.listFoldersByParent(pid, startId, count, rows);
  });
}

bool FilesHelper_Sync::allFoldersOfParent(int pid, SyncFolderList& out) {
  return readFolders(folders_, out, [&](FoldersTable_Sync& t, const SyncFolderSink& rows) {
    return t.listAllFoldersOfParent(pid, rows);
  });
}

bool FilesHelper_Sync::folderBySNode(const std::string& sNode, _tag_ZELK_FOLDER_INFO_Sync& info) {
  if (folders_ == nullptr) return false;
  SyncFolderRow row;
  if (!folders_->getFolderBySNode(sNode, &row)) return false;
  if (row.id != -1) info = toFolderInfo(row);
  return true;
}

bool FilesHelper_Sync::foldersBySNode(const std::string& sNode, int startId, int count,
                                      SyncFolderList& out) {
  return readFolders(folders_, out, [&](FoldersTable_Sync& t, const SyncFolderSink& rows) {
    return t.listFoldersBySNode(sNode, startId, count, rows);
  });
}

bool FilesHelper_Sync::foldersByTDid(int tDid, int startId, int count, SyncFolderList& out) {
  return readFolders(folders_, out, [&](FoldersTable_Sync& t, const SyncFolderSink& rows) {
    return t.listFoldersByTDid(tDid, startId, count, rows);
  });
}

bool FilesHelper_Sync::foldersByGuid(int guid, int startId, int count, SyncFolderList& out) {
  return readFolders(folders_, out, [&](FoldersTable_Sync& t, const SyncFolderSink& rows) {
    return t.listFoldersByGuid(guid, startId, count, rows);
  });
}

bool FilesHelper_Sync::countFolders(int& count) {
  return folders_ != nullptr && folders_->countFolders(&count);
}

bool FilesHelper_Sync::setFolderState(int id, int state, int code) {
  return folders_ != nullptr && folders_->setFolderStatus(id, toSyncStoredStatus(state), code);
}

bool FilesHelper_Sync::folderByFullPath(const std::string& path,
                                        _tag_ZELK_FOLDER_INFO_Sync& folder) {
  if (folders_ == nullptr) return false;
  const PathStep item = stepUp(path);
  // First pass: every name must match, the topmost one of the path included.
  // Only when no folder matches that way is a differing name accepted once
  // the path is used up, so that a path does not find a folder of the same
  // name under another parent.
  for (const bool lenient : {false, true}) {
    BestMatch best;
    std::optional<SyncFolderRow> chosen;
    int startId = 0;
    // Candidates come 100 at a time; an empty page ends the search.
    for (;;) {
      SyncFolderRows page;
      if (!folders_->listFoldersByName(item.name, startId, &page)) return false;
      if (page.empty()) break;
      for (const SyncFolderRow& candidate : page) {
        const ClimbResult climbed =
            climbFolders(folders_, candidate.pid, item.parent, !item.usedUp, lenient);
        if (climbed.result == Climb::kFailed) return false;
        if (lenient ? climbed.result != Climb::kMatch : !best.offer(climbed)) continue;
        chosen = candidate;
        if (lenient || best.complete) break;
      }
      if (chosen && (lenient || best.complete)) break;
      // The next page starts after the last id read; a page ending at the
      // largest id is the last one (the next start would not fit an int).
      const std::int64_t next = static_cast<std::int64_t>(page.back().id) + 1;
      if (next > std::numeric_limits<int>::max()) break;
      startId = static_cast<int>(next);
    }
    if (chosen) {
      folder = toFolderInfo(*chosen);
      return true;
    }
  }
  return false;
}

bool FilesHelper_Sync::foldersOfItem(const std::string& itemUid, SyncFolderList& out) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  int parentId = -1;
  SyncFileRow file;
  if (files_->getFileByTNode(itemUid, &file)) {
    parentId = file.pid;
  } else {
    SyncFolderRow start;
    if (!folders_->getFolderByTNode(itemUid, &start)) return false;
    // A top folder, or nothing matched (the row keeps id -1 and pid -1).
    if (start.pid == -1) {
      out.push_back(toFolderInfo(start));
      return true;
    }
    parentId = start.pid;
  }
  std::set<int> visited;
  while (visited.insert(parentId).second) {
    SyncFolderRow parent;
    bool found = false;
    if (!folders_->getFolderById(parentId, &parent, &found) || !found) return false;
    out.push_back(toFolderInfo(parent));
    if (parent.pid == -1) return true;
    parentId = parent.pid;
  }
  ZELK_LOG_ERROR("[FILES_HELPER] folder chain of an item loops at id %d", parentId);
  return false;
}

namespace {

// The folders from `id` up to the top (pid -1), top first; false on a
// failed read, a missing folder or a cycle.
bool folderChain(FoldersTable_Sync* folders, int id, SyncFolderRows* chain) {
  if (folders == nullptr) return false;
  std::set<int> visited;
  while (id != -1) {
    if (!visited.insert(id).second) return false;
    SyncFolderRow row;
    bool found = false;
    if (!folders->getFolderById(id, &row, &found) || !found) return false;
    id = row.pid;
    chain->insert(chain->begin(), std::move(row));
  }
  return true;
}

bool joinChain(FoldersTable_Sync* folders, int id, bool restartAtSource, std::string& path) {
  SyncFolderRows chain;
  if (!folderChain(folders, id, &chain)) return false;
  for (const SyncFolderRow& row : chain) {
    if (restartAtSource && row.sDid == -1) {
      path.clear();
    } else {
      path = joinPath(path, decodeSyncQuotes(row.sName));
    }
  }
  return true;
}

}  // namespace

bool FilesHelper_Sync::folderPath(int id, std::string& path) {
  return joinChain(folders_, id, true, path);
}

bool FilesHelper_Sync::folderPathInDest(int id, std::string& path) {
  return joinChain(folders_, id, false, path);
}

bool FilesHelper_Sync::fileFullPathById(int id, std::string& fullPath) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  SyncFileRow file;
  if (!files_->getFileById(id, &file)) return false;
  SyncFolderRow folder;
  if (!folders_->getFolderById(file.pid, &folder)) return false;
  fullPath = joinPath(decodeSyncQuotes(folder.sNode), decodeSyncQuotes(file.sName));
  return true;
}

// ---- restore files -----------------------------------------------------------------

namespace {

constexpr int kRestoreVersionRowId = -2;

}  // namespace

bool FilesHelper_Sync::setRestoreFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  if (restore_ == nullptr) return false;
  const SyncFileRow row = toFileRow(info);
  return restore_->fileExists(row.id) || restore_->addFile(row);
}

bool FilesHelper_Sync::updateRestoreFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  return restore_ != nullptr && restore_->updateFile(toFileRow(info));
}

bool FilesHelper_Sync::setRestoreFileState(int id, int state, int code) {
  return restore_ != nullptr && restore_->setFileStatus(id, toSyncStoredStatus(state), code);
}

bool FilesHelper_Sync::restoreFiles(int count, int startId, SyncFileList& out) {
  return readFiles(restore_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listFiles(count, startId, rows);
  });
}

bool FilesHelper_Sync::restoreFileByTNode(const std::string& tNode,
                                          _tag_ZELK_FILE_INFO_Sync& info) {
  SyncFileRow row;
  if (restore_ == nullptr || !restore_->getFileByTNode(tNode, &row)) return false;
  info = toFileInfo(row);
  return true;
}

bool FilesHelper_Sync::restoreFilesNeedTrans(int count, int startId, SyncFileList& out) {
  if (restore_ == nullptr) return false;
  const std::size_t before = out.size();
  if (!restore_->listByStatus(toSyncStoredStatus(1), count, startId, intoFiles(out))) {
    return false;
  }
  // Only what this call appended counts against `count`: the caller's
  // vector may already hold records. count -1 (no limit) stops here.
  if (count < 0) return true;
  const long long remaining =
      static_cast<long long>(count) - static_cast<long long>(out.size() - before);
  if (remaining < 1) return true;
  return restore_->listByStatus(toSyncStoredStatus(8), static_cast<int>(remaining), startId,
                                intoFiles(out));
}

bool FilesHelper_Sync::restoreFilesByState(int state, int count, int startId,
                                           SyncFileList& out) {
  return readFiles(restore_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listByStatus(toSyncStoredStatus(state), count, startId, rows);
  });
}

bool FilesHelper_Sync::restoreFilesNum(int& count) {
  return restore_ != nullptr && restore_->countByType(0, std::string(), &count);
}

bool FilesHelper_Sync::restoreFilesNumByState(int state, int& count) {
  return restore_ != nullptr && restore_->countFilesByStatus(toSyncStoredStatus(state), &count);
}

bool FilesHelper_Sync::restoreFilesSize(std::int64_t& size) {
  return restore_ != nullptr && restore_->sumFileSize(&size);
}

bool FilesHelper_Sync::restoreFilesSizeByState(int state, std::int64_t& size) {
  return restore_ != nullptr && restore_->sumSizeByStatus(toSyncStoredStatus(state), &size);
}

bool FilesHelper_Sync::restoreSuccessSize(std::int64_t& size) {
  return restore_ != nullptr && restore_->sumRestoreSuccessSize(&size);
}

bool FilesHelper_Sync::saveRestoreVersion(int version) {
  if (folders_ == nullptr) return false;
  SyncFolderRow row;
  row.id = kRestoreVersionRowId;
  row.pid = -1;
  row.status = -1;
  // Written with doubled quotes, the form the progress writers use.
  row.msg = "{\"\"version\"\":" + std::to_string(version) + "}";
  return folders_->folderExists(row.id) ? folders_->updateFolderWithMsg(row)
                                        : folders_->addFolder(row);
}

std::uint32_t FilesHelper_Sync::lastRestoreVersion(int& version) {
  if (folders_ == nullptr) return 0;
  std::string text;
  if (!folders_->getMsgById(kRestoreVersionRowId, &text)) {
    version = -1;
    ZELK_LOG_ERROR("[FILES_HELPER] get restore msg failed!");
    return kRestoreMsgQueryFailed;
  }
  if (text.empty()) return 0;
  text = replaceAll(std::move(text), "\"\"", "\"");
  Json::Value root;
  if (!parseJsonText(text, &root)) {
    version = -1;
    ZELK_LOG_ERROR("[FILES_HELPER] restore msg is empty!");
    return kRestoreMsgUnparsable;
  }
  // Only an object member convertible to an int is a version; anything
  // else would make the JSON library throw.
  const Json::Value* member = root.isObject() ? root.find("version", "version" + 7) : nullptr;
  if (member == nullptr || member->isNull() || !member->isConvertibleTo(Json::intValue)) {
    version = -1;
    ZELK_LOG_ERROR("[FILES_HELPER] restore version is empty!");
    return kRestoreVersionMissing;
  }
  version = member->asInt();
  return 0;
}

}  // namespace zelkdb
