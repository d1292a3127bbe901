// Files and chunks of one backup version: the record conversions and the
// operations behind the file exports.
#include <cwchar>

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/common/StoredStatus.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FileRecordCopy.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "ZELKDB/sqlite/ResultCodes.h"

namespace zelkdb {

namespace {

// Wide members hold 766 characters and the terminator; md5 holds 64.
constexpr std::size_t kTextUnits = 767;
constexpr std::size_t kMd5Units = 65;
constexpr int kAnyType = -1;

// UTF-8 into a fixed wide buffer (at most count - 1 units, terminated). With
// `decode`, every "?" becomes "'" (both are single ASCII units, so replacing
// after the conversion equals replacing before it). Pure ASCII, the common
// case, is copied without the general decoder's temporary string.
void putWide(std::string_view utf8, wchar_t* buffer, std::size_t count, bool decode) {
  bool ascii = true;
  for (const char c : utf8) {
    // char may be signed, in which case a UTF-8 byte such as 0xC3 is negative and would pass for
    // ASCII without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) {
    toWideBounded(utf8, buffer, count);
    if (decode) {
      for (wchar_t* p = buffer; *p != L'\0'; ++p) {
        if (*p == L'?') *p = L'\'';
      }
    }
    return;
  }
  // count must be at least 1, or count - 1 wraps round. With count 767, a text of 800 bytes is cut
  // to n = 766 and the terminator lands on index 766, the last unit; a text of 10 bytes ends at
  // index 10.
  const std::size_t n = utf8.size() < count - 1 ? utf8.size() : count - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = utf8[i];
    buffer[i] = decode && c == '?' ? L'\'' : static_cast<wchar_t>(c);
  }
  buffer[n] = L'\0';
}

// The stored form of a record's text: its first count - 1 characters in UTF-8,
// quote-encoded when it is a name or node.
std::string storedText(const wchar_t* text, std::size_t count, bool encode) {
  std::string out = toUtf8Bounded(text, count);
  if (encode) {
    // The bytes of multi-byte UTF-8 characters are all 0x80 or above, so replacing this single
    // byte cannot damage one. For example, it's is stored as it?s, and putWide with decode turns
    // it back.
    for (char& c : out) {
      if (c == '\'') c = '?';
    }
  }
  return out;
}

// Appends the rows of a whole-row select as records, optionally only those of
// one item type (the others are read and dropped).
class FileInfoAppender : public FilesTable::RowSink {
 public:
  FileInfoAppender(FilesHelper::FileInfos* out, int onlyType) : out_(out), onlyType_(onlyType) {}
  void take(const StatementView& row) override {
    // The type is tested on the raw column, before a record exists, so a dropped row costs no text
    // conversion. It has still been read, and so has counted against the query's limit.
    if (onlyType_ != kAnyType && row.int32(FilesTable::kType) != onlyType_) return;
    // The record is built in place because it is large: eight texts of 767 units take over 12,000
    // bytes even with two-byte units. The pointer from back() must not be kept, since the next row
    // may move the vector's storage.
    out_->emplace_back();
    FilesHelper::statementToFileInfo(row, &out_->back());
  }

 private:
  FilesHelper::FileInfos* out_;  // not owned
  int onlyType_;
};

// Counts rows without converting them.
class RowCounter : public FilesTable::RowSink {
 public:
  void take(const StatementView&) override { ++rows_; }
  int rows() const { return rows_; }

 private:
  int rows_ = 0;
};

// The shape of every list operation: a sink over the caller's vector, one
// table call.
template <class List>
bool appendInfos(FilesTable* table, FilesHelper::FileInfos* out, int onlyType, List&& list) {
  // Checked once here, so that the list lambdas can use the table without tests of their own.
  if (table == nullptr || out == nullptr) return false;
  FileInfoAppender sink(out, onlyType);
  return list(*table, static_cast<FilesTable::RowSink&>(sink));
}

}  // namespace

// ---- conversions --------------------------------------------------------------

_tag_ZELK_DB_FILE_INFO FilesHelper::fileInfoToRow(const _tag_ZELK_FILE_INFO& info) {
  _tag_ZELK_DB_FILE_INFO row{};
  copyFileNumbers(info, row);
  row.status = toStoredStatus(static_cast<int>(info.status));
  row.tNode = storedText(info.tNode, kTextUnits, true);
  row.sNode = storedText(info.sNode, kTextUnits, true);
  row.extraText1 = storedText(info.extraText1, kTextUnits, true);
  row.extraText3 = storedText(info.extraText3, kTextUnits, false);
  row.tName = storedText(info.tName, kTextUnits, true);
  // The record's sName member is what reads fill; writers put the name in sName2.
  row.sName = storedText(info.sName2, kTextUnits, true);
  row.md5 = storedText(info.md5, kMd5Units, false);
  return row;
}

void FilesHelper::rowToFileInfo(const _tag_ZELK_DB_FILE_INFO& row, _tag_ZELK_FILE_INFO* info) {
  if (info == nullptr) return;
  *info = _tag_ZELK_FILE_INFO{};
  copyFileNumbers(row, *info);
  info->status = static_cast<ZELK_TASK_STATE>(fromStoredStatus(row.status));
  // The decode flags must mirror the encode flags of fileInfoToRow: names, nodes and extraText1
  // are decoded, while extraText3 and md5 are not, or a question mark in them would come back as
  // an apostrophe.
  putWide(row.tNode, info->tNode, kTextUnits, true);
  putWide(row.sNode, info->sNode, kTextUnits, true);
  putWide(row.sName, info->sName, kTextUnits, true);
  // Both members get the name so that a record that was read can be written back: fileInfoToRow
  // takes the name from sName2.
  std::wmemcpy(info->sName2, info->sName, kTextUnits);
  putWide(row.tName, info->tName, kTextUnits, true);
  putWide(row.extraText1, info->extraText1, kTextUnits, true);
  putWide(row.extraText2, info->extraText2, kTextUnits, false);
  putWide(row.extraText3, info->extraText3, kTextUnits, false);
  putWide(row.md5, info->md5, kMd5Units, false);
  // The upload size is kept as text and wins when present: size 4096 with upload size 1024 reads
  // as 1024, while an empty one leaves 4096.
  if (!row.uploadSize.empty()) info->size = lenientToInt64(row.uploadSize.c_str());
}

// Sets the members one by one instead of clearing the record first, which would touch every large
// text buffer for every row. A member added to the record therefore has to be read or reset here
// too; otherwise a reused record would keep its old value.
void FilesHelper::statementToFileInfo(const StatementView& stmt, _tag_ZELK_FILE_INFO* info) {
  if (info == nullptr) return;
  info->id = stmt.int32(FilesTable::kId);
  info->pid = stmt.int32(FilesTable::kPid);
  info->sDid = stmt.int32(FilesTable::kSDid);
  info->tDid = stmt.int32(FilesTable::kTDid);
  info->bfid = stmt.int32(FilesTable::kBfid);
  info->code = stmt.int32(FilesTable::kCode);
  info->size = stmt.int64(FilesTable::kSize);
  info->extraValue64 = 0;
  info->time = stmt.int64(FilesTable::kTime);
  info->extraValue32 = 0;
  info->status = static_cast<ZELK_TASK_STATE>(fromStoredStatus(stmt.int32(FilesTable::kStatus)));
  info->type = static_cast<ZELK_ITEM_TYPE>(stmt.int32(FilesTable::kType));
  putWide(stmt.text(FilesTable::kTNode), info->tNode, kTextUnits, true);
  putWide(stmt.text(FilesTable::kSNode), info->sNode, kTextUnits, true);
  putWide(stmt.text(FilesTable::kSName), info->sName, kTextUnits, true);
  // Copies just the text and its terminator. putWide leaves at most 766 units before the
  // terminator, so the copy never exceeds the 767 units of sName2.
  std::wmemcpy(info->sName2, info->sName, std::wcslen(info->sName) + 1);
  putWide(stmt.text(FilesTable::kTName), info->tName, kTextUnits, true);
  putWide(stmt.text(FilesTable::kMd5), info->md5, kMd5Units, false);
  // Members that no column holds read back empty.
  info->extraText1[0] = L'\0';
  info->extraText2[0] = L'\0';
  info->extraText3[0] = L'\0';
  info->fullPath[0] = L'\0';
  const std::string_view uploaded = stmt.text(FilesTable::kUploadSize);
  // A string_view need not end in a terminator, and the parser is given a C string, hence the
  // temporary.
  if (!uploaded.empty()) info->size = lenientToInt64(std::string(uploaded).c_str());
}

// ---- single rows ------------------------------------------------------------------

bool FilesHelper::setFileInfo(const _tag_ZELK_FILE_INFO& info) {
  if (files_ == nullptr) return false;
  const _tag_ZELK_DB_FILE_INFO row = fileInfoToRow(info);
  return files_->fileExists(row.id) ? files_->updateFile(row) : files_->addFile(row);
}

bool FilesHelper::updateFileInfo(const _tag_ZELK_FILE_INFO& info) {
  if (files_ == nullptr) return false;
  return files_->updateFile(fileInfoToRow(info));
}

bool FilesHelper::setFileState(int id, int state, std::uint32_t code) {
  if (files_ == nullptr) return false;
  return files_->setFileStatus(id, toStoredStatus(state), code);
}

bool FilesHelper::getFileInfo(int id, _tag_ZELK_FILE_INFO* info) {
  if (files_ == nullptr || info == nullptr) return false;
  _tag_ZELK_DB_FILE_INFO row{};
  // A failed lookup returns before info is touched; rowToFileInfo would overwrite it.
  if (!files_->getFileById(id, &row)) return false;
  rowToFileInfo(row, info);
  return true;
}

bool FilesHelper::getFileByMd5(int version, std::string_view md5, int* id, std::wstring* name,
                               std::wstring* fullPath) {
  if (files_ == nullptr || id == nullptr || name == nullptr || fullPath == nullptr) return false;
  // Results are collected in locals, so the three outputs stay untouched when nothing is found.
  // The texts are widened only once the lookup has succeeded.
  int foundId = 0;
  std::string foundName;
  std::string foundPath;
  if (!files_->findByMd5(version, md5, &foundId, &foundName, &foundPath)) return false;
  *id = foundId;
  *name = toWideOrEmpty(foundName);
  *fullPath = toWideOrEmpty(foundPath);
  return true;
}

bool FilesHelper::setUploadSize(int id, std::string_view uploadSize) {
  // The null test comes first and ends the expression, so a helper without a files table answers
  // false; the other one-line methods work the same way. While a row's upload size is not empty,
  // the record readers report it in place of the size column.
  return files_ != nullptr && files_->setUploadSize(id, uploadSize);
}

bool FilesHelper::setUploadSizeByTName(std::string_view tName, std::string_view uploadSize) {
  return files_ != nullptr && files_->setUploadSizeByTName(tName, uploadSize);
}

bool FilesHelper::getIdByTName(std::string_view tName, std::int64_t* id) {
  return files_ != nullptr && files_->getIdByTName(tName, id);
}

bool FilesHelper::getUploadSizeByTName(std::string_view tName, std::int64_t* size) {
  return files_ != nullptr && files_->getUploadSizeByTName(tName, size);
}

bool FilesHelper::setCloudUid(int id, std::string_view cloudUid) {
  // An item's cloud identifier is its tNode, the value that getFilesByTNode searches by.
  return files_ != nullptr && files_->setTNode(id, cloudUid);
}

bool FilesHelper::setCloudSize(int id, std::int64_t size) {
  return files_ != nullptr && files_->setSize(id, size);
}

std::uint32_t FilesHelper::changeUnstartedStatus(int status) {
  // 0 means success in this method, so a missing table needs a code of its own; false would read
  // as success.
  if (files_ == nullptr) return kCodeTableExecUnbound;
  return files_->setStatusOfUnstarted(status);
}

// ---- counts and sums ----------------------------------------------------------------

bool FilesHelper::countFilesToRestore(int* count) {
  if (files_ == nullptr || count == nullptr) return false;
  RowCounter counter;
  // count is first the limit, then the result. With a limit of 100 and 250 files to restore it
  // comes back as 100, with -1 as 250. It must be set again before another call, or the old result
  // becomes the limit; on failure it still holds the limit. The rows come from the same table call
  // as in getFilesToRestore, so both agree on what is a file to restore.
  if (!files_->listFilesOfType0(*count, 0, counter)) return false;
  *count = counter.rows();
  return true;
}

bool FilesHelper::countByType(int type, std::string_view extra, int* count) {
  return files_ != nullptr && files_->countByType(type, extra, count);
}

bool FilesHelper::sumSizeByType(int type, std::string_view extra, std::int64_t* size) {
  return files_ != nullptr && files_->sumSizeByType(type, extra, size);
}

bool FilesHelper::sumSuccessSize(std::int64_t* size) {
  return files_ != nullptr && files_->sumSuccessSize(size);
}

bool FilesHelper::sumSuccessSizeInCloud(std::int64_t* size) {
  return files_ != nullptr && files_->sumSuccessSizeInCloud(size);
}

bool FilesHelper::sumRestoreSuccessSize(std::int64_t* size) {
  return files_ != nullptr && files_->sumRestoreSuccessSize(size);
}

bool FilesHelper::countFiles(int* count) { return files_ != nullptr && files_->countFiles(count); }

bool FilesHelper::countFilesByState(int state, int* count) {
  // Callers give ZELK_TASK_STATE values while the column has its own numbering, so without the
  // translation the wrong rows would be counted and no error would show.
  return files_ != nullptr && files_->countFilesByStatus(toStoredStatus(state), count);
}

bool FilesHelper::sumSizeByState(int state, std::int64_t* size) {
  return files_ != nullptr && files_->sumSizeByStatus(toStoredStatus(state), size);
}

bool FilesHelper::sumFileSize(std::int64_t* size) {
  return files_ != nullptr && files_->sumFileSize(size);
}

// ---- lists ------------------------------------------------------------------------

bool FilesHelper::getFilesByTNode(std::string_view tNode, FileInfos* files) {
  return appendInfos(files_, files, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listByTNode(tNode, s);
  });
}

bool FilesHelper::getChunksByParentAndNotState(int pid, int state, int count, int startId,
                                               FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listChunksNotInStatus(pid, toStoredStatus(state), count, startId, s);
  });
}

bool FilesHelper::getFilesToRestore(int count, int startId, FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listFilesOfType0(count, startId, s);
  });
}

bool FilesHelper::getFilesToRestoreOfParent(int pid, int count, int startId, FileInfos* out) {
  const bool ok = appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listFilesOfParentType0(pid, count, startId, s);
  });
  // This list logs its failure itself; the caller still gets the plain answer.
  if (!ok) ZELK_LOG_ERROR("[DBERROR] getBakFilesByNeedRestoreAndParent failed!");
  return ok;
}

bool FilesHelper::getFiles(int count, int startId, FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listFiles(count, startId, s);
  });
}

bool FilesHelper::getFilesByState(int state, int count, int startId, FileInfos* out) {
  // The query picks by state, and the sink drops whatever is not a whole file after the limit was
  // applied. If 100 rows are read and 30 of them are chunks, 70 records are appended, so fewer
  // than count does not mean that the end has been reached.
  return appendInfos(files_, out, ZELK_ITEM_TYPE_FILE, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listByStatus(toStoredStatus(state), count, startId, s);
  });
}

bool FilesHelper::getFilesByParentAndState(int pid, int state, int count, int startId,
                                           FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listByStatusAndParent(pid, toStoredStatus(state), count, startId, s);
  });
}

bool FilesHelper::getChunksOfParent(int pid, int count, int startId, FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listChunksOfParent(pid, count, startId, s);
  });
}

bool FilesHelper::getChunksByParentAndState(int pid, int state, int count, int startId,
                                            FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    // The chunk type is handed to the query, unlike in getChunksByParentAndCode, where the sink
    // does the filtering.
    return t.listByTypeStatusParent(pid, toStoredStatus(state), ZELK_ITEM_TYPE_CHUNK, count,
                                    startId, s);
  });
}

bool FilesHelper::getFinishedChunks(int pid, FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listFinishedChunks(pid, s);
  });
}

bool FilesHelper::getSucceededChunks(int pid, FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listSucceededChunks(pid, s);
  });
}

bool FilesHelper::getChunksByParentAndCode(int pid, int code, int count, int startId,
                                           FileInfos* out) {
  // The query is given code and parent but no type; the sink keeps the chunks. As in
  // getFilesByState, a short list is no sign that the rows have run out.
  return appendInfos(files_, out, ZELK_ITEM_TYPE_CHUNK, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listByCodeAndParent(pid, code, count, startId, s);
  });
}

bool FilesHelper::getType3ByState(int state, int count, int startId, FileInfos* out) {
  return appendInfos(files_, out, kAnyType, [&](FilesTable& t, FilesTable::RowSink& s) {
    return t.listType3ByStatus(toStoredStatus(state), count, startId, s);
  });
}

bool FilesHelper::getFilesNeedTrans(int count, int startId, FileInfos* waiting,
                                    FileInfos* current, FileInfos* retry,
                                    std::string_view extra) {
  // All three lists are checked before the first query, so a null one cannot leave the others
  // partly filled.
  if (files_ == nullptr || waiting == nullptr || current == nullptr || retry == nullptr) {
    return false;
  }
  // Each list reads at most `count` whole files: chunk rows never take up
  // the count, so a batch comes back short only when no more files wait.
  FileInfoAppender currentSink(current, kAnyType);
  // The lists are read in the order current, retry, waiting, which is not the parameter order. A
  // failure ends the sequence: lists already read keep their records and later ones are left
  // alone. count limits each list by itself, so a count of 50 can bring back up to 150 files.
  if (!files_->listFilesByStatus(toStoredStatus(ZELK_TASK_STATE_TRANSFERRING), count, startId,
                                 currentSink)) {
    return false;
  }
  FileInfoAppender retrySink(retry, kAnyType);
  const int retryStatus = toStoredStatus(ZELK_TASK_STATE_FAILED);
  // extra narrows the retry list alone; when it is empty, the plain query by status is used, so no
  // empty condition reaches the other one.
  const bool retried =
      extra.empty() ? files_->listFilesByStatus(retryStatus, count, startId, retrySink)
                    : files_->getFilesByStatusWithCode(retryStatus, count, startId, extra,
                                                       retrySink);
  if (!retried) return false;
  FileInfoAppender waitingSink(waiting, kAnyType);
  return files_->listFilesByStatus(toStoredStatus(ZELK_TASK_STATE_WAITING), count, startId,
                                   waitingSink);
}

}  // namespace zelkdb
