// zelkdb: a local backup client of libzelkdb and the inspector of its
// databases. Parses the command line and runs one command.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "CliContext.h"
#include "Commands.h"
#include "SystemCalls.h"

using namespace zelkdb::cli;

namespace {

void addDbOption(CLI::App* cmd, std::string& db) {
  cmd->add_option("--db", db,
                  "Folder of the databases (default: the library's data folder: under "
                  "$XDG_DATA_HOME when it is set on Linux, the common application-data "
                  "folder on Windows)");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zelkdb - back up folders into a local store of objects addressed by their "
               "content, keep every version restorable, and inspect the databases that record "
               "the runs"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help of every command");

  BackupOptions backup;
  CLI::App* backupCmd = app.add_subcommand(
      "backup",
      "Back up SOURCE into the store DEST as a new version of the task. Files unchanged since "
      "the last successful version (size, modification time, change time, file id) are not "
      "read; content the store holds already is not written again. An interrupted run of the "
      "same task is resumed. Exit code 3: some items failed.");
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
  backupCmd->add_flag("-q,--quiet", backup.quiet, "No progress display");
  backupCmd->add_flag("--json", backup.json, "The summary as JSON");
  addDbOption(backupCmd, backup.db);

  RestoreOptions restore;
  CLI::App* restoreCmd = app.add_subcommand(
      "restore",
      "Restore a version of TASK into TARGET, checking every object's digest and every file's "
      "checksum, with permission bits and modification times. A restore that was cut short "
      "resumes when run again with the same version and TARGET. Exit code 3: some items "
      "failed.");
  restoreCmd->add_option("TASK", restore.task, "Task name or uid")->required();
  restoreCmd->add_option("TARGET", restore.target, "Folder that receives the files")->required();
  restoreCmd->add_option("--version", restore.version,
                         "Version to restore (default: the last successful one)");
  restoreCmd->add_option("--from", restore.from,
                         "Read the objects from this store instead of the recorded destination");
  restoreCmd->add_option("--jobs", restore.jobs, "Worker threads (default: cores, at most 8)")
      ->check(CLI::NonNegativeNumber);
  restoreCmd->add_flag("-q,--quiet", restore.quiet, "No progress display");
  restoreCmd->add_flag("--json", restore.json, "The summary as JSON");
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
  addDbOption(verifyCmd, verify.db);

  ForgetOptions forget;
  CLI::App* forgetCmd = app.add_subcommand(
      "forget",
      "Delete versions of TASK: all but the newest N finished ones (and a newer unfinished "
      "run), or one version. Their objects stay in the store until prune.");
  forgetCmd->add_option("TASK", forget.task, "Task name or uid")->required();
  auto* keepOption = forgetCmd->add_option("--keep-last", forget.keepLast,
                                           "Keep the newest N finished versions")
                         ->check(CLI::NonNegativeNumber);
  forgetCmd->add_option("--version", forget.version, "Delete this version")
      ->check(CLI::PositiveNumber)
      ->excludes(keepOption);
  forgetCmd->add_flag("--json", forget.json, "JSON instead of text");
  addDbOption(forgetCmd, forget.db);

  PruneOptions prune;
  CLI::App* pruneCmd = app.add_subcommand(
      "prune",
      "Remove the objects of the store DEST that no remaining version of any task of the "
      "database folder names. Safe to stop at any point.");
  pruneCmd->add_option("DEST", prune.destination, "Store folder")->required();
  pruneCmd->add_flag("--json", prune.json, "JSON instead of text");
  addDbOption(pruneCmd, prune.db);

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

  CheckOptions check;
  CLI::App* checkCmd = app.add_subcommand(
      "check", "Integrity check of every database file; exit code 4 when one fails");
  checkCmd->add_flag("--json", check.json, "JSON instead of a table");
  addDbOption(checkCmd, check.db);

  // Paths and names as UTF-8 on every system.
  const std::vector<std::string> arguments = sys::commandLineArguments(argc, argv);
  std::vector<const char*> argumentText;
  for (const auto& argument : arguments) argumentText.push_back(argument.c_str());
  sys::setUpConsole();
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
  if (forgetCmd->parsed()) return runForget(forget);
  if (pruneCmd->parsed()) return runPrune(prune);
  std::fprintf(stderr, "zelkdb: no command given\n");
  return kExitUsage;
}
