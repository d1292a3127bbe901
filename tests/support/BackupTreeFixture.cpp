/*
 * Writes a fixed tree of folders and files straight into a backup version's tables, so that tests
 * begin from known ids, parents and statuses. The constant specs go row by row to insertFolder and
 * insertFile, which reach the version's table through a files helper and bind the values to a
 * single insert. A false from either ends the writing and comes back through writeBackupTree to
 * fail SetUp.
 */
#include "support/BackupTreeFixture.h"

#include "ZELKDB/TaskDB/FileTables/FilesTable.h"
#include "ZELKDB/TaskDB/FileTables/FoldersTable.h"
#include "ZELKDB/TaskDB/QLNDBMgr.h"
#include "ZELKDB/common/TextUtils.h"
#include "ZELKDB/helpers/FilesHelper.h"
#include "support/LocalPath.h"

namespace zelkdb::testing {

namespace {

// The values are bound, so this is not SQL escaping: it gives the stored form of a name, where
// "Bob's" becomes "Bob?s".
std::string encoded(const std::string& text) { return replaceAll(text, "'", "?"); }

}  // namespace

bool insertFolder(const std::string& uid, int version, const FolderSpec& folder) {
  auto helper = taskDbManager().makeFilesHelper(uid, version);
  if (helper == nullptr || helper->foldersTable() == nullptr) return false;
  TableHandle* handle = helper->foldersTable()->handle();
  const std::string name = encoded(folder.sName);
  const std::string sNode = encoded(folder.sNode);
  const std::string tNode = encoded(folder.tNode);
  // The one name is bound twice, for sName and tName, so the eight placeholders must keep the
  // order of the value list.
  return handle->execute("insert into " + handle->sqlName() +
                             "(id,pid,guid,code,sDid,tDid,sName,tName,sNode,tNode,flag,status,"
                             "msg,fileid) values(?,?,0,0,?,0,?,?,?,?,0,?,'',0)",
                         {sqlInt(folder.id), sqlInt(folder.pid), sqlInt(folder.sDid),
                          sqlText(name), sqlText(name), sqlText(sNode), sqlText(tNode),
                          sqlInt(folder.storedStatus)});
}

bool insertFile(const std::string& uid, int version, const FileSpec& file) {
  auto helper = taskDbManager().makeFilesHelper(uid, version);
  if (helper == nullptr || helper->filesTable() == nullptr) return false;
  TableHandle* handle = helper->filesTable()->handle();
  const std::string name = encoded(file.sName);
  const std::string tNode = encoded(file.tNode);
  // sDid is fixed at 5, matching the default in FolderSpec, and sNode stays empty.
  return handle->execute("insert into " + handle->sqlName() +
                             "(id,pid,type,code,sDid,tDid,status,time,size,sNode,tNode,sName,"
                             "tName,md5,msg,bfid,uploadSize) "
                             "values(?,?,?,0,5,0,?,0,?,'',?,?,?,'','',0,'')",
                         {sqlInt(file.id), sqlInt(file.pid), sqlInt(file.type),
                          sqlInt(file.storedStatus), sqlInt(file.size), sqlText(tNode),
                          sqlText(name), sqlText(name)});
}

bool writeBackupTree(const std::string& uid, int version) {
  static const FolderSpec kFolders[] = {
      {1, -1, "Top", "/src/Top", "t-top"},
      {2, 1, "Docs", "/src/Top/Docs", "t-docs1"},
      {3, 2, "Bob's", "/src/Top/Docs/Bob's", "t-bob"},
      {4, -1, "Other", "/src/Other", "t-other"},
      {5, 4, "Docs", "/src/Other/Docs", "t-docs2"},
      {6, 0, "Drive", "/drive", "t-drive"},
      {7, 6, "Music", "/drive/Music", "t-music"},
  };
  // Row 11 has a file as its parent: pid 10 is a.txt, so its folder is reached in two steps, from
  // 11 to 10 to folder 3.
  static const FileSpec kFiles[] = {
      {10, 3, 0, "a.txt", "f-a", 7, 100},        {11, 10, 2, "a.txt.1", "c-a1", 2, 50},
      {12, 5, 0, "b.txt", "f-b", 7, 200},        {13, 2, 0, "it's.txt", "f-its", 2, 300},
      {14, 1, 0, "c.txt", "f-c", 7, 400},        {15, 2, 0, "report.doc", "f-rep1", 2, 500},
      {16, 5, 0, "report.doc", "f-rep2", 2, 600}, {17, 7, 0, "song.mp3", "f-song", 2, 700},
  };
  // Source nodes are local paths: the system's separator.
  for (FolderSpec folder : kFolders) {
    // The loop copies each spec because the array is const and sNode changes, on Windows from
    // "/src/Top" to "\src\Top".
    folder.sNode = localPath(folder.sNode);
    if (!insertFolder(uid, version, folder)) return false;
  }
  for (const FileSpec& file : kFiles) {
    if (!insertFile(uid, version, file)) return false;
  }
  return true;
}

void BackupTreeTest::SetUp() {
  // The base starts the library first, as the inserts need its task manager.
  LibraryTest::SetUp();
  ASSERT_TRUE(writeBackupTree(kTreeUid, kTreeVersion));
}

}  // namespace zelkdb::testing
