#include "ZELKDB/helpers/TaskSyncHelper.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/RestoreSyncFilesTable.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FileRecordCopy.h"
#include "ZELKDB/helpers/FolderPathMatch.h"
#include "ZELKDB/helpers/SyncFileSinks.h"

namespace zelkdb {

FilesHelper_Sync::FilesHelper_Sync(std::shared_ptr<FilesTable_Sync> files,
                                   std::shared_ptr<FoldersTable_Sync> folders,
                                   std::shared_ptr<RestoreSyncFilesTable> restore,
                                   std::shared_ptr<DriveTable> drive, VersionTable* version)
    : filesShare_(std::move(files)),
      foldersShare_(std::move(folders)),
      restoreShare_(std::move(restore)),
      driveShare_(std::move(drive)),
      files_(filesShare_.get()),
      folders_(foldersShare_.get()),
      restore_(restoreShare_.get()),
      drive_(driveShare_.get()),
      version_(version) {}

namespace {

// Wide members hold 766 characters and the terminator; md5 64.
constexpr std::size_t kTextUnits = 767;
constexpr std::size_t kMd5Units = 65;

// The cut to kSyncFolderTextBytes comes before the quote encoding, so the limit counts bytes of
// the plain text and cannot fall inside an encoded quote.
std::string folderText(const wchar_t* text) {
  return encodeQuotes(
      std::string(utf8Prefix(toUtf8Bounded(text, kTextUnits), kSyncFolderTextBytes)));
}

// Inverse of the encoding done when a row is built: quotes are decoded first, then the text is
// widened. `out` must have room for kTextUnits characters, since only that bound is passed on.
void wideFromStored(const std::string& stored, wchar_t* out) {
  toWideBounded(decodeQuotes(stored), out, kTextUnits);
}

using sync_sinks::intoFiles;
using sync_sinks::readFiles;

// Type 0 marks a whole file; other types, such as the chunk rows of type 2, share the same table.
bool isWholeFile(const SyncFileRow& row) { return row.type == 0; }

SyncFolderSink intoFolders(FilesHelper_Sync::SyncFolderList& out) {
  return [&out](SyncFolderRow& row) { out.push_back(FilesHelper_Sync::toFolderInfo(row)); };
}

template <class Read>
bool readFolders(FoldersTable_Sync* table, FilesHelper_Sync::SyncFolderList& out, Read read) {
  return table != nullptr && read(*table, intoFolders(out));
}

using folder_match::PathStep;
using folder_match::stepUp;

// The path matcher's folder reader over the folders table.
auto tableReader(FoldersTable_Sync* folders) {
  // Keeps two outcomes apart for the matcher: false means the read itself failed, while true with
  // `row` left unset means there is no folder with this id. The pointer is not tested here, so
  // callers check the folders table first.
  return [folders](int id, std::optional<SyncFolderRow>* row) {
    SyncFolderRow read;
    bool found = false;
    if (!folders->getFolderById(id, &read, &found)) return false;
    if (found) *row = std::move(read);
    return true;
  };
}

}  // namespace

// ---- conversions ---------------------------------------------------------------

SyncFileRow FilesHelper_Sync::toFileRow(const _tag_ZELK_FILE_INFO_Sync& info) {
  // The stored sName comes from sName2, not from the record's sName. extraText2 is written twice,
  // to its own column and to msg, because toFileInfo reads it back from msg. extraText2,
  // extraText3 and md5 are stored without quote encoding and must be read back without decoding,
  // while the names, nodes and extraText1 need both steps.
  SyncFileRow row;
  copyFileNumbers(info, row);
  row.status = toSyncStoredStatus(static_cast<int>(info.status));
  row.tNode = encodeQuotes(toUtf8Bounded(info.tNode, kTextUnits));
  row.sNode = encodeQuotes(toUtf8Bounded(info.sNode, kTextUnits));
  row.extraText1 = encodeQuotes(toUtf8Bounded(info.extraText1, kTextUnits));
  row.extraText3 = toUtf8Bounded(info.extraText3, kTextUnits);
  row.tName = encodeQuotes(toUtf8Bounded(info.tName, kTextUnits));
  row.sName = encodeQuotes(toUtf8Bounded(info.sName2, kTextUnits));
  row.extraText2 = toUtf8Bounded(info.extraText2, kTextUnits);
  row.msg = row.extraText2;
  row.md5 = toUtf8Bounded(info.md5, kMd5Units);
  return row;
}

// Not an exact mirror of toFileRow: the one stored sName fills both sName and sName2, and
// extraText2 is taken from msg, so a text set later through setFileMsg is what the client sees.
// The record starts zeroed, and fullPath is not filled here; filesByParent adds it afterwards.
_tag_ZELK_FILE_INFO_Sync FilesHelper_Sync::toFileInfo(const SyncFileRow& row) {
  _tag_ZELK_FILE_INFO_Sync info{};
  copyFileNumbers(row, info);
  info.status = static_cast<ZELK_TASK_STATE>(fromSyncStoredStatus(row.status));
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

// Every text goes through folderText, so a folder path or name above the byte limit is stored cut,
// and toFolderInfo returns the shortened form.
SyncFolderRow FilesHelper_Sync::toFolderRow(const _tag_ZELK_FOLDER_INFO_Sync& info) {
  SyncFolderRow row;
  copyFolderNumbers(info, row);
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
  copyFolderNumbers(row, info);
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
  // Adds or replaces by id: an existing row is overwritten with the whole record, otherwise a new
  // one is added. The check and the write are two separate table calls.
  if (files_ == nullptr) return false;
  const SyncFileRow row = toFileRow(info);
  return files_->fileExists(row.id) ? files_->updateFile(row) : files_->addFile(row);
}

bool FilesHelper_Sync::updateFile(const _tag_ZELK_FILE_INFO_Sync& info) {
  return files_ != nullptr && files_->updateFile(toFileRow(info));
}

// `info` is written only when the row was read; on false the caller's record is unchanged.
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

// `state` is a client value and is converted just as toFileRow converts it on writing, so that the
// comparison in the table is between two stored values. Every method here that takes a state does
// the same.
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

// Takes startId before count, the reverse of files() and filesOfType0(); all are plain ints, so a
// swapped call still compiles. The count goes to the table, but rows of type 1 are dropped here
// afterwards, so a result shorter than `count` does not prove that the end was reached.
bool FilesHelper_Sync::filesByParent(int pid, int startId, int count, SyncFileList& out) {
  if (files_ == nullptr) return false;
  return files_->listByParent(pid, startId, count, [&out](SyncFileRow& row) {
    if (row.type == 1) return;
    // The record must be in the list before its fullPath is set, because the path is written into
    // out.back().
    out.push_back(toFileInfo(row));
    // A folder's full path is never stored, so the joined path of a file is
    // its own name; chunks get none.
    if (row.type != 2) toWideBounded(decodeQuotes(row.sName), out.back().fullPath, kTextUnits);
  });
}

// Fills the three lists in the order current (state 3), retry (state 8), waiting (state 1). Each
// has its own limit of `count`, so one call can return up to three times that many. A failed read
// stops the sequence and leaves the lists already filled as they are.
bool FilesHelper_Sync::filesNeedTrans(int count, int startId, SyncFileList& waiting,
                                      SyncFileList& current, SyncFileList& retry,
                                      const std::string& extra) {
  if (files_ == nullptr) return false;
  // Each list reads at most `count` whole files: chunk rows never take up
  // the count, so a batch comes back short only when no more files wait.
  if (!files_->listFilesByStatus(toSyncStoredStatus(3), count, startId,
                                 intoFiles(current))) {
    return false;
  }
  // A non-empty `extra` narrows only the retry list; the current and waiting lists are read the
  // same way with or without it.
  const int retryStored = toSyncStoredStatus(8);
  const bool retried =
      extra.empty()
          ? files_->listFilesByStatus(retryStored, count, startId, intoFiles(retry))
          : files_->getFilesByStatusWithCode(retryStored, count, startId, extra,
                                             intoFiles(retry));
  if (!retried) return false;
  return files_->listFilesByStatus(toSyncStoredStatus(1), count, startId,
                                   intoFiles(waiting));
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
  // The table selects by code and parent only, and the chunk filter runs on what it delivers. With
  // a count of 10 and 4 delivered rows that are not of type 2, the caller gets 6 although more
  // chunks may follow.
  return files_->listByCodeAndParent(
      pid, code, count, startId,
      intoFiles(out, [](const SyncFileRow& row) { return row.type == 2; }));
}

bool FilesHelper_Sync::chunksByState(int state, int count, int startId, SyncFileList& out) {
  return readFiles(files_, out, [&](FilesTable_Sync& t, const SyncFileSink& rows) {
    return t.listType3ByStatus(toSyncStoredStatus(state), count, startId, rows);
  });
}

// True says only that the reads worked, not that a file was found: without a match `file` keeps
// its old content, so the caller should preset it to tell the cases apart. The search goes through
// all finished folders whose source node is the parent path, and a later match overwrites an
// earlier one.
bool FilesHelper_Sync::succFileBySNode(const std::string& path, _tag_ZELK_FILE_INFO_Sync& file) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  std::string parent;
  std::string name;
  splitPath(path, &parent, &name);
  SyncFolderRows done;
  if (!folders_->listFoldersBySNodeDone(parent, &done)) return false;
  for (const SyncFolderRow& folder : done) {
    // An id of -1 is the default of a row that was never filled, so it names no folder to search
    // in.
    if (folder.id == -1) continue;
    SyncFileRows rows;
    if (!files_->listByNameAndParentDone(folder.id, name, &rows)) return false;
    for (const SyncFileRow& row : rows) {
      if (row.type == 0) file = toFileInfo(row);
    }
  }
  return true;
}

// Looks up all files with the last name of the path, then lets the matcher compare their folder
// chains with the rest of it. No candidate, no match and a failed read all give false. `folder` is
// written only when the matcher also returns one, so it may keep its old content even on true.
bool FilesHelper_Sync::fileByFullPath(const std::string& path, _tag_ZELK_FILE_INFO_Sync& file,
                                      _tag_ZELK_FOLDER_INFO_Sync& folder) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  const PathStep item = stepUp(path);
  SyncFileRows candidates;
  if (!files_->listByName(item.name, &candidates) || candidates.empty()) return false;
  auto read = tableReader(folders_);
  const SyncFileRow* bestFile = nullptr;
  std::optional<SyncFolderRow> bestFolder;
  if (!folder_match::matchFile(candidates, path, read, &bestFile, &bestFolder)) return false;
  // bestFile is a bare pointer that owns nothing, so it is converted while `candidates` is still
  // alive.
  file = toFileInfo(*bestFile);
  if (bestFolder) folder = toFolderInfo(*bestFolder);
  return true;
}

bool FilesHelper_Sync::setFileState(int id, int state, int code) {
  return files_ != nullptr && files_->setFileStatus(id, toSyncStoredStatus(state), code);
}

// Encodes the node as toFileRow does, because toFileInfo decodes tNode on every read.
bool FilesHelper_Sync::setFileCloudUid(int id, const std::string& tNode) {
  return files_ != nullptr && files_->setTNode(id, encodeQuotes(tNode));
}

// Chunk rows in the same state are dropped after the table has applied `count`, so a short list
// does not mean that no more files follow. filesNeedTrans uses listFilesByStatus instead, where
// chunks do not use up the count.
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

// Stored as given, without quote encoding, since toFileInfo reads msg without decoding.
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

// As in filesByParent, startId comes before count, while folders() takes count first.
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

// True with `info` untouched means that the query ran but no folder matched, recognised by the row
// still having id -1. The caller has to check the record and not just the result.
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

// No matching folder and a failed read both give false; the caller cannot tell them apart.
bool FilesHelper_Sync::folderByFullPath(const std::string& path,
                                        _tag_ZELK_FOLDER_INFO_Sync& folder) {
  if (folders_ == nullptr) return false;
  auto read = tableReader(folders_);
  std::optional<SyncFolderRow> chosen;
  if (!folder_match::matchFolder(*folders_, path, read, &chosen) || !chosen) return false;
  folder = toFolderInfo(*chosen);
  return true;
}

// Appends the folders above an item, nearest first. The id is tried as a file, then as a folder.
// For a file in folder 7, whose parent 3 is a top folder, the result is 7, 3. For folder 7 itself
// it is only 3, since the start folder is left out unless it is a top folder. On false, the
// folders found so far remain in `out`.
bool FilesHelper_Sync::foldersOfItem(const std::string& itemUid, SyncFolderList& out) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  int parentId = -1;
  SyncFileRow file;
  if (files_->getFileByTNode(itemUid, &file)) {
    // A file's own folder is the first one reported, so the walk begins at its pid.
    parentId = file.pid;
  } else {
    SyncFolderRow start;
    if (!folders_->getFolderByTNode(itemUid, &start)) return false;
    // A top folder, or nothing matched (the row keeps id -1 and pid -1).
    if (endsFolderChain(start.pid)) {
      out.push_back(toFolderInfo(start));
      return true;
    }
    parentId = start.pid;
  }
  std::set<int> visited;
  while (!endsFolderChain(parentId)) {
    // A repeated id means the parent links form a cycle; without this test the loop would never
    // end and the list would keep growing.
    if (!visited.insert(parentId).second) {
      ZELK_LOG_ERROR("[FILES_HELPER] folder chain of an item loops at id %d", parentId);
      return false;
    }
    SyncFolderRow parent;
    bool found = false;
    // The `found` flag turns a missing parent into a failure; a broken chain is not passed off as
    // a complete one.
    if (!folders_->getFolderById(parentId, &parent, &found) || !found) return false;
    out.push_back(toFolderInfo(parent));
    parentId = parent.pid;
  }
  return true;
}

namespace {

// The folders from `id` up to the end of its chain, top first; false on a
// failed read, a missing folder or a cycle.
bool folderChain(FoldersTable_Sync* folders, int id, SyncFolderRows* chain) {
  // An id that already ends the chain gives true and an empty list. Unlike foldersOfItem, the
  // result includes the start folder and runs from the top down.
  if (folders == nullptr) return false;
  std::set<int> visited;
  while (!endsFolderChain(id)) {
    if (!visited.insert(id).second) return false;
    SyncFolderRow row;
    bool found = false;
    if (!folders->getFolderById(id, &row, &found) || !found) return false;
    // The parent id is taken before the row is moved into the list. Inserting at the front turns
    // the upward walk into top-first order.
    id = row.pid;
    chain->insert(chain->begin(), std::move(row));
  }
  return true;
}

// Appends the decoded names to whatever `path` already holds, so the caller passes either a prefix
// or an empty string. The chain is read completely first, which leaves `path` unchanged on
// failure.
bool joinChain(FoldersTable_Sync* folders, int id, bool restartAtSource, std::string& path) {
  SyncFolderRows chain;
  if (!folderChain(folders, id, &chain)) return false;
  for (const SyncFolderRow& row : chain) {
    // A folder with sDid -1 wipes everything gathered so far, including the caller's prefix, and
    // adds no name of its own. For a chain A, B, C where A has sDid -1, folderPath gives B and C
    // joined, while folderPathInDest gives the prefix, A, B and C.
    if (restartAtSource && row.sDid == -1) {
      path.clear();
    } else {
      path = joinPath(path, decodeQuotes(row.sName));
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

// Joins the folder's stored source node with the file's source name instead of walking the chain
// as folderPath does. Both parts are decoded before joining, so the result is plain text.
bool FilesHelper_Sync::fileFullPathById(int id, std::string& fullPath) {
  if (files_ == nullptr || folders_ == nullptr) return false;
  SyncFileRow file;
  if (!files_->getFileById(id, &file)) return false;
  SyncFolderRow folder;
  if (!folders_->getFolderById(file.pid, &folder)) return false;
  fullPath = joinPath(decodeQuotes(folder.sNode), decodeQuotes(file.sName));
  return true;
}

}  // namespace zelkdb
