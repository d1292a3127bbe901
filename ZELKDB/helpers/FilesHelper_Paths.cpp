// Folders of a version, and the operations that combine the files table with
// the folders table: look-ups by full path and by source node, the full-path
// walks and the parent-id readers that fill fullPath (the source tree is in
// FilesHelper_Tree.cpp).
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FileRecordCopy.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/helpers/FolderCache.h"
#include "ZELKDB/helpers/FolderPathMatch.h"
#include "ZELKDB/sqlite/DbConnection.h"

namespace zelkdb {

namespace {

using folder_cache::FolderCache;
using folder_cache::kWideUnits;
using folder_cache::plainName;

// Parent id a walk starts from until a look-up fills it in; a top folder's row carries the same
// value as its pid.
constexpr int kTopParent = -1;

// Applies two bounds in order. 400 characters of three UTF-8 bytes each pass the 766-character cut
// but make 1200 bytes, so the byte cut still shortens them. It comes after the quote encoding so
// that the limit holds for the text as stored.
std::string rowText(const wchar_t* wide) {
  std::string text = encodeQuotes(toUtf8Bounded(wide, kWideUnits));
  // Copied into a string of its own, because a view into the local text would dangle after the
  // return.
  return std::string(utf8Prefix(text, kFolderTextBytes));
}

// See DbConnection::holdReadTransaction; inert without a connection.
CachedStatement holdRead(const TableBase* table) {
  DbConnection* connection = table != nullptr ? table->connection() : nullptr;
  return connection != nullptr ? connection->holdReadTransaction() : CachedStatement();
}

// Appends each row as a converted record, skipping the types `skip` rejects,
// and lets `finish` complete the record (for instance its fullPath).
template <class Skip, class Finish>
class InfoAppender : public FilesTable::RowSink {
 public:
  InfoAppender(std::vector<_tag_ZELK_FILE_INFO>* out, Skip skip, Finish finish)
      : out_(out), skip_(std::move(skip)), finish_(std::move(finish)) {}
  // The type is tested on the raw column, before a record is appended, so a skipped row leaves no
  // empty record behind.
  void take(const StatementView& row) override {
    if (skip_(row.int32(FilesTable::kType))) return;
    out_->emplace_back();
    // The conversion resets the record, so finish has to run after it; a fullPath set earlier
    // would be lost.
    FilesHelper::statementToFileInfo(row, &out_->back());
    finish_(row, &out_->back());
  }

 private:
  // Rows go straight into the caller's vector, so records taken before a statement fails stay
  // there.
  std::vector<_tag_ZELK_FILE_INFO>* out_;  // not owned
  Skip skip_;
  Finish finish_;
};

// Deduces Skip and Finish, so that callers can pass lambdas, whose types have no name to write
// out.
template <class Skip, class Finish>
InfoAppender<Skip, Finish> makeAppender(std::vector<_tag_ZELK_FILE_INFO>* out, Skip skip,
                                        Finish finish) {
  return InfoAppender<Skip, Finish>(out, std::move(skip), std::move(finish));
}

// Converts and appends folder rows.
bool appendFolders(const std::vector<FolderRow>& rows, FilesHelper::FolderInfos* out) {
  // The query has already succeeded by the time this runs and nothing here fails, so the fixed
  // true lets the list readers return this call directly.
  for (const FolderRow& row : rows) {
    out->emplace_back();
    FilesHelper::rowToFolderInfo(row, &out->back());
  }
  return true;
}

}  // namespace

// ---- conversions ----------------------------------------------------------------

void FilesHelper::folderInfoToRow(const _tag_ZELK_FOLDER_INFO& info, FolderRow* row) {
  if (row == nullptr) return;
  copyFolderNumbers(info, *row);
  // Written after the number copy so that the stored number stands in the row, not the record's
  // ZELK_TASK_STATE value.
  row->status = toStoredStatus(info.status);
  row->fullPath = rowText(info.fullPath);
  row->sName = rowText(info.sName);
  row->tName = rowText(info.tName);
  row->sNode = rowText(info.sNode);
  row->tNode = rowText(info.tNode);
  row->msg.clear();
}

void FilesHelper::rowToFolderInfo(const FolderRow& row, _tag_ZELK_FOLDER_INFO* info) {
  if (info == nullptr) return;
  *info = _tag_ZELK_FOLDER_INFO{};
  copyFolderNumbers(row, *info);
  // The reverse of the translation in folderInfoToRow; both directions must stay in step, or a
  // record that is read and written back changes its state.
  info->status = static_cast<ZELK_TASK_STATE>(fromStoredStatus(row.status));
  // Quotes are decoded before the text is widened, so the character limit counts decoded
  // characters.
  toWideBounded(plainName(row.fullPath), info->fullPath, kWideUnits);
  toWideBounded(plainName(row.sName), info->sName, kWideUnits);
  toWideBounded(plainName(row.tName), info->tName, kWideUnits);
  toWideBounded(plainName(row.sNode), info->sNode, kWideUnits);
  toWideBounded(plainName(row.tNode), info->tNode, kWideUnits);
}

// ---- folders ----------------------------------------------------------------

bool FilesHelper::setFolderInfo(const _tag_ZELK_FOLDER_INFO& info) {
  if (folders_ == nullptr) return false;
  FolderRow row;
  folderInfoToRow(info, &row);
  return folders_->folderExists(row.id) ? folders_->updateFolder(row) : folders_->addFolder(row);
}

bool FilesHelper::updateFolderInfo(const _tag_ZELK_FOLDER_INFO& info) {
  if (folders_ == nullptr) return false;
  FolderRow row;
  folderInfoToRow(info, &row);
  return folders_->updateFolder(row);
}

bool FilesHelper::getFolderInfo(int id, _tag_ZELK_FOLDER_INFO* info) {
  if (folders_ == nullptr || info == nullptr) return false;
  FolderRow row;
  if (!folders_->getFolderById(id, &row)) return false;
  rowToFolderInfo(row, info);
  return true;
}

bool FilesHelper::getFolderBySNode(const std::string& sNode, _tag_ZELK_FOLDER_INFO* info) {
  if (folders_ == nullptr || info == nullptr) return false;
  FolderRow row;
  bool found = false;
  if (!folders_->getFolderBySNode(sNode, &row, &found)) return false;
  // The found flag is not passed on: without a match *info keeps what the caller put there and the
  // result is still true. A caller that must tell the two apart presets the record, for instance
  // its id.
  if (found) rowToFolderInfo(row, info);
  return true;
}

bool FilesHelper::getFoldersBySNode(const std::string& sNode, int startId, int count,
                                    FolderInfos* out) {
  // Rows gather in a local vector, so a failed query leaves *out as it was passed, unlike the file
  // readers, which append while the statement runs.
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersBySNode(sNode, startId, count, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::setFolderState(int id, int state, std::uint32_t code) {
  return folders_ != nullptr && folders_->setFolderStatus(id, toStoredStatus(state), code);
}

bool FilesHelper::setFolderFlag(int id, int flag) {
  return folders_ != nullptr && folders_->setFolderFlag(id, flag);
}

// Takes count before startId, while the filtered folder readers take startId first. Both are int,
// so swapped arguments compile and page wrongly.
bool FilesHelper::getFolders(int count, int startId, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr || !folders_->listFolders(count, startId, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::countFolders(int* count) {
  return folders_ != nullptr && folders_->countFolders(count);
}

bool FilesHelper::getFoldersByParent(int pid, int startId, int count, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersByParent(pid, startId, count, &rows)) {
    // Null arguments share this branch with a failed query, so the line is logged for either.
    ZELK_LOG_ERROR("[getInfosByParentId] get INFO failed! pid=%d \n", pid);
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::getAllFoldersOfParent(int pid, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr || !folders_->listAllFoldersOfParent(pid, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::getFoldersByTDid(int tDid, int startId, int count, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersByTDid(tDid, startId, count, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::getFoldersByGuid(int guid, int startId, int count, FolderInfos* out) {
  std::vector<FolderRow> rows;
  if (folders_ == nullptr || out == nullptr ||
      !folders_->listFoldersByGuid(guid, startId, count, &rows)) {
    return false;
  }
  return appendFolders(rows, out);
}

bool FilesHelper::moveFoldersState(int from, int to) {
  return folders_ != nullptr && folders_->moveFoldersStatus(toStoredStatus(from), toStoredStatus(to));
}

// For a file in folder 7, with 7 under 3 and 3 having pid -1, the result is 7 then 3. For folder 7
// itself it is 3 alone, and for folder 3 it is 3 itself. The files table is asked first, so an
// identifier present in both tables counts as a file's.
bool FilesHelper::getAncestorsByItemUid(const std::string& itemUid, FolderInfos* out) {
  if (files_ == nullptr || folders_ == nullptr || out == nullptr) return false;
  int parent = kTopParent;
  _tag_ZELK_DB_FILE_INFO file{};
  bool isFile = false;
  if (!files_->getFileByTNode(itemUid, &file, &isFile)) return false;
  if (isFile) {
    parent = file.pid;
  } else {
    FolderRow folder;
    if (!folders_->getFolderByTNode(itemUid, &folder)) return false;
    if (endsFolderChain(folder.pid)) {
      // A top folder gives itself; an identifier that matched nothing gives
      // the row as it starts (id -1).
      out->emplace_back();
      rowToFolderInfo(folder, &out->back());
      return true;
    }
    parent = folder.pid;
  }
  // Climb by parent id (not by the folders' cloud identifiers, which may be
  // empty or shared), up to the top folder. A file at the top has no folder
  // above it.
  FolderCache cache(folders_);
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    // Meeting an id a second time means the parents form a loop that would never end. Folders
    // appended up to that point stay in *out although the result is false.
    if (!seen.insert(parent).second) return false;
    const FolderRow* row = nullptr;
    // Two different failures end the climb here: the read itself failed, or the parent id has no
    // row.
    if (!cache.read(parent, &row) || row == nullptr) return false;
    out->emplace_back();
    rowToFolderInfo(*row, &out->back());
    parent = row->pid;
  }
  return true;
}

// ---- look-ups by path -------------------------------------------------------

namespace {

using folder_match::PathStep;
using folder_match::stepUp;

// The path matcher's folder reader over the call's cache.
auto cachedReader(FolderCache& cache) {
  // Three outcomes: false for a failed read, true with *row set, and true with *row untouched when
  // the id has no row. The cache is captured by reference, so it must outlive the returned reader.
  return [&cache](int id, std::optional<FolderRow>* row) {
    const FolderRow* cached = nullptr;
    if (!cache.read(id, &cached)) return false;
    if (cached != nullptr) *row = *cached;
    return true;
  };
}

}  // namespace

bool FilesHelper::getFileByFullPath(const std::string& path, _tag_ZELK_FILE_INFO* file,
                                    _tag_ZELK_FOLDER_INFO* folder) {
  if (files_ == nullptr || folders_ == nullptr || file == nullptr || folder == nullptr) {
    return false;
  }
  // For a path of A, B and f.txt, each row named f.txt becomes a candidate, and the matcher then
  // compares B and A with the folders above each one.
  const PathStep item = stepUp(path);
  std::vector<_tag_ZELK_DB_FILE_INFO> candidates;
  FilesTable::RowCollector collect(&candidates);
  if (!files_->listByName(item.name, collect) || candidates.empty()) return false;

  // One cache serves all candidates, so folders they share are read once.
  FolderCache cache(folders_);
  auto read = cachedReader(cache);
  // Will point into candidates, so that vector must not change before the row is converted. It is
  // dereferenced without a test, so matchFile has to set it whenever it returns true.
  const _tag_ZELK_DB_FILE_INFO* bestFile = nullptr;
  std::optional<FolderRow> bestFolder;
  if (!folder_match::matchFile(candidates, path, read, &bestFile, &bestFolder)) return false;
  rowToFileInfo(*bestFile, file);
  // Without a compared folder, the caller's folder record keeps its earlier content.
  if (bestFolder) rowToFolderInfo(*bestFolder, folder);
  return true;
}

bool FilesHelper::getFolderByFullPath(const std::string& path, _tag_ZELK_FOLDER_INFO* folder) {
  if (folders_ == nullptr || folder == nullptr) return false;
  FolderCache cache(folders_);
  auto read = cachedReader(cache);
  std::optional<FolderRow> chosen;
  // A failed read and a path without a match both give false here and leave *folder untouched.
  if (!folder_match::matchFolder(*folders_, path, read, &chosen) || !chosen) return false;
  rowToFolderInfo(*chosen, folder);
  return true;
}

bool FilesHelper::getSuccFileBySNode(const std::string& path, _tag_ZELK_FILE_INFO* file) {
  if (files_ == nullptr || folders_ == nullptr || file == nullptr) return false;
  const PathStep item = stepUp(path);
  std::vector<FolderRow> folders;
  if (!folders_->listFoldersBySNodeDone(item.parent, &folders)) return false;
  for (const FolderRow& folder : folders) {
    // -1 is the id a row starts with and, as a parent id, the mark of the top level, so it names
    // no folder to search in.
    if (folder.id == -1) continue;
    std::vector<_tag_ZELK_FILE_INFO> found;
    // Keeps each row and completes nothing: the type is tested below, and fullPath is not filled
    // for this look-up.
    auto append = makeAppender(
        &found, [](int) { return false; }, [](const StatementView&, _tag_ZELK_FILE_INFO*) {});
    // A failure in a later folder returns false although an earlier folder may already have filled
    // *file, so the record counts only when the result is true.
    if (!files_->listByNameAndParentDone(folder.id, item.name, append)) return false;
    for (const _tag_ZELK_FILE_INFO& row : found) {
      // Later matches overwrite earlier ones, across folders too: with whole file 11 found in the
      // first folder and 20 in the second, the caller gets 20.
      if (row.type == 0) *file = row;
    }
  }
  return true;
}

// ---- parent-id readers ------------------------------------------------------

namespace {

// Sets fullPath of a whole item to its own name: a folder's full path is
// not stored, so joining it with the item's name gives the name alone.
// Chunks keep fullPath empty.
void fillOwnName(const StatementView& row, _tag_ZELK_FILE_INFO* info) {
  if (row.int32(FilesTable::kType) == 2) return;
  toWideBounded(plainName(row.text(FilesTable::kSName)), info->fullPath, kWideUnits);
}

}  // namespace

bool FilesHelper::getFilesByParent(int pid, int startId, int count, FileInfos* out) {
  if (files_ == nullptr || out == nullptr) return false;
  // Folder rows are dropped as they arrive, and take reports nothing back to the query. If 100
  // rows are read and 10 are folders, 90 records are appended, so a short result does not prove
  // that the end was reached.
  auto append = makeAppender(out, [](int type) { return type == 1; }, fillOwnName);
  return files_->listByParent(pid, startId, count, append);
}

bool FilesHelper::getFilesByParentAndStoredStatus(int pid, int storedStatus, int count,
                                                  int startId, FileInfos* out) {
  if (files_ == nullptr || out == nullptr) return false;
  // Chunks are dropped here as well, so fillOwnName sets fullPath on each record appended. Note
  // that count comes before startId, the reverse of getFilesByParent.
  auto append = makeAppender(out, [](int type) { return type == 1 || type == 2; }, fillOwnName);
  return files_->listByTypeStatusParent(pid, storedStatus, 0, count, startId, append);
}

// ---- full-path walks --------------------------------------------------------

bool FilesHelper::fullPathByTNode(PathStart start, const std::string& tNode,
                                  std::string_view separator, std::string* fullPath,
                                  std::string* topName) {
  if (files_ == nullptr || folders_ == nullptr || fullPath == nullptr || topName == nullptr) {
    return false;
  }
  int parent = kTopParent;
  std::string name;
  bool found = false;
  const bool read = start == PathStart::kFile
                        ? files_->getParentAndNameByTNode(tNode, &parent, &name, &found)
                        : folders_->getParentAndNameByTNode(tNode, &parent, &name, &found);
  if (!read) return false;
  if (!found) return true;  // fullPath stays as the caller passed it
  // Path and top are built in locals and moved out at the end, so a broken chain or a cycle leaves
  // both of the caller's strings unchanged.
  std::string path = plainName(name);
  std::string top = *topName;
  FolderCache cache(folders_);
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    if (!seen.insert(parent).second) return false;  // a cycle
    const FolderRow* folder = nullptr;
    if (!cache.read(parent, &folder) || folder == nullptr) return false;
    const std::string folderName = plainName(folder->sName);
    // For f.txt in folder B (pid 3), with folder 3 named A and having pid 0, and "/" as separator,
    // path becomes B/f.txt and top becomes A. A top folder with pid -1 fails the test for 0, so
    // its name joins the path and topName keeps the caller's text.
    if (folder->pid != 0) {
      path = folderName + std::string(separator) + path;
    } else {
      top = folderName;
    }
    parent = folder->pid;
  }
  *fullPath = std::move(path);
  *topName = std::move(top);
  return true;
}

bool FilesHelper::fullPathById(int id, std::string* fullPath, std::string* topName) {
  if (files_ == nullptr || folders_ == nullptr || fullPath == nullptr || topName == nullptr) {
    return false;
  }
  // One read transaction for the file row and every folder row of the walk.
  CachedStatement held = holdRead(files_);
  int parent = kTopParent;
  std::string name;
  bool found = false;
  if (!files_->getParentAndNameById(id, &parent, &name, &found)) return false;
  // An id without a row starts from the caller's fullPath rather than returning early as
  // fullPathByTNode does.
  std::string path = found ? plainName(name) : *fullPath;
  std::string top = *topName;
  // The walk needs only each folder's parent, drive and name; a chain
  // visits each folder once, so nothing is memoised.
  std::unordered_set<int> seen;
  while (!endsFolderChain(parent)) {
    FoldersTable::FolderLink folder;
    bool exists = false;
    if (!folders_->getFolderLink(parent, &folder, &exists)) return false;
    if (!exists) return false;  // a parent id without a row: a broken chain
    // Stops before the folder's name is used. With f.txt in B (sDid 5) under A (sDid 0), the path
    // is B and f.txt joined, and A appears neither there nor in topName. This is a normal end, so
    // the result is still true.
    if (folder.sDid <= 0) break;
    if (!seen.insert(parent).second) return false;  // a cycle
    // Names are read bounded, as every folder reader bounds them.
    std::string folderName = plainName(utf8Prefix(folder.sName, kFolderTextBytes));
    // The same split as in fullPathByTNode: a folder with pid 0 supplies topName, any other goes
    // in front of the path.
    if (folder.pid != 0) {
      folderName += kPathSeparator;
      folderName += path;
      path = std::move(folderName);
    } else {
      top = std::move(folderName);
    }
    parent = folder.pid;
  }
  *fullPath = std::move(path);
  *topName = std::move(top);
  return true;
}

bool FilesHelper::folderPathById(int id, bool restartAtDriveRoot, std::string* path) {
  if (folders_ == nullptr || path == nullptr) return false;
  // Kept in a local until the return so that the whole chain is read in one transaction; otherwise
  // a folder moved during the walk could mix old and new parents in one path.
  CachedStatement held = holdRead(folders_);
  FolderCache cache(folders_);
  // Collected from the folder upwards and joined in reverse below. The pointers refer to rows
  // inside the cache, so the cache must outlive them and keep those rows in place while later
  // reads add more.
  std::vector<const FolderRow*> chain;
  std::unordered_set<int> seen;
  // Starts at the folder itself, not at its parent, so its own name becomes the last component.
  for (int current = id; !endsFolderChain(current);) {
    if (!seen.insert(current).second) return false;  // a cycle (or its own parent)
    const FolderRow* folder = nullptr;
    if (!cache.read(current, &folder) || folder == nullptr) return false;
    chain.push_back(folder);
    current = folder->pid;
  }
  // The caller's text is the prefix the names are joined onto; working on a copy keeps it intact
  // if the walk fails.
  std::string built = *path;
  for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
    // The drive root's own name is dropped together with what was built before it. For path X and
    // the chain Root, C (sDid -1), docs, only docs is joined after the reset; without the flag X,
    // Root, C and docs are all joined.
    if (restartAtDriveRoot && (*folder)->sDid == -1) {
      built.clear();
    } else {
      built = joinPath(built, plainName((*folder)->sName));
    }
  }
  *path = std::move(built);
  return true;
}

}  // namespace zelkdb
