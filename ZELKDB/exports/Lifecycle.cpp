// Lifecycle, integrity check, close and transaction exports.
#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <string>

#include "ZELKDB/ZELKDBConsole.h"
#include "ZELKDB/common/Log.h"
#include "ZELKDB/exports/ExportShape.h"
#include "ZELKDB/platform/Platform.h"
#include "ZELKDB/sqlite/DbConnection.h"

namespace zelkdb::exports {
namespace {

// Plain flag, as the calling pattern allows: two first calls racing both run
// startup, which ends in the same state.
std::atomic<bool> g_started{false};
// Serialises concurrent starts so that folders and logging are set once.
std::mutex g_startMutex;

LogSettings& logSettings() {
  static LogSettings settings;
  return settings;
}

std::string dataFolder() {
  const std::string common = commonAppDataFolder();
  if (common.empty()) return {};
  std::string stowvia = joinPath(common, "Stowvia");
  if (!ensureFolder(stowvia)) return {};
  std::string zelk = joinPath(stowvia, "ZELK");
  if (!ensureFolder(zelk)) return {};
  return zelk;
}

// The "log" folder beside the executable; when that cannot hold the log (a
// user who may not write there), the user's own log folder. Not reported when
// neither can: logging then fails quietly.
std::string logFolder() {
  std::string exe = executablePath();
  std::size_t cut = exe.rfind(kPathSeparator);
  std::string besideExecutable;
  if (cut != std::string::npos) besideExecutable = exe.substr(0, cut) + kPathSeparator + "log";
  return chooseLogFolder(besideExecutable, userLogFolder());
}

// The database folder of the last successful start; an automatic restart
// after stop uses it, so that one process never splits its data over two
// folders. Empty until a start succeeds. Guarded by g_startMutex.
std::string g_lastDatabaseFolder;
// Whether any start was given a folder of its own. Guarded by g_startMutex.
bool g_folderEverNamed = false;

bool startLocked(const char* folder, bool automatic) {
  if (g_started.load()) return true;
  if (sqlite3_threadsafe() == 0) {
    ZELK_LOG_ERROR("[DBERR] SQLite is built without thread safety; refusing to start");
    return false;
  }
  bool relativeFallback = false;
  std::string databaseFolder;
  if (folder != nullptr) {
    databaseFolder = folder;
  } else if (automatic && !g_lastDatabaseFolder.empty()) {
    databaseFolder = g_lastDatabaseFolder;
  } else {
    const std::string data = dataFolder();
    if (!data.empty()) {
      databaseFolder = joinPath(data, "db");
    } else if (g_folderEverNamed && !g_lastDatabaseFolder.empty()) {
      // No data folder can be made: stay with the folder the caller gave
      // before rather than scatter files into the working directory.
      databaseFolder = g_lastDatabaseFolder;
    } else {
      databaseFolder = "db";
      relativeFallback = true;
    }
  }
  // Always this suffix, even behind a folder that ends in a separator.
  std::string syncFolder = databaseFolder + kPathSeparator + "syncTaskDB" + kPathSeparator;
  // A failure here surfaces when SQLite cannot create the file.
  (void)ensureFolder(syncFolder);

  LogSettings& settings = logSettings();
  settings.maxFileSize = 26214400;
  settings.backupCount = 100;
  settings.logFolder = logFolder();
  configureLogging(settings);
  if (relativeFallback) {
    ZELK_LOG_ERROR("[ZELK_DB] no data folder could be made; using the folder \"db\" of the "
                   "working directory");
  }

  QLNDBMgr& mgr = manager();
  mgr.setBackupFolder(databaseFolder);
  mgr.setSyncFolder(syncFolder);
  bool opened = mgr.openMainDatabase();
  if (opened) {
    g_lastDatabaseFolder = databaseFolder;
    if (folder != nullptr) g_folderEverNamed = true;
  }
  g_started.store(opened);
  return opened;
}

}  // namespace

bool ensureStarted() {
  if (g_started.load()) return true;
  std::lock_guard<std::mutex> guard(g_startMutex);
  return startLocked(nullptr, true);
}

ZELKDB* mainDbIfOpen() { return manager().getMainDB() != nullptr ? &mainDbObject() : nullptr; }

bool startLibrary(const char* folder) {
  std::lock_guard<std::mutex> guard(g_startMutex);
  return startLocked(folder, false);
}

void forgetStartFolders() {
  std::lock_guard<std::mutex> guard(g_startMutex);
  g_lastDatabaseFolder.clear();
  g_folderEverNamed = false;
}

bool stopLibrary() {
  std::lock_guard<std::mutex> guard(g_startMutex);
  if (!g_started.load()) return true;
  manager().releaseAll();
  g_started.store(false);
  return true;
}

namespace {

// Commits the batch of a task database. A batch that was begun and then lost
// (its task database was released while it was open) is reported as a
// failure once. The answer must still be true to the batch that this commit
// ends: a caller that asked for a roll-back on failure reads false as
// "nothing of this batch was stored", so the open batch is rolled back; a
// caller that did not ask keeps what the open batch wrote, and false tells it
// that the earlier batch was lost.
bool commitBatch(TaskDbKind kind, const std::string& key, TaskDatabase& db,
                 bool rollbackOnFailure) {
  DbConnection* connection = db.connection();
  const bool lost = manager().takeLostBatch(kind, key);
  // Told once the commit has run: a success at the info level, a failure as
  // an error.
  const char* name =
      kind == TaskDbKind::kBackup ? "commitTaskTransaction" : "commitSyncTaskTransaction";
  if (!lost) {
    const bool committed = connection->commitTransaction(rollbackOnFailure);
    if (committed) {
      ZELK_LOG_INFO("[%s] success!", name);
    } else {
      ZELK_LOG_ERROR("[%s] commit failed%s", name,
                     rollbackOnFailure ? "; the batch was rolled back" : "");
    }
    return committed;
  }
  ZELK_LOG_ERROR("[DBERR] a batch begun on a task database was lost when the database was "
                 "closed before its commit; nothing of it was stored");
  if (rollbackOnFailure) {
    (void)connection->rollbackTransaction();
    ZELK_LOG_ERROR("[%s] the open batch was rolled back after the loss of an earlier one", name);
  } else {
    (void)connection->commitTransaction(false);
    ZELK_LOG_ERROR("[%s] the open batch was kept after the loss of an earlier one", name);
  }
  return false;
}

}  // namespace
}  // namespace zelkdb::exports

using zelkdb::TaskDbKind;
using zelkdb::TaskDatabase;
using namespace zelkdb::exports;

NS_ZELK_DB* NS_ZELK_DB::getInstance() {
  static NS_ZELK_DB instance;
  return &instance;
}

bool NS_ZELK_DB::startup(const char* folder) { return startLibrary(folder); }

bool NS_ZELK_DB::stop() { return stopLibrary(); }

bool NS_ZELK_DB::reset(const char* /*ignored*/) { return true; }

unsigned int NS_ZELK_DB::checkDatabaseIntegrity(const char* path) {
  if (path == nullptr) return SQLITE_MISUSE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path, &db);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return static_cast<unsigned int>(rc);
  }
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return static_cast<unsigned int>(rc);
  }
  unsigned int result = 0xFFFFFFFFu;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == "ok") {
      result = 0;
      break;
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

void NS_ZELK_DB::closeTaskDB2(wchar_t* uid) { (void)manager().closeBackupTaskDb(uidKey(uid)); }

void NS_ZELK_DB::closeSyncTaskDB2(wchar_t* uid) { (void)manager().closeSyncTaskDb(uidKey(uid)); }

bool NS_ZELK_DB::closeTaskDB(const wchar_t* uid) {
  if (!ensureStarted()) return false;
  return manager().closeTaskDbHandle(TaskDbKind::kBackup, uidKey(uid));
}

bool NS_ZELK_DB::closeSyncTaskDB(const wchar_t* uid) {
  if (!ensureStarted()) return false;
  return manager().closeTaskDbHandle(TaskDbKind::kSync, uidKey(uid));
}

bool NS_ZELK_DB::beginTaskTransaction(const wchar_t* uid) {
  return withTaskDb(TaskDbKind::kBackup, uid, false,
                    [](TaskDatabase& db) { return db.connection()->beginTransaction(); });
}

bool NS_ZELK_DB::beginSyncTaskTransaction(const wchar_t* uid) {
  return withTaskDb(TaskDbKind::kSync, uid, false,
                    [](TaskDatabase& db) { return db.connection()->beginTransaction(); });
}

bool NS_ZELK_DB::commitTaskTransaction(const wchar_t* uid, bool rollbackOnFailure) {
  if (!ensureStarted()) return false;
  const std::string key = uidKey(uid);
  TaskDatabase* db = manager().findBackupTaskDb(key);
  if (db == nullptr) {
    ZELK_LOG_ERROR("[commitTaskTransaction] get getTaskDB failed!");
    return false;
  }
  return commitBatch(TaskDbKind::kBackup, key, *db, rollbackOnFailure);
}

bool NS_ZELK_DB::commitSyncTaskTransaction(const wchar_t* uid, bool rollbackOnFailure) {
  return withTaskDb(TaskDbKind::kSync, uid, false, [&](TaskDatabase& db) {
    return commitBatch(TaskDbKind::kSync, uidKey(uid), db, rollbackOnFailure);
  });
}
