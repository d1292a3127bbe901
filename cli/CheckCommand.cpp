// zelkdb check: the integrity check of every database file of the folder:
// the main database, the backup task databases and the sync task databases.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "LibraryCodes.h"
#include "Output.h"
#include "SystemCalls.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

bool isRegularFile(const std::string& path) {
  sys::FileStatus status;
  return sys::statusOf(path, true, status) == 0 && status.kind == sys::Kind::kRegular;
}

// Files in folder whose name starts with prefix and ends in ".db".
void collect(const std::string& folder, const std::string& prefix, std::set<std::string>& out) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(pathOf(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = textOf(it->path().filename());
    if (name.size() > prefix.size() + 3 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 3, 3, ".db") == 0 && isRegularFile(textOf(it->path()))) {
      out.insert(textOf(it->path().lexically_normal()));
    }
  }
}

std::string codeText(unsigned int code) {
  if (code == kLibraryOk) return "ok";
  if (code == kQuickCheckFailed) return "damaged (quick_check failed)";
  if (code == kSqliteNotADatabase) return "not a database";
  if (code == kSqliteCorrupt) return "malformed";
  return "SQLite error " + std::to_string(code);
}

}  // namespace

int runCheck(const CheckOptions& options) {
  // Task files lie beside the main database under the name folder + uid +
  // ".db": with --db that is DIR/uid.db, with the default folder "…/db"
  // it is "…/db" + uid + ".db" in the data folder.
  const std::string folder = databaseFolder(options.db);
  std::set<std::string> files;
  const bool slash = !folder.empty() && folder.back() == '/';
  const std::filesystem::path base = pathOf(slash ? folder.substr(0, folder.size() - 1) : folder);
  if (slash) {
    collect(textOf(base), "", files);
  } else {
    collect(textOf(base.parent_path()), textOf(base.filename()), files);
    collect(textOf(base), "", files);
  }
  collect(folder + "/syncTaskDB", "", files);

  const std::string mainDb = textOf((base / "ZELKDB.db").lexically_normal());
  // The task list adds task files with names the patterns above miss; the
  // library is only started on an existing main database, so that a check
  // never creates one.
  if (isRegularFile(mainDb) && startLibrary(options.db)) {
    std::vector<_tag_ZELK_TASK_BASE_INFO> tasks;
    if (NS_ZELK_DB::getTasks(tasks)) {
      for (const auto& task : tasks) {
        const std::string uid = toUtf8(task.uid);
        for (const std::string& path : {folder + uid + ".db", folder + "/syncTaskDB/" + uid + ".db"}) {
          if (isRegularFile(path)) files.insert(textOf(pathOf(path).lexically_normal()));
        }
      }
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "zelkdb: no database files in %s\n", folder.c_str());
    return kExitError;
  }

  NS_ZELK_DB* db = NS_ZELK_DB::getInstance();
  Json::Value list(Json::arrayValue);
  Table table({"RESULT", "CODE", "FILE"}, {false, true, false});
  int failed = 0;
  for (const std::string& path : files) {
    const unsigned int code = db->checkDatabaseIntegrity(path.c_str());
    if (code != 0) ++failed;
    Json::Value j(Json::objectValue);
    j["file"] = path;
    j["code"] = code;
    j["ok"] = code == 0;
    j["result"] = codeText(code);
    list.append(j);
    table.addRow({codeText(code), std::to_string(code), path});
  }
  if (options.json) {
    Json::Value root(Json::objectValue);
    root["database"] = folder;
    root["files"] = list;
    root["failed"] = failed;
    printJson(std::cout, root);
  } else {
    table.print(std::cout);
    std::cout << files.size() - static_cast<std::size_t>(failed) << " of " << files.size()
              << " database files passed\n";
  }
  return failed == 0 ? kExitOk : kExitCheckFailed;
}

}  // namespace zelkdb::cli
