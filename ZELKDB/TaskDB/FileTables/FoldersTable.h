// The folders table folder_N of a backup task database: the folders that
// version N walks; the files table refers to them through its pid column.
//
// Names and node identifiers are stored quote-encoded (every "'" as "?"); the
// look-ups by name or node encode their key the same way. Every list is read
// in id order and appended to the caller's vector. Statements come from the
// connection's statement cache; their texts are built once, when the table is
// attached.
#ifndef ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_H_
#define ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZELKDB/sqlite/TableBase.h"

namespace zelkdb {

class StatementView;

// Bytes a text member of a folder row holds at most (cut on a character
// boundary).
inline constexpr std::size_t kFolderTextBytes = 1023;

// Whether a parent id ends a chain of folders: -1 (a top folder) or 0 (a
// folder at the root of its drive). Every walk up the folders stops there,
// without reading a row for it; any other parent id must name a folder.
inline constexpr bool endsFolderChain(int parentId) { return parentId == -1 || parentId == 0; }

// One row of a folders table as stored (status in the stored numbering),
// the same for the backup and the sync folders tables.
// A row that a read fills starts as: id, pid and status -1, the other
// numbers 0, texts empty.
struct FolderRow {
  std::int32_t id = -1;
  std::int32_t pid = -1;
  std::int32_t guid = 0;
  std::int32_t sDid = 0;
  std::int32_t tDid = 0;
  std::int32_t status = -1;
  std::int32_t flag = 0;
  std::int32_t code = 0;
  std::int32_t fileid = 0;
  std::int64_t extraValue64 = 0;  // not stored
  std::string fullPath;           // not stored
  std::string sNode;
  std::string tNode;
  std::string sName;
  std::string tName;
  std::array<std::uint8_t, 48> extraData{};  // not stored
  std::int32_t extraValue32 = 0;             // not stored
  std::string msg;
};

// The column definitions every folders table is created with, backup and
// sync alike, and the columns an older file is brought up to.
inline constexpr const char* kFoldersColumns =
    "id integer not null,"
    "pid integer not null,"
    "guid integer,"
    "code integer,"
    "sDid integer,"
    "tDid integer,"
    "sName varchar(512),"
    "tName varchar(512),"
    "sNode varchar(512),"
    "tNode varchar(512),"
    "flag integer,"
    "status integer,"
    "msg varchar(512),"
    "fileid integer,"
    "PRIMARY KEY(id)";
inline constexpr const char* kFoldersEnsureList =
    "id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,msg,fileid";

// The columns a whole-row folder select names, in the order readFolderRow
// takes them. msg is not among them; a reader that wants it selects it
// after these.
inline constexpr const char* kFolderRowColumns =
    "id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,fileid";
// Fills the stored members of `row` but msg from a select of
// kFolderRowColumns positioned on a row; texts are cut to kFolderTextBytes.
void readFolderRow(const StatementView& stmt, FolderRow* row);

class FoldersTable : public TableBase {
 public:
  // Creates the table with its two indexes (index failures are ignored) and
  // adds columns that older files lack.
  bool createTable() override;

  // Row operations

  // True when a row with `id` exists (false also when the query fails).
  bool folderExists(int id);
  // Inserts the row (msg included). False on a duplicate id.
  [[nodiscard]] bool addFolder(const FolderRow& row);
  // Rewrites every column of the row with row.id; msg becomes empty.
  [[nodiscard]] bool updateFolder(const FolderRow& row);
  // As updateFolder, with msg taken from the row.
  [[nodiscard]] bool updateFolderWithMsg(const FolderRow& row);

  // Reads folder `id`. True when the query ran; for an id without a row the
  // row holds that id and otherwise zeros and empty texts (callers that need
  // to know use findFolderById or folderExists).
  [[nodiscard]] bool getFolderById(int id, FolderRow* row);
  // Reads folder `id`; `found` tells whether it exists (row untouched when it
  // does not). False when the query fails.
  [[nodiscard]] bool findFolderById(int id, FolderRow* row, bool* found);
  // First folder (lowest id) whose tNode / sNode equals the quote-encoded
  // text. True when the query ran; the row keeps its values when nothing
  // matched. `found`, when given, tells whether a row matched.
  [[nodiscard]] bool getFolderByTNode(const std::string& tNode, FolderRow* row,
                                      bool* found = nullptr);
  [[nodiscard]] bool getFolderBySNode(const std::string& sNode, FolderRow* row,
                                      bool* found = nullptr);
  // pid and sName (as stored) of the last folder, in id order, whose tNode
  // equals the quote-encoded text; outputs untouched when none matches.
  [[nodiscard]] bool getParentAndNameByTNode(const std::string& tNode, int* pid,
                                             std::string* name, bool* found);

  // Lists (appended; count -1 means no limit; rows with id >= startId).
  // Folders with that sNode in stored status 2.
  [[nodiscard]] bool listFoldersBySNodeDone(const std::string& sNode,
                                            std::vector<FolderRow>* out);
  // Folders with that name, at most kNamePage of them.
  static constexpr int kNamePage = 100;
  [[nodiscard]] bool listFoldersByName(const std::string& name, int startId,
                                       std::vector<FolderRow>* out);
  [[nodiscard]] bool listFolders(int count, int startId, std::vector<FolderRow>* out);
  [[nodiscard]] bool listFoldersByParent(int pid, int startId, int count,
                                         std::vector<FolderRow>* out);
  [[nodiscard]] bool listAllFoldersOfParent(int pid, std::vector<FolderRow>* out);
  [[nodiscard]] bool listFoldersByTDid(int tDid, int startId, int count,
                                       std::vector<FolderRow>* out);
  [[nodiscard]] bool listFoldersBySNode(const std::string& sNode, int startId, int count,
                                        std::vector<FolderRow>* out);
  [[nodiscard]] bool listFoldersByGuid(int guid, int startId, int count,
                                       std::vector<FolderRow>* out);
  [[nodiscard]] bool countFolders(int* count);

  // Writes the stored status and the code of folder `id` (the code always).
  [[nodiscard]] bool setFolderStatus(int id, int storedStatus, std::uint32_t code);
  [[nodiscard]] bool setFolderFlag(int id, int flag);
  // Every folder in stored status `fromStored` takes `toStored`.
  [[nodiscard]] bool moveFoldersStatus(int fromStored, int toStored);

  // The msg of the row with id kRestoreVersionRowId ("" when there is none).
  static constexpr int kRestoreVersionRowId = -2;
  [[nodiscard]] bool getRestoreVersionText(std::string* text);

  // ---- reports and state corrections (FoldersTable_Reports.cpp) ------------

  // One row of the folder error list, as stored except that tNode and sName
  // are quote-decoded.
  struct ErrorRow {
    std::string tNode;
    std::int32_t id = 0;
    std::uint32_t code = 0;
    std::string msg;
    std::string sName;
  };
  // Every folder whose code is not 0, in id order, appended.
  [[nodiscard]] bool listFolderErrors(std::vector<ErrorRow>* out);
  // msg of the last folder (by id) whose code is `code`; untouched when none.
  // With `skipRestoreVersionRow` (the folders table of version 0) the row
  // kRestoreVersionRowId, which is not a folder, is not looked at.
  [[nodiscard]] bool getMsgByCode(int code, bool skipRestoreVersionRow, std::string* msg);
  // What a path walk needs of one folder: its parent, stored name and source
  // drive id. `found` tells whether the folder exists (link untouched when
  // not). False when the query fails.
  struct FolderLink {
    std::int32_t pid = -1;
    std::string sName;  // as stored (quote-encoded)
    std::int32_t sDid = 0;
  };
  [[nodiscard]] bool getFolderLink(int id, FolderLink* link, bool* found);

 private:
  enum Sql : std::size_t {
    kExists,
    kInsert,
    kUpdate,
    kById,
    kByTNode,
    kBySNode,
    kParentNameByTNode,
    kBySNodeDone,
    kByName,
    kList,
    kByParent,
    kAllOfParent,
    kByTDid,
    kBySNodePaged,
    kByGuid,
    kCount,
    kSetStatus,
    kSetFlag,
    kMoveStatus,
    kRestoreText,
    kSqlCount
  };
  // Steps `stmt` to the end, appending each row.
  static bool appendRows(StatementView& stmt, std::vector<FolderRow>* out);
  bool listWith(Sql which, const SqlValues& binds, std::vector<FolderRow>* out);
  bool firstWith(Sql which, const SqlValues& binds, FolderRow* row, bool* found);
  bool writeRow(const FolderRow& row, const std::string& msg);

  std::array<std::string, kSqlCount> sql_;  // built by createTable()
};

}  // namespace zelkdb

#endif  // ZELKDB_TASKDB_FILETABLES_FOLDERSTABLE_H_
