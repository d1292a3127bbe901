// A small backup version for the folder, path and report tests: three levels
// of folders, files and a chunk, a name with an apostrophe, and two folders
// of the same name under different parents. Rows are written straight into
// the tables in their stored form (names quote-encoded, statuses stored).
//
//   id  folder (pid)          sNode                    tNode     stored status
//    1  Top (-1)              /src/Top                 t-top     2
//    2  Docs (1)              /src/Top/Docs            t-docs1   2
//    3  Bob's (2)             /src/Top/Docs/Bob's      t-bob     2
//    4  Other (-1)            /src/Other               t-other   2
//    5  Docs (4)              /src/Other/Docs          t-docs2   2
//    6  Drive (0)             /drive                   t-drive   2
//    7  Music (6)             /drive/Music             t-music   2
//
//   id  file (pid, type)      tNode     stored status
//   10  a.txt (3, 0)          f-a       7
//   11  a.txt.1 (10, 2)       c-a1      2   (chunk of a.txt)
//   12  b.txt (5, 0)          f-b       7
//   13  it's.txt (2, 0)       f-its     2
//   14  c.txt (1, 0)          f-c       7
//   15  report.doc (2, 0)     f-rep1    2
//   16  report.doc (5, 0)     f-rep2    2
//   17  song.mp3 (7, 0)       f-song    2
//
// Every folder has sDid 5 (a real source drive). Source nodes are written
// with the system's separator (localPath).
#ifndef ZELKDB_TESTS_SUPPORT_BACKUPTREEFIXTURE_H_
#define ZELKDB_TESTS_SUPPORT_BACKUPTREEFIXTURE_H_

#include <cstdint>
#include <string>

#include "support/LibraryFixture.h"

namespace zelkdb::testing {

// A folder row in its stored form (sName and nodes are encoded on write).
struct FolderSpec {
  int id;
  int pid;
  std::string sName;
  std::string sNode;
  std::string tNode;
  int storedStatus = 2;
  int sDid = 5;
};

// A files-table row in its stored form.
struct FileSpec {
  int id;
  int pid;
  int type;
  std::string sName;
  std::string tNode;
  int storedStatus;
  std::int64_t size = 0;
};

// Rows written through the version's tables of the backup task `uid` (the
// library must be started). True when every row was written.
bool insertFolder(const std::string& uid, int version, const FolderSpec& folder);
bool insertFile(const std::string& uid, int version, const FileSpec& file);
// Writes the tree above into version `version` of `uid`.
bool writeBackupTree(const std::string& uid, int version);

// A started library whose task kTreeUid holds the tree in version kTreeVersion.
class BackupTreeTest : public LibraryTest {
 protected:
  static constexpr const char* kTreeUid = "treeTask";
  static constexpr const wchar_t* kTreeUidW = L"treeTask";
  static constexpr int kTreeVersion = 1;

  void SetUp() override;
  // The task database file of kTreeUid.
  std::string treeDbPath() const { return backupTaskPath(kTreeUid); }
};

}  // namespace zelkdb::testing

#endif  // ZELKDB_TESTS_SUPPORT_BACKUPTREEFIXTURE_H_
