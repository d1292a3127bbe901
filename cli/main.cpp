// zelkdb: a local backup client of libzelkdb and the inspector of its
// databases. Parses the command line and runs one command.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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

// A command: its subcommand, and what runs it once the line is parsed with
// it. The command's options live as long as the runner.
struct Command {
  // The subcommand belongs to its parent app, so this is a plain pointer. After the parse, main
  // asks it whether it was the one given on the line.
  CLI::App* app = nullptr;
  // Called after the parse; what it returns becomes the exit code of the process.
  std::function<int()> run;
};

// The parser keeps references to the option fields and writes to them while the line is parsed,
// long after the function that added them has returned. The copy of the shared pointer in the
// lambda keeps those fields alive and lets run see the parsed values. Options is deduced from both
// the pointer and the runner, so pairing a command with a runner for another options type does not
// compile.
template <typename Options>
Command commandOf(CLI::App* app, std::shared_ptr<Options> options, int (*run)(const Options&)) {
  return Command{app, [options, run] { return run(*options); }};
}

// The options that many commands share, each with one text.
void addDbOption(CLI::App* cmd, std::string& db) {
  // Without --db the field keeps its initial value. The default named in the help text is not
  // filled in here.
  cmd->add_option("--db", db,
                  "Folder of the databases (default: the library's data folder: under "
                  "$XDG_DATA_HOME when it is set on Linux, the common application-data "
                  "folder on Windows)");
}

// The passphrase of an encrypted store: --password-file, else
// $ZELKDB_PASSWORD, else a prompt on the terminal.
void addPasswordOption(CLI::App* cmd) {
  // The value goes into the object that storeAccess() returns, not into the command's own options,
  // so a runner does not get it through its argument. Several commands bind this same field; they
  // do not clash, because at most one of them is taken from a line.
  cmd->add_option("--password-file", storeAccess().passwordFile,
                  "File whose first line is the store's passphrase (default: $ZELKDB_PASSWORD, "
                  "else a prompt on the terminal)");
}

// Positionals are filled in the order they are added, so a command that wants TASK as its first
// word has to call this before it adds its other positionals.
void addTaskArgument(CLI::App* cmd, std::string& task) {
  cmd->add_option("TASK", task, "Task name or uid")->required();
}

// The default text suits a command that prints a table; the others pass a text of their own.
void addJsonFlag(CLI::App* cmd, bool& json, const char* text = "JSON instead of a table") {
  cmd->add_flag("--json", json, text);
}

// --max-rate, --jobs and -q of the commands that move content.
template <typename Options>
void addTransferOptions(CLI::App* cmd, Options& options) {
  // Options can be any type with maxRate, jobs and quiet as members. A negative rate or job count
  // is refused during the parse, so a runner gets zero or more from the line.
  cmd->add_option("--max-rate", options.maxRate, "Limit in bytes per second (0: none)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--jobs", options.jobs, "Worker threads (default: cores, at most 8)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("-q,--quiet", options.quiet, "No progress display");
}

Command addBackup(CLI::App& app) {
  auto backup = std::make_shared<BackupOptions>();
  CLI::App* cmd = app.add_subcommand(
      "backup",
      "Back up SOURCE into the store DEST as a new version of the task. Files unchanged since "
      "the last successful version (size, modification time, change time, mode) are not "
      "read; content the store holds already is not written again. An interrupted run of the "
      "same task is resumed. DEST and the database folder may lie inside SOURCE: they are "
      "left out. Exit code 3: some items failed.");
  // The order of these two calls gives the words their meaning: "backup /data /store" reads /data
  // as SOURCE and /store as DEST. Options may stand before, between or after them.
  cmd->add_option("SOURCE", backup->source, "Folder to back up")->required();
  cmd->add_option("DEST", backup->destination, "Store folder (created when missing or empty)")
      ->required();
  cmd->add_option("--task", backup->task, "Task name (default: the name of SOURCE)");
  addTransferOptions(cmd, *backup);
  cmd->add_flag("--rehash", backup->rehash, "Read every file, changed or not");
  // An option bound to a list could go on taking the words after its first value, and with them a
  // positional. allow_extra_args(false) limits it to one value for each time it is given:
  // "--exclude '*.o' --exclude tmp/ /data /store" yields two patterns and leaves /data and /store
  // as SOURCE and DEST. The two list options below need the same limit. type_name changes just the
  // placeholder shown in the help.
  cmd->add_option("--exclude", backup->excludes,
                  "Leave out what PATTERN matches (glob: * ? [...] and ** for any "
                  "number of folders; with a / inside it is anchored at SOURCE, "
                  "without it matches the name at any depth; a trailing / matches "
                  "folders only). May be given more than once")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  cmd->add_option("--exclude-file", backup->excludeFiles,
                  "Read --exclude patterns from FILE, one a line (# starts a comment)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  cmd->add_option("--exclude-if-present", backup->excludeIfPresent,
                  "Leave out a folder that holds an entry named NAME (a CACHEDIR.TAG "
                  "only when it starts with the cache tag's signature)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  cmd->add_flag("--one-file-system", backup->oneFileSystem,
                "Leave out folders on other file systems than SOURCE's");
  addJsonFlag(cmd, backup->json, "The summary as JSON");
  addDbOption(cmd, backup->db);
  // What a new store gets (an existing store keeps its own).
  addPasswordOption(cmd);
  // Like the passphrase file, this and the compression go to storeAccess() rather than to
  // BackupOptions. IsMember compares the exact text, so "Repokey" is refused during the parse.
  cmd->add_option("--encryption", storeAccess().encryption,
                  "A new store: repokey (default: a random key wrapped by the passphrase) "
                  "or none")
      ->check(CLI::IsMember({"repokey", "none"}));
  // No validator is attached, so a malformed level such as "zstd:x" gets through the parse and is
  // left to the code that reads the setting.
  cmd->add_option("--compression", storeAccess().compression,
                  "A new store: auto (default), none, zstd or zstd:LEVEL (1 to 19)");
  return commandOf(cmd, backup, runBackup);
}

Command addRestore(CLI::App& app) {
  auto restore = std::make_shared<RestoreOptions>();
  CLI::App* cmd = app.add_subcommand(
      "restore",
      "Restore a version of TASK into TARGET, checking every object's digest and every file's "
      "checksum, with permission bits and modification times. A restore that was cut short "
      "resumes when run again with the same version and TARGET. Exit code 3: some items "
      "failed.");
  addTaskArgument(cmd, restore->task);
  cmd->add_option("TARGET", restore->target, "Folder that receives the files")->required();
  // A list as the last positional takes the words that remain: "restore docs /out a b/c" gives
  // TASK docs, TARGET /out and the paths a and b/c. With no further word the list stays empty,
  // which is the "everything" case of the help text. It has to come after TARGET, or it would
  // compete with it for words.
  cmd->add_option("PATH", restore->paths,
                  "Files or folders of the version to restore (with what is below "
                  "them), at their paths inside TARGET (default: everything)");
  cmd->add_option("--version", restore->version,
                  "Version to restore (default: the last successful one)");
  cmd->add_option("--from", restore->from,
                  "Read the objects from this store instead of the recorded destination");
  addTransferOptions(cmd, *restore);
  addJsonFlag(cmd, restore->json, "The summary as JSON");
  addPasswordOption(cmd);
  addDbOption(cmd, restore->db);
  return commandOf(cmd, restore, runRestore);
}

Command addVerify(CLI::App& app) {
  auto verify = std::make_shared<VerifyOptions>();
  CLI::App* cmd = app.add_subcommand(
      "verify",
      "Read every object a version of TASK names and check its digest; missing and damaged "
      "objects are listed with their files. Exit code 4: some object failed.");
  addTaskArgument(cmd, verify->task);
  cmd->add_option("--version", verify->version, "Version (default: the last successful one)");
  cmd->add_option("--from", verify->from, "Store to read instead of the recorded one");
  // Jobs and quiet are added by hand here, because addTransferOptions would offer --max-rate as
  // well.
  cmd->add_option("--jobs", verify->jobs, "Worker threads (default: cores, at most 8)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("-q,--quiet", verify->quiet, "No progress display");
  addJsonFlag(cmd, verify->json);
  addPasswordOption(cmd);
  addDbOption(cmd, verify->db);
  return commandOf(cmd, verify, runVerify);
}

Command addRepair(CLI::App& app) {
  auto repair = std::make_shared<RepairOptions>();
  CLI::App* cmd = app.add_subcommand(
      "repair",
      "Write again every missing or damaged object of the versions of TASK (or of every task "
      "DEST holds) whose content the source still has: a file is read again and each chunk "
      "checked against its name. Exit code 3: some items cannot be repaired; they are listed "
      "by version and path.");
  // One word stands for either a task or a store. The parser does not tell them apart; the text is
  // handed to runRepair as it was typed.
  cmd->add_option("TARGET", repair->target, "Task name or uid, or DEST")->required();
  addJsonFlag(cmd, repair->json);
  addPasswordOption(cmd);
  addDbOption(cmd, repair->db);
  return commandOf(cmd, repair, runRepair);
}

Command addForget(CLI::App& app) {
  auto forget = std::make_shared<ForgetOptions>();
  CLI::App* cmd = app.add_subcommand(
      "forget",
      "Delete versions of TASK: those no --keep rule keeps (a version stays when any rule "
      "keeps it; a newer unfinished run always stays), or one version. Their objects stay "
      "in the store until prune.");
  addTaskArgument(cmd, forget->task);
  // Collects every keep option, so that --version can be made exclusive with all of them further
  // down. A new keep rule has to be added to this list too, or the parser would accept it together
  // with --version.
  std::vector<CLI::Option*> keepOptions;
  // The value pointers lead into the shared options object, not into this table. The table may
  // therefore go away when the function returns, while the fields the parser writes to live on in
  // the runner.
  const struct {
    const char* flag;
    int* value;
    const char* help;
  } kKeepCounts[] = {
      {"--keep-last", &forget->keepLast, "Keep the newest N finished versions"},
      {"--keep-hourly", &forget->keepHourly,
       "Keep the newest version of each of the newest N hours that have versions"},
      {"--keep-daily", &forget->keepDaily, "The same for days (local time)"},
      {"--keep-weekly", &forget->keepWeekly, "The same for ISO weeks (Monday to Sunday)"},
      {"--keep-monthly", &forget->keepMonthly, "The same for months"},
      {"--keep-yearly", &forget->keepYearly, "The same for years"},
  };
  // Dereferencing the pointer binds the option to the field itself, so "--keep-daily 7" writes 7
  // into forget->keepDaily. A count of 0 passes the check, a negative one does not.
  for (const auto& keep : kKeepCounts) {
    keepOptions.push_back(
        cmd->add_option(keep.flag, *keep.value, keep.help)->check(CLI::NonNegativeNumber));
  }
  // Kept out of the table because its value is a duration text and not a count. No validator is
  // attached, so the text is not checked during the parse.
  keepOptions.push_back(cmd->add_option(
      "--keep-within", forget->keepWithin,
      "Keep every version newer than the newest one less DURATION: years, months, days and "
      "hours, e.g. 1y2m3d4h, 30d, 12h"));
  // PositiveNumber refuses 0 and negative numbers, so a version given on the line is at least 1.
  auto* versionOption =
      cmd->add_option("--version", forget->version, "Delete this version")
          ->check(CLI::PositiveNumber);
  // Deleting one named version and thinning out by rules are two separate modes. With the
  // exclusion in place, "forget docs --version 3 --keep-last 2" ends as a parse error before
  // anything runs, and runForget never gets both from the line. Each option still works without
  // the other.
  for (CLI::Option* keep : keepOptions) versionOption->excludes(keep);
  cmd->add_flag("--dry-run", forget->dryRun,
                "List what would go and, for each kept version, the rules that keep it; "
                "delete nothing");
  addJsonFlag(cmd, forget->json, "JSON instead of text");
  addPasswordOption(cmd);  // its records in DEST go too
  addDbOption(cmd, forget->db);
  return commandOf(cmd, forget, runForget);
}

Command addPrune(CLI::App& app) {
  auto prune = std::make_shared<PruneOptions>();
  CLI::App* cmd = app.add_subcommand(
      "prune",
      "Remove the objects of the store DEST that no version record in DEST names (a store of "
      "format 1: no remaining version of the database folder). Safe to stop at any point.");
  // The positional is the store and not a task, since an object may be named by versions of
  // several tasks.
  cmd->add_option("DEST", prune->destination, "Store folder")->required();
  addJsonFlag(cmd, prune->json, "JSON instead of text");
  cmd->add_flag("--dry-run", prune->dryRun,
                "Tell what would be removed and rewritten; change nothing");
  addPasswordOption(cmd);
  addDbOption(cmd, prune->db);
  return commandOf(cmd, prune, runPrune);
}

Command addRebuild(CLI::App& app) {
  auto rebuild = std::make_shared<RebuildOptions>();
  CLI::App* cmd = app.add_subcommand(
      "rebuild",
      "Make the task databases again from the version records and catalogs of the store DEST "
      "(after the database folder was lost, or a task database was damaged): every finished "
      "version with its folders, files, counts and state, so that status, files, errors, ls, "
      "diff, find, restore and the next incremental backup work again. The content is read "
      "back to give each file its checksum. A task whose database holds every version whole "
      "is left as it is.");
  cmd->add_option("DEST", rebuild->destination, "Store folder")->required();
  // A named option rather than a positional, so that it can be left out while DEST stays the
  // single word the command needs.
  cmd->add_option("--task", rebuild->task, "Only this task (name or id in the store)");
  cmd->add_flag("--force", rebuild->force,
                "Rebuild a task whose database is whole too (what it holds that the "
                "store does not, such as failed runs, goes)");
  addJsonFlag(cmd, rebuild->json, "JSON instead of text");
  addPasswordOption(cmd);
  addDbOption(cmd, rebuild->db);
  return commandOf(cmd, rebuild, runRebuild);
}

// The readers of the task databases.
void addInspection(CLI::App& app, std::vector<Command>& commands) {
  // A group function appends its commands to the list itself, because it makes more than one. A
  // command missing from that list would still be parsed and shown in the help, but main would
  // find nothing to run for it.
  auto status = std::make_shared<StatusOptions>();
  CLI::App* statusCmd = app.add_subcommand(
      "status", "Tasks with their state and versions: stage, file counts, sizes");
  addJsonFlag(statusCmd, status->json);
  addDbOption(statusCmd, status->db);
  commands.push_back(commandOf(statusCmd, status, runStatus));

  auto errors = std::make_shared<ErrorsOptions>();
  CLI::App* errorsCmd =
      app.add_subcommand("errors", "Failed files and folders of a version, with their paths");
  addTaskArgument(errorsCmd, errors->task);
  errorsCmd->add_option("--version", errors->version, "Version (default: the newest)");
  addJsonFlag(errorsCmd, errors->json);
  addDbOption(errorsCmd, errors->db);
  commands.push_back(commandOf(errorsCmd, errors, runErrors));

  auto files = std::make_shared<FilesOptions>();
  CLI::App* filesCmd = app.add_subcommand("files", "The items of a version, one page at a time");
  addTaskArgument(filesCmd, files->task);
  filesCmd->add_option("--version", files->version, "Version")->required();
  // Takes names as well as numbers and has no validator, so an unknown state is not caught by the
  // parser.
  filesCmd->add_option("--state", files->state,
                       "Only items in this state: waiting, running, done, failed, final, or a "
                       "state number");
  // The two checks differ on purpose: a page holds at least one item, so "--limit 0" is refused,
  // while 0 is a valid first id and the default of --start.
  filesCmd->add_option("--limit", files->limit, "Items per page (default 100)")
      ->check(CLI::PositiveNumber);
  filesCmd->add_option("--start", files->start, "First item id of the page (default 0)")
      ->check(CLI::NonNegativeNumber);
  addJsonFlag(filesCmd, files->json);
  addDbOption(filesCmd, files->db);
  commands.push_back(commandOf(filesCmd, files, runFiles));
}

// The browsing commands: a version's tree, two versions compared, a path
// across versions.
void addBrowsing(CLI::App& app, std::vector<Command>& commands) {
  auto ls = std::make_shared<LsOptions>();
  CLI::App* lsCmd = app.add_subcommand(
      "ls",
      "The folders and files of a version directly under PATH (every level below it with "
      "--recursive), sorted by path, with type, permission bits, size and modification time");
  addTaskArgument(lsCmd, ls->task);
  // Not required: "ls docs" is a complete line and leaves the path at its initial value, which the
  // help text calls the root.
  lsCmd->add_option("PATH", ls->path, "Folder (or file) of the version (default: the root)");
  lsCmd->add_option("--version", ls->version, "Version (default: the last successful one)")
      ->check(CLI::PositiveNumber);
  lsCmd->add_flag("-R,--recursive", ls->recursive, "Every folder and file below PATH");
  addJsonFlag(lsCmd, ls->json, "A JSON array instead of a table");
  addDbOption(lsCmd, ls->db);
  addPasswordOption(lsCmd);  // the catalogs in DEST are read
  commands.push_back(commandOf(lsCmd, ls, runLs));

  auto diff = std::make_shared<DiffOptions>();
  CLI::App* diffCmd = app.add_subcommand(
      "diff",
      "Folders and files added, removed and changed (size, content, permission bits, "
      "modification time) from version V1 to version V2 of TASK, with sizes and a summary");
  addTaskArgument(diffCmd, diff->task);
  // Both versions are required and must be above 0, so "diff docs 3" and "diff docs 0 3" end in
  // the parser. In "diff docs 3 5" the first number goes to from and the second to to.
  diffCmd->add_option("V1", diff->from, "The earlier version")
      ->required()
      ->check(CLI::PositiveNumber);
  diffCmd->add_option("V2", diff->to, "The later version")->required()->check(CLI::PositiveNumber);
  addJsonFlag(diffCmd, diff->json);
  addDbOption(diffCmd, diff->db);
  addPasswordOption(diffCmd);  // the catalogs in DEST are read
  commands.push_back(commandOf(diffCmd, diff, runDiff));

  auto find = std::make_shared<FindOptions>();
  CLI::App* findCmd = app.add_subcommand(
      "find",
      "The versions of TASK that hold a path matching PATTERN, with its size and time in each. "
      "PATTERN is a glob (*, **, ?, [a-z]); without \"/\" it matches names, with \"/\" whole "
      "paths below the source folder");
  addTaskArgument(findCmd, find->task);
  // The pattern has to arrive as one word. Where a shell expands an unquoted *.txt into several
  // file names, the extra words fit no positional and the line is refused.
  findCmd->add_option("PATTERN", find->pattern, "Glob of a name or relative path")->required();
  addJsonFlag(findCmd, find->json, "A JSON array instead of a table");
  addDbOption(findCmd, find->db);
  addPasswordOption(findCmd);  // the catalogs in DEST are read
  commands.push_back(commandOf(findCmd, find, runFind));
}

Command addCheck(CLI::App& app) {
  auto check = std::make_shared<CheckOptions>();
  CLI::App* checkCmd = app.add_subcommand(
      "check", "Integrity check of every database file; exit code 4 when one fails");
  addJsonFlag(checkCmd, check->json);
  addDbOption(checkCmd, check->db);
  return commandOf(checkCmd, check, runCheck);
}

// The store itself: what it is, and a new passphrase.
void addStoreCommands(CLI::App& app, std::vector<Command>& commands) {
  auto info = std::make_shared<StoreInfoOptions>();
  CLI::App* infoCmd =
      app.add_subcommand("info", "The store DEST: its format, encryption and compression");
  infoCmd->add_option("DEST", info->destination, "Store folder")->required();
  addJsonFlag(infoCmd, info->json, "JSON instead of text");
  addPasswordOption(infoCmd);
  commands.push_back(commandOf(infoCmd, info, runStoreInfo));

  // A bare string is enough, as runKeyPasswd takes just the folder. It is shared for the same
  // reason as the options objects: the parser writes to it later, and the lambda below keeps it
  // alive until then.
  auto keyDestination = std::make_shared<std::string>();
  CLI::App* keyCmd = app.add_subcommand("key", "The key of an encrypted store");
  // "key" does nothing by itself. Without this call a bare "zelkdb key" would pass the parse, and
  // main would then find no command of its list parsed.
  keyCmd->require_subcommand(1);
  CLI::App* passwdCmd = keyCmd->add_subcommand(
      "passwd", "Change the passphrase of the store DEST (no object is rewritten); the new one "
                "from --new-password-file, $ZELKDB_NEW_PASSWORD or the terminal");
  passwdCmd->add_option("DEST", *keyDestination, "Store folder")->required();
  addPasswordOption(passwdCmd);
  // Bound to the variable that newPasswordFile() hands out, so this path too bypasses the
  // arguments of runKeyPasswd.
  passwdCmd->add_option("--new-password-file", newPasswordFile(),
                        "File whose first line is the new passphrase");
  // The list gets the inner passwd command, not key, since that is the one with something to run.
  // Built by hand because commandOf expects a runner that takes the whole options object.
  commands.push_back(Command{passwdCmd, [keyDestination] { return runKeyPasswd(*keyDestination); }});
}

// A first word that names no command is told with the nearest command's
// name rather than as a missing command. False when it was told.
bool namesACommand(const CLI::App& app, const std::vector<const char*>& arguments) {
  // A line with no words, or one that starts with an option such as --help, is left to the parser.
  // An empty first word is not: its first character is the terminator, so it goes on and is
  // reported as unknown.
  if (arguments.size() < 2 || arguments[1][0] == '-') return true;
  std::vector<std::string> names;
  // The empty filter asks for every subcommand that was added. Called without an argument,
  // get_subcommands would list just those already parsed, and at this point there are none. Only
  // the top level is listed, so "passwd" as a first word is unknown.
  for (const CLI::App* cmd : app.get_subcommands({})) names.push_back(cmd->get_name());
  const std::string word = arguments[1];
  if (std::find(names.begin(), names.end(), word) != names.end()) return true;
  // An empty answer means there is no name to suggest, and the hint is then left out of the
  // message.
  const std::string nearest = nearestName(word, names);
  std::fprintf(stderr, "zelkdb: unknown command '%s'", escapeControls(word).c_str());
  if (!nearest.empty()) std::fprintf(stderr, "; did you mean '%s'?", nearest.c_str());
  std::fprintf(stderr, "\nRun with --help for the list of commands.\n");
  return false;
}

}  // namespace

// Works in a fixed order: define every command, fetch the arguments, test the first word, parse,
// then run the one command that was parsed. The app, the command list and the argument texts are
// locals of main, so they outlive the run.
int main(int argc, char** argv) {
  CLI::App app{"zelkdb - back up folders into a local store of objects addressed by their "
               "content, keep every version restorable, and inspect the databases that record "
               "the runs"};
  // Exactly one command has to be given; the parser refuses a line with none.
  app.require_subcommand(1);
  // Paths such as /data are arguments on every system, never "/option"s.
  app.allow_windows_style_options(false);
  // This flag belongs to the top level. "zelkdb --version" prints the tool's version, while in
  // "zelkdb restore docs /out --version 3" the restore command's own option of that name takes the
  // 3.
  app.set_version_flag("--version", std::string("zelkdb ") + ZELKDB_TOOL_VERSION,
                       "The tool's version");
  app.set_help_all_flag("--help-all", "Help of every command");

  // The settings above have to be made before this point: a subcommand copies the option style
  // from its parent when it is added, so a later change on app would not reach it. The elements of
  // a braced list are evaluated from left to right, which fixes the order of the commands in the
  // help.
  std::vector<Command> commands = {addBackup(app),  addRestore(app), addVerify(app),
                                   addRepair(app),  addForget(app),  addPrune(app),
                                   addRebuild(app)};
  addInspection(app, commands);
  addBrowsing(app, commands);
  commands.push_back(addCheck(app));
  addStoreCommands(app, commands);

  // Paths and names as UTF-8 on every system.
  const std::vector<std::string> arguments = sys::commandLineArguments(argc, argv);
  // These pointers lead into the strings of arguments, which must stay unchanged and alive until
  // the parse is done. The first entry is the program name, as in argv.
  std::vector<const char*> argumentText;
  for (const auto& argument : arguments) argumentText.push_back(argument.c_str());
  sys::setUpConsole();
  // Has to come before the parse, which would otherwise report the mistyped word in its own way.
  if (!namesACommand(app, argumentText)) return kExitUsage;
  try {
    // Fills the option fields through the references given to add_option, and runs the validators
    // on the way.
    app.parse(static_cast<int>(argumentText.size()), argumentText.data());
  } catch (const CLI::ParseError& e) {
    // Requests for help and for the version arrive here as exceptions too. exit prints the
    // matching text and returns 0 for those, and a non-zero code for a real error.
    return app.exit(e);
  }

  // Since one command is allowed per line, the first match is the right one and the order of the
  // list does not matter.
  for (const Command& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  std::fprintf(stderr, "zelkdb: no command given\n");
  return kExitUsage;
}
