// zelkdb: a local backup client of libzelkdb and the inspector of its
// databases. Parses the command line and runs one command.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "Output.h"
#include "ObjectStore.h"
#include "Passphrase.h"
#include "StoreCommands.h"
#include "SystemCalls.h"

using namespace zelkdb::cli;

namespace {

void addDbOption(CLI::App* cmd, std::string& db) {
  cmd->add_option("--db", db,
                  "Folder of the databases (default: the library's data folder: under "
                  "$XDG_DATA_HOME when it is set on Linux, the common application-data "
                  "folder on Windows)");
}

// The passphrase of an encrypted store: --password-file, else
// $ZELKDB_PASSWORD, else a prompt on the terminal.
void addPasswordOption(CLI::App* cmd) {
  cmd->add_option("--password-file", storeAccess().passwordFile,
                  "File whose first line is the store's passphrase (default: $ZELKDB_PASSWORD, "
                  "else a prompt on the terminal)");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zelkdb - back up folders into a local store of objects addressed by their "
               "content, keep every version restorable, and inspect the databases that record "
               "the runs"};
  app.require_subcommand(1);
  // Paths such as /data are arguments on every system, never "/option"s.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("zelkdb ") + ZELKDB_TOOL_VERSION,
                       "The tool's version");
  app.set_help_all_flag("--help-all", "Help of every command");

  BackupOptions backup;
  CLI::App* backupCmd = app.add_subcommand(
      "backup",
      "Back up SOURCE into the store DEST as a new version of the task. Files unchanged since "
      "the last successful version (size, modification time, change time, file id) are not "
      "read; content the store holds already is not written again. An interrupted run of the "
      "same task is resumed. DEST and the database folder may lie inside SOURCE: they are "
      "left out. Exit code 3: some items failed.");
  backupCmd->add_option("SOURCE", backup.source, "Folder to back up")->required();
  backupCmd->add_option("DEST", backup.destination,
                        "Store folder (created when missing or empty)")
      ->required();
  backupCmd->add_option("--task", backup.task, "Task name (default: the name of SOURCE)");
  backupCmd->add_option("--max-rate", backup.maxRate, "Limit in bytes per second (0: none)")
      ->check(CLI::NonNegativeNumber);
  backupCmd->add_option("--jobs", backup.jobs, "Worker threads (default: cores, at most 8)")
      ->check(CLI::NonNegativeNumber);
  backupCmd->add_flag("--rehash", backup.rehash, "Read every file, changed or not");
  backupCmd->add_option("--exclude", backup.excludes,
                        "Leave out what PATTERN matches (glob: * ? [...] and ** for any "
                        "number of folders; with a / inside it is anchored at SOURCE, "
                        "without it matches the name at any depth; a trailing / matches "
                        "folders only). May be given more than once")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  backupCmd->add_option("--exclude-file", backup.excludeFiles,
                        "Read --exclude patterns from FILE, one a line (# starts a comment)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  backupCmd->add_option("--exclude-if-present", backup.excludeIfPresent,
                        "Leave out a folder that holds an entry named NAME (a CACHEDIR.TAG "
                        "only when it starts with the cache tag's signature)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  backupCmd->add_flag("--one-file-system", backup.oneFileSystem,
                      "Leave out folders on other file systems than SOURCE's");
  backupCmd->add_flag("-q,--quiet", backup.quiet, "No progress display");
  backupCmd->add_flag("--json", backup.json, "The summary as JSON");
  addDbOption(backupCmd, backup.db);
  // What a new store gets (an existing store keeps its own).
  addPasswordOption(backupCmd);
  backupCmd->add_option("--encryption", storeAccess().encryption,
                        "A new store: repokey (default: a random key wrapped by the passphrase) "
                        "or none")
      ->check(CLI::IsMember({"repokey", "none"}));
  backupCmd->add_option("--compression", storeAccess().compression,
                        "A new store: auto (default), none, zstd or zstd:LEVEL (1 to 19)");

  RestoreOptions restore;
  CLI::App* restoreCmd = app.add_subcommand(
      "restore",
      "Restore a version of TASK into TARGET, checking every object's digest and every file's "
      "checksum, with permission bits and modification times. A restore that was cut short "
      "resumes when run again with the same version and TARGET. Exit code 3: some items "
      "failed.");
  restoreCmd->add_option("TASK", restore.task, "Task name or uid")->required();
  restoreCmd->add_option("TARGET", restore.target, "Folder that receives the files")->required();
  restoreCmd->add_option("PATH", restore.paths,
                         "Files or folders of the version to restore (with what is below "
                         "them), at their paths inside TARGET (default: everything)");
  restoreCmd->add_option("--version", restore.version,
                         "Version to restore (default: the last successful one)");
  restoreCmd->add_option("--from", restore.from,
                         "Read the objects from this store instead of the recorded destination");
  restoreCmd->add_option("--max-rate", restore.maxRate, "Limit in bytes per second (0: none)")
      ->check(CLI::NonNegativeNumber);
  restoreCmd->add_option("--jobs", restore.jobs, "Worker threads (default: cores, at most 8)")
      ->check(CLI::NonNegativeNumber);
  restoreCmd->add_flag("-q,--quiet", restore.quiet, "No progress display");
  restoreCmd->add_flag("--json", restore.json, "The summary as JSON");
  addPasswordOption(restoreCmd);
  addDbOption(restoreCmd, restore.db);

  VerifyOptions verify;
  CLI::App* verifyCmd = app.add_subcommand(
      "verify",
      "Read every object a version of TASK names and check its digest; missing and damaged "
      "objects are listed with their files. Exit code 4: some object failed.");
  verifyCmd->add_option("TASK", verify.task, "Task name or uid")->required();
  verifyCmd->add_option("--version", verify.version,
                        "Version (default: the last successful one)");
  verifyCmd->add_option("--from", verify.from, "Store to read instead of the recorded one");
  verifyCmd->add_option("--jobs", verify.jobs, "Worker threads (default: cores, at most 8)")
      ->check(CLI::NonNegativeNumber);
  verifyCmd->add_flag("-q,--quiet", verify.quiet, "No progress display");
  verifyCmd->add_flag("--json", verify.json, "JSON instead of a table");
  addPasswordOption(verifyCmd);
  addDbOption(verifyCmd, verify.db);

  RepairOptions repair;
  CLI::App* repairCmd = app.add_subcommand(
      "repair",
      "Write again every missing or damaged object of the versions of TASK (or of every task "
      "DEST holds) whose content the source still has: a file is read again and each chunk "
      "checked against its name. Exit code 3: some items cannot be repaired; they are listed "
      "by version and path.");
  repairCmd->add_option("TARGET", repair.target, "Task name or uid, or DEST")->required();
  repairCmd->add_flag("--json", repair.json, "JSON instead of a table");
  addPasswordOption(repairCmd);
  addDbOption(repairCmd, repair.db);

  ForgetOptions forget;
  CLI::App* forgetCmd = app.add_subcommand(
      "forget",
      "Delete versions of TASK: those no --keep rule keeps (a version stays when any rule "
      "keeps it; a newer unfinished run always stays), or one version. Their objects stay "
      "in the store until prune.");
  forgetCmd->add_option("TASK", forget.task, "Task name or uid")->required();
  std::vector<CLI::Option*> keepOptions;
  const struct {
    const char* flag;
    int* value;
    const char* help;
  } kKeepCounts[] = {
      {"--keep-last", &forget.keepLast, "Keep the newest N finished versions"},
      {"--keep-hourly", &forget.keepHourly,
       "Keep the newest version of each of the newest N hours that have versions"},
      {"--keep-daily", &forget.keepDaily, "The same for days (local time)"},
      {"--keep-weekly", &forget.keepWeekly, "The same for ISO weeks (Monday to Sunday)"},
      {"--keep-monthly", &forget.keepMonthly, "The same for months"},
      {"--keep-yearly", &forget.keepYearly, "The same for years"},
  };
  for (const auto& keep : kKeepCounts) {
    keepOptions.push_back(
        forgetCmd->add_option(keep.flag, *keep.value, keep.help)->check(CLI::NonNegativeNumber));
  }
  keepOptions.push_back(forgetCmd->add_option(
      "--keep-within", forget.keepWithin,
      "Keep every version newer than the newest one less DURATION: years, months, days and "
      "hours, e.g. 1y2m3d4h, 30d, 12h"));
  auto* versionOption =
      forgetCmd->add_option("--version", forget.version, "Delete this version")
          ->check(CLI::PositiveNumber);
  for (CLI::Option* keep : keepOptions) versionOption->excludes(keep);
  forgetCmd->add_flag("--dry-run", forget.dryRun,
                      "List what would go and, for each kept version, the rules that keep it; "
                      "delete nothing");
  forgetCmd->add_flag("--json", forget.json, "JSON instead of text");
  addPasswordOption(forgetCmd);  // its records in DEST go too
  addDbOption(forgetCmd, forget.db);

  PruneOptions prune;
  CLI::App* pruneCmd = app.add_subcommand(
      "prune",
      "Remove the objects of the store DEST that no version record in DEST names (a store of "
      "format 1: no remaining version of the database folder). Safe to stop at any point.");
  pruneCmd->add_option("DEST", prune.destination, "Store folder")->required();
  pruneCmd->add_flag("--json", prune.json, "JSON instead of text");
  pruneCmd->add_flag("--dry-run", prune.dryRun,
                     "Tell what would be removed and rewritten; change nothing");
  addPasswordOption(pruneCmd);
  addDbOption(pruneCmd, prune.db);

  RebuildOptions rebuild;
  CLI::App* rebuildCmd = app.add_subcommand(
      "rebuild",
      "Make the task databases again from the version records and catalogs of the store DEST "
      "(after the database folder was lost, or a task database was damaged): every finished "
      "version with its folders, files, counts and state, so that status, files, errors, ls, "
      "diff, find, restore and the next incremental backup work again. The content is read "
      "back to give each file its checksum. A task whose database holds every version whole "
      "is left as it is.");
  rebuildCmd->add_option("DEST", rebuild.destination, "Store folder")->required();
  rebuildCmd->add_option("--task", rebuild.task, "Only this task (name or id in the store)");
  rebuildCmd->add_flag("--force", rebuild.force,
                       "Rebuild a task whose database is whole too (what it holds that the "
                       "store does not, such as failed runs, goes)");
  rebuildCmd->add_flag("--json", rebuild.json, "JSON instead of text");
  addPasswordOption(rebuildCmd);
  addDbOption(rebuildCmd, rebuild.db);

  StatusOptions status;
  CLI::App* statusCmd = app.add_subcommand(
      "status", "Tasks with their state and versions: stage, file counts, sizes");
  statusCmd->add_flag("--json", status.json, "JSON instead of a table");
  addDbOption(statusCmd, status.db);

  ErrorsOptions errors;
  CLI::App* errorsCmd =
      app.add_subcommand("errors", "Failed files and folders of a version, with their paths");
  errorsCmd->add_option("TASK", errors.task, "Task name or uid")->required();
  errorsCmd->add_option("--version", errors.version, "Version (default: the newest)");
  errorsCmd->add_flag("--json", errors.json, "JSON instead of a table");
  addDbOption(errorsCmd, errors.db);

  FilesOptions files;
  CLI::App* filesCmd = app.add_subcommand("files", "The items of a version, one page at a time");
  filesCmd->add_option("TASK", files.task, "Task name or uid")->required();
  filesCmd->add_option("--version", files.version, "Version")->required();
  filesCmd->add_option("--state", files.state,
                       "Only items in this state: waiting, running, done, failed, final, or a "
                       "state number");
  filesCmd->add_option("--limit", files.limit, "Items per page (default 100)")
      ->check(CLI::PositiveNumber);
  filesCmd->add_option("--start", files.start, "First item id of the page (default 0)")
      ->check(CLI::NonNegativeNumber);
  filesCmd->add_flag("--json", files.json, "JSON instead of a table");
  addDbOption(filesCmd, files.db);

  LsOptions ls;
  CLI::App* lsCmd = app.add_subcommand(
      "ls",
      "The folders and files of a version directly under PATH (every level below it with "
      "--recursive), sorted by path, with type, permission bits, size and modification time");
  lsCmd->add_option("TASK", ls.task, "Task name or uid")->required();
  lsCmd->add_option("PATH", ls.path, "Folder (or file) of the version (default: the root)");
  lsCmd->add_option("--version", ls.version, "Version (default: the last successful one)")
      ->check(CLI::PositiveNumber);
  lsCmd->add_flag("-R,--recursive", ls.recursive, "Every folder and file below PATH");
  lsCmd->add_flag("--json", ls.json, "A JSON array instead of a table");
  addDbOption(lsCmd, ls.db);
  addPasswordOption(lsCmd);  // the catalogs in DEST are read

  DiffOptions diff;
  CLI::App* diffCmd = app.add_subcommand(
      "diff",
      "Folders and files added, removed and changed (size, content, permission bits, "
      "modification time) from version V1 to version V2 of TASK, with sizes and a summary");
  diffCmd->add_option("TASK", diff.task, "Task name or uid")->required();
  diffCmd->add_option("V1", diff.from, "The earlier version")
      ->required()
      ->check(CLI::PositiveNumber);
  diffCmd->add_option("V2", diff.to, "The later version")->required()->check(CLI::PositiveNumber);
  diffCmd->add_flag("--json", diff.json, "JSON instead of a table");
  addDbOption(diffCmd, diff.db);
  addPasswordOption(diffCmd);  // the catalogs in DEST are read

  FindOptions find;
  CLI::App* findCmd = app.add_subcommand(
      "find",
      "The versions of TASK that hold a path matching PATTERN, with its size and time in each. "
      "PATTERN is a glob (*, **, ?, [a-z]); without \"/\" it matches names, with \"/\" whole "
      "paths below the source folder");
  findCmd->add_option("TASK", find.task, "Task name or uid")->required();
  findCmd->add_option("PATTERN", find.pattern, "Glob of a name or relative path")->required();
  findCmd->add_flag("--json", find.json, "A JSON array instead of a table");
  addDbOption(findCmd, find.db);
  addPasswordOption(findCmd);  // the catalogs in DEST are read

  CheckOptions check;
  CLI::App* checkCmd = app.add_subcommand(
      "check", "Integrity check of every database file; exit code 4 when one fails");
  checkCmd->add_flag("--json", check.json, "JSON instead of a table");
  addDbOption(checkCmd, check.db);

  // The store itself: what it is, and a new passphrase.
  StoreInfoOptions info;
  CLI::App* infoCmd =
      app.add_subcommand("info", "The store DEST: its format, encryption and compression");
  infoCmd->add_option("DEST", info.destination, "Store folder")->required();
  infoCmd->add_flag("--json", info.json, "JSON instead of text");
  addPasswordOption(infoCmd);
  std::string keyDestination;
  CLI::App* keyCmd = app.add_subcommand("key", "The key of an encrypted store");
  keyCmd->require_subcommand(1);
  CLI::App* passwdCmd = keyCmd->add_subcommand(
      "passwd", "Change the passphrase of the store DEST (no object is rewritten); the new one "
                "from --new-password-file, $ZELKDB_NEW_PASSWORD or the terminal");
  passwdCmd->add_option("DEST", keyDestination, "Store folder")->required();
  addPasswordOption(passwdCmd);
  passwdCmd->add_option("--new-password-file", newPasswordFile(),
                        "File whose first line is the new passphrase");

  // Paths and names as UTF-8 on every system.
  const std::vector<std::string> arguments = sys::commandLineArguments(argc, argv);
  std::vector<const char*> argumentText;
  for (const auto& argument : arguments) argumentText.push_back(argument.c_str());
  sys::setUpConsole();
  // A first word that names no command is told with the nearest command's
  // name rather than as a missing command.
  if (argumentText.size() > 1 && argumentText[1][0] != '-') {
    std::vector<std::string> names;
    for (const CLI::App* cmd : app.get_subcommands({})) names.push_back(cmd->get_name());
    const std::string word = argumentText[1];
    if (std::find(names.begin(), names.end(), word) == names.end()) {
      const std::string nearest = nearestName(word, names);
      std::fprintf(stderr, "zelkdb: unknown command '%s'", escapeControls(word).c_str());
      if (!nearest.empty()) std::fprintf(stderr, "; did you mean '%s'?", nearest.c_str());
      std::fprintf(stderr, "\nRun with --help for the list of commands.\n");
      return kExitUsage;
    }
  }
  try {
    app.parse(static_cast<int>(argumentText.size()), argumentText.data());
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (backupCmd->parsed()) return runBackup(backup);
  if (restoreCmd->parsed()) return runRestore(restore);
  if (statusCmd->parsed()) return runStatus(status);
  if (errorsCmd->parsed()) return runErrors(errors);
  if (filesCmd->parsed()) return runFiles(files);
  if (checkCmd->parsed()) return runCheck(check);
  if (lsCmd->parsed()) return runLs(ls);
  if (diffCmd->parsed()) return runDiff(diff);
  if (findCmd->parsed()) return runFind(find);
  if (verifyCmd->parsed()) return runVerify(verify);
  if (repairCmd->parsed()) return runRepair(repair);
  if (forgetCmd->parsed()) return runForget(forget);
  if (pruneCmd->parsed()) return runPrune(prune);
  if (rebuildCmd->parsed()) return runRebuild(rebuild);
  if (infoCmd->parsed()) return runStoreInfo(info);
  if (passwdCmd->parsed()) return runKeyPasswd(keyDestination);
  std::fprintf(stderr, "zelkdb: no command given\n");
  return kExitUsage;
}
