// zelkdb: a local backup client of libzelkdb and the inspector of its
// databases. Parses the command line and runs one command.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "CliContext.h"
#include "Commands.h"

using namespace zelkdb::cli;

namespace {

void addDbOption(CLI::App* cmd, std::string& db) {
  cmd->add_option("--db", db,
                  "Folder of the databases (default: the library's data folder, "
                  "under $XDG_DATA_HOME when it is set)");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zelkdb - back up folders into a local destination, restore them, and inspect "
               "the databases that record the runs"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Help of every command");

  BackupOptions backup;
  CLI::App* backupCmd = app.add_subcommand(
      "backup",
      "Back up SOURCE into DEST as a new version of the task; an interrupted run of the same "
      "task is resumed without copying again what is done. Exit code 3: some items failed.");
  backupCmd->add_option("SOURCE", backup.source, "Folder to back up")
      ->required()
      ->check(CLI::ExistingDirectory);
  backupCmd->add_option("DEST", backup.destination, "Folder that receives the copies")
      ->required();
  backupCmd->add_option("--task", backup.task, "Task name (default: the name of SOURCE)");
  backupCmd->add_option("--max-rate", backup.maxRate, "Limit in bytes per second (0: none)")
      ->check(CLI::NonNegativeNumber);
  backupCmd->add_flag("-q,--quiet", backup.quiet, "No progress display");
  addDbOption(backupCmd, backup.db);

  RestoreOptions restore;
  CLI::App* restoreCmd = app.add_subcommand(
      "restore", "Restore a version of TASK into TARGET. Exit code 3: some items failed.");
  restoreCmd->add_option("TASK", restore.task, "Task name or uid")->required();
  restoreCmd->add_option("TARGET", restore.target, "Folder that receives the files")->required();
  restoreCmd->add_option("--version", restore.version,
                         "Version to restore (default: the last successful one)");
  restoreCmd->add_option("--from", restore.from,
                         "Read the copies from this folder instead of the recorded destination");
  restoreCmd->add_flag("-q,--quiet", restore.quiet, "No progress display");
  addDbOption(restoreCmd, restore.db);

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

  CheckOptions check;
  CLI::App* checkCmd = app.add_subcommand(
      "check", "Integrity check of every database file; exit code 4 when one fails");
  checkCmd->add_flag("--json", check.json, "JSON instead of a table");
  addDbOption(checkCmd, check.db);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (backupCmd->parsed()) return runBackup(backup);
  if (restoreCmd->parsed()) return runRestore(restore);
  if (statusCmd->parsed()) return runStatus(status);
  if (errorsCmd->parsed()) return runErrors(errors);
  if (filesCmd->parsed()) return runFiles(files);
  if (checkCmd->parsed()) return runCheck(check);
  std::fprintf(stderr, "zelkdb: no command given\n");
  return kExitUsage;
}
