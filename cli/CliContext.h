// What every command of the tool shares: starting the library on the
// database folder the user chose, the task uid of a task name, finding a
// task, the names of states and stages, and the text of item error codes.
#ifndef ZELKDB_CLI_CLICONTEXT_H_
#define ZELKDB_CLI_CLICONTEXT_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include <ZELKDB/ZELKDBConsole.h>

namespace zelkdb::cli {

// Exit codes of the tool.
enum ExitCode : int {
  kExitOk = 0,
  kExitError = 1,          // the command could not do its work
  kExitUsage = 2,          // bad arguments (CLI11 reports these)
  kExitItemsFailed = 3,    // the run finished, but some items failed
  kExitCheckFailed = 4,    // a database file or a stored object failed its check
};

// Item error codes the tool writes beside plain errno values.
enum ItemCode : unsigned int {
  kCodeNotRegular = 0x10001,     // a FIFO, socket or device: no content to copy
  kCodeFolderLink = 0x10002,     // a symbolic link to a folder, not followed
  kCodePathTooLong = 0x10003,    // the relative path does not fit the database
  kCodeChecksum = 0x10004,       // bytes differ from their recorded digest or checksum
  kCodeUnsafePath = 0x10005,     // a stored path that would leave the target folder
  kCodeChanged = 0x10006,        // the file kept changing while read: stored as last read
  kCodeBadObject = 0x10007,      // a chunk list that cannot be read as one
  kCodeItemsFailed = 0x10010,    // version code: some items failed
};

// The folder the library keeps its databases in for the --db option: the
// absolute folder with a trailing "/"; with no option, the "db" folder of the
// library's data folder, in the same form (the task files lie inside it).
std::string databaseFolder(const std::string& dbOption);

// What to tell when a write to the databases in dbFolder failed: that the
// folder is full and what to do, when its file system has (nearly) no room
// left; else that the write failed. `then` ends the advice ("run the backup
// again to resume").
std::string databaseFailureText(const std::string& dbFolder, const std::string& then);

// Starts the library on databaseFolder(dbOption).
// On failure writes a message to stderr and returns false.
[[nodiscard]] bool startLibrary(const std::string& dbOption);

// Stable task uid of a task name: the name itself when it is 1 to 64 of
// [A-Za-z0-9._-] and not "." or "..", else "t" + the MD5 hex of the name.
std::string taskUidForName(const std::string& name);

// Finds a task by name (through its uid) or by uid. Fills uid and the task
// record and returns true when the task exists.
[[nodiscard]] bool findTask(const std::string& nameOrUid, std::wstring& uid,
                            _tag_ZELK_TASK_BASE_INFO& info);

// Starts the library on dbOption and finds the task nameOrUid names. When
// either fails, writes a message to stderr and returns false.
[[nodiscard]] bool openTask(const std::string& dbOption, const std::string& nameOrUid,
                            std::wstring& uid, _tag_ZELK_TASK_BASE_INFO& info);

// When the task record says that versions ran but the task database holds
// none (its file was lost, or the library set a damaged one aside): the
// message that says so and how to rebuild it from the store; else empty.
std::string lostTaskDatabaseText(const std::string& dbOption, const std::wstring& uid,
                                 const _tag_ZELK_TASK_BASE_INFO& info);

// Short lower-case name of an item or task state ("done", "failed", ...).
std::string stateName(int state);
// The state of a name as stateName gives it, or of a decimal number; -1 when
// neither.
int parseState(const std::string& text);
// Text of a version stage as stored ("create", "success", ...).
std::string stageName(ZELK_TASKTRANS_STAGE stage);
// Text of an item error code: the system's message for errno values.
std::string itemErrorText(unsigned int code);

// Milliseconds since 1970.
std::int64_t nowMs();

// std::filesystem paths of the tool's UTF-8 path text and back (with "/"
// between components), so that names outside ASCII survive on every system.
std::filesystem::path pathOf(const std::string& utf8);
std::string textOf(const std::filesystem::path& path);

// The absolute, normal form of a path with "/" between components and
// without a trailing "/" (a root keeps its own); symbolic links resolved as
// far as the path exists.
std::string absolutePath(const std::string& path);
// True when path is folder or lies below it (both absolute and normal): by
// their text, or because path or a folder above it is folder itself under
// another name.
bool isInside(const std::string& path, const std::string& folder);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_CLICONTEXT_H_
