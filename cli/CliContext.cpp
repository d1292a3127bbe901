#include "CliContext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <memory>
#include <string_view>
#include <vector>

#include "Md5.h"
#include "SystemCalls.h"
#include "TextConv.h"

namespace zelkdb::cli {
namespace {

// The library's data folder as it computes it when started with no folder.
std::string defaultDataFolder() {
  const std::string common = sys::commonDataFolder();
  return common.empty() ? std::string() : common + "/Stowvia/ZELK";
}

// Earlier runs without --db let the library lay out its default folder,
// where task files lie beside the "db" folder as "db<uid>.db". They move into
// the folder, as "<uid>.db", where a run with --db finds them too. A file
// whose new name is taken stays where it is.
void moveOldDefaultTaskFiles(const std::string& folder) {
  const std::filesystem::path inside = pathOf(folder);
  const std::filesystem::path data = inside.parent_path().parent_path();
  std::vector<sys::FolderEntry> entries;
  if (sys::listFolder(textOf(data), entries) != 0) return;
  static const char* const kSuffixes[] = {".db", ".db-wal", ".db-shm", ".db-journal", ".lock"};
  for (const auto& entry : entries) {
    const std::string& name = entry.name;
    if (entry.status.kind != sys::Kind::kRegular || name.size() <= 2 ||
        name.compare(0, 2, "db") != 0) {
      continue;
    }
    bool taskFile = false;
    for (const char* suffix : kSuffixes) {
      const std::string_view s(suffix);
      if (name.size() > 2 + s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
        taskFile = true;
      }
    }
    if (!taskFile) continue;
    const std::string to = folder + name.substr(2);
    if (sys::FileStatus status; sys::statusOf(to, false, status) == 0) continue;
    (void)sys::renameReplace(textOf(data / pathOf(name)), to);
  }
}

}  // namespace

std::string databaseFolder(const std::string& dbOption) {
  std::string given = dbOption;
  if (given.empty()) {
    const std::string data = defaultDataFolder();
    given = data.empty() ? std::string("db") : data + "/db";
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(pathOf(given), ec);
  std::string folder = ec ? given : textOf(absolute.lexically_normal());
  // Task files are named folder + uid + ".db": the slash keeps them inside.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string databaseFailureText(const std::string& dbFolder, const std::string& then) {
  // SQLite needs a few pages for its journal and the rows of a group; below
  // this much room a failed write is taken for a full folder.
  constexpr std::uintmax_t kNearlyFull = 4 * 1024 * 1024;
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(pathOf(dbFolder), ec);
  if (!ec && space.available < kNearlyFull) {
    return "the database folder " + dbFolder + " is full (" +
           humanSize(static_cast<std::int64_t>(space.available)) +
           " free); free some space there (or give --db another folder for new tasks), then " +
           then;
  }
  return "writing to the databases in " + dbFolder + " failed (the library's log tells more); " +
         then;
}

bool startLibrary(const std::string& dbOption) {
  // The default folder is passed as a folder of its own too, so that the
  // folder status prints, given to --db, names the same databases.
  const std::string folder = databaseFolder(dbOption);
  std::error_code ec;
  std::filesystem::create_directories(pathOf(folder), ec);
  if (dbOption.empty()) moveOldDefaultTaskFiles(folder);
  const bool started = NS_ZELK_DB::startup(folder.c_str());
  if (!started) {
    std::fprintf(stderr, "zelkdb: cannot open the databases in %s\n",
                 databaseFolder(dbOption).c_str());
  }
  return started;
}

// The uid becomes part of file names, so only short names of plain ASCII characters are kept; "my
// docs" has a space and becomes "t" plus its MD5 in hex. Changing this rule would leave existing
// tasks unreachable by name.
std::string taskUidForName(const std::string& name) {
  bool safe = !name.empty() && name.size() <= 64 && name != "." && name != "..";
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) safe = false;
  }
  return safe ? name : "t" + md5Hex(name);
}

bool findTask(const std::string& nameOrUid, std::wstring& uid, _tag_ZELK_TASK_BASE_INFO& info) {
  // The mapped name is tried first. The raw text matters for a stored uid with characters outside
  // the plain set, which the mapping would hash.
  const std::string candidates[] = {taskUidForName(nameOrUid), nameOrUid};
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || candidate.size() > 64) continue;
    std::wstring wide = toWide(candidate);
    info = {};
    if (NS_ZELK_DB::getTask(wide.c_str(), info)) {
      uid = wide;
      return true;
    }
  }
  return false;
}

bool openTask(const std::string& dbOption, const std::string& nameOrUid, std::wstring& uid,
              _tag_ZELK_TASK_BASE_INFO& info) {
  if (!startLibrary(dbOption)) return false;
  if (!findTask(nameOrUid, uid, info)) {
    std::fprintf(stderr, "zelkdb: no task %s\n", nameOrUid.c_str());
    return false;
  }
  const std::string lost = lostTaskDatabaseText(dbOption, uid, info);
  if (!lost.empty()) {
    std::fprintf(stderr, "zelkdb: %s\n", lost.c_str());
    return false;
  }
  return true;
}

std::string lostTaskDatabaseText(const std::string& dbOption, const std::wstring& uid,
                                 const _tag_ZELK_TASK_BASE_INFO& info) {
  std::set<int> versions;
  if (info.type != ZELK_TASK_TYPE_BACKUP || info.curversion <= 0 ||
      (NS_ZELK_DB::getBakVersions(uid.c_str(), versions) && !versions.empty())) {
    return std::string();
  }
  return "the task database of " + toUtf8(info.name) +
         " holds none of its versions (it is missing or was damaged); rebuild it from the "
         "store with: zelkdb rebuild \"" + toUtf8(info.taskPathFromCloud) + "\" --task \"" +
         toUtf8(info.name) + "\"" + (dbOption.empty() ? "" : " --db \"" + dbOption + "\"");
}

std::string stateName(int state) {
  switch (state) {
    case ZELK_TASK_STATE_NONE: return "none";
    case ZELK_TASK_STATE_WAITING: return "waiting";
    case ZELK_TASK_STATE_PREPARED: return "prepared";
    case ZELK_TASK_STATE_TRANSFERRING: return "running";
    case ZELK_TASK_STATE_SOURCE_ITEM: return "scanned";
    case ZELK_TASK_STATE_SUSPENDED: return "suspended";
    case ZELK_TASK_STATE_FINISHED: return "finished";
    case ZELK_TASK_STATE_SUCCESS: return "done";
    case ZELK_TASK_STATE_FAILED: return "failed";
    case ZELK_TASK_STATE_FINAL: return "final";
    default: return std::to_string(state);
  }
}

int parseState(const std::string& text) {
  for (int s = 0; s <= 9; ++s) {
    if (stateName(s) == text) return s;
  }
  // At most three digits reach atoi, so it cannot overflow: "12" gives 12, while "1000" and
  // unknown words give -1.
  if (!text.empty() && text.size() < 4 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    return std::atoi(text.c_str());
  }
  return -1;
}

std::string stageName(ZELK_TASKTRANS_STAGE stage) {
  switch (stage) {
    case ZELK_TASKTRANS_STAGE_CREATE: return "create";
    case ZELK_TASKTRANS_STAGE_PARSE: return "parse";
    case ZELK_TASKTRANS_STAGE_INIT: return "init";
    case ZELK_TASKTRANS_STAGE_SUCCESS: return "success";
    case ZELK_TASKTRANS_STAGE_FAIL: return "fail";
    default: return "";
  }
}

std::string itemErrorText(unsigned int code) {
  switch (code) {
    case 0: return "";
    case kCodeNotRegular: return "not a regular file";
    case kCodeFolderLink: return "symbolic link to a folder, not followed";
    case kCodePathTooLong: return "path too long for the database";
    case kCodeChecksum: return "checksum mismatch";
    case kCodeUnsafePath: return "unsafe stored path";
    case kCodeChanged: return "changed while read";
    case kCodeBadObject: return "damaged chunk list";
    case kCodeItemsFailed: return "some items failed";
    default: break;
  }
  if (code < 4096) return sys::errorText(code);
  return "error " + std::to_string(code);
}

std::filesystem::path pathOf(const std::string& utf8) {
  // The char8_t string makes the path constructor read the bytes as UTF-8 instead of the system's
  // narrow encoding.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string textOf(const std::filesystem::path& path) {
  // "/" between components on every system (Windows takes it as well as "\").
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(pathOf(path), ec);
  if (ec) return path;
  // Resolves links in the part that exists and keeps the rest, so a destination not yet created
  // works too.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
  std::filesystem::path normal = (ec ? absolute : canonical).lexically_normal();
  // A trailing separator goes, but a root ("/", "C:/") keeps its own.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return textOf(normal);
}

// Expects absolutePath results and a folder that is not empty. The separator test keeps "/data2"
// from counting as inside "/data".
bool isInside(const std::string& path, const std::string& folder) {
  if (path == folder ||
      (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
       (folder.back() == '/' || path[folder.size()] == '/'))) {
    return true;
  }
  // The same folder under another spelling: a name in other letter case
  // (Windows), a short name, a mount of the folder elsewhere.
  const std::string identity = sys::folderIdentity(folder);
  // Without this exit, an ancestor that also has no identity would compare equal.
  if (identity.empty()) return false;
  for (std::filesystem::path p = pathOf(path); p.has_relative_path(); p = p.parent_path()) {
    if (sys::folderIdentity(textOf(p)) == identity) return true;
  }
  return false;
}

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace zelkdb::cli
