#include "CliProcessSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "ObjectDigest.h"

extern char** environ;

namespace zelkdb::cli::testing {
namespace fs = std::filesystem;

namespace {

pid_t spawnTool(const std::vector<std::string>& args, const std::string& outPath,
                const std::string& errPath) {
  std::vector<std::string> argv{ZELKDB_CLI_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

CliSandbox::CliSandbox() {
  std::string pattern = (fs::temp_directory_path() / "zelkdb-cli-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  path_ = made != nullptr ? made : pattern;
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) {
    hadXdg_ = true;
    previousXdg_ = xdg;
  }
  fs::create_directories(path_ + "/xdg");
  ::setenv("XDG_DATA_HOME", (path_ + "/xdg").c_str(), 1);
}

CliSandbox::~CliSandbox() {
  if (hadXdg_) {
    ::setenv("XDG_DATA_HOME", previousXdg_.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
}

RunResult CliSandbox::run(const std::vector<std::string>& args) const {
  RunResult result;
  pid_t pid = spawnTool(args, path_ + "/run.out", path_ + "/run.err");
  result.exitCode = wait(pid);
  result.out = readFile(path_ + "/run.out");
  result.err = readFile(path_ + "/run.err");
  return result;
}

pid_t CliSandbox::start(const std::vector<std::string>& args) const {
  return spawnTool(args, path_ + "/bg.out", path_ + "/bg.err");
}

int CliSandbox::wait(pid_t pid) const {
  if (pid <= 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> regularFilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    files.push_back(fs::relative(it->path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::int64_t fileSize(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

std::int64_t changeStamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec +
         static_cast<std::int64_t>(st.st_ino) * 7;
}

std::map<std::string, FileState> treeState(const std::string& root) {
  std::map<std::string, FileState> state;
  for (const auto& path : regularFilesBelow(root)) {
    struct stat st{};
    const std::string full = root + "/" + path;
    if (::stat(full.c_str(), &st) != 0) continue;
    FileState& f = state[path];
    f.bytes = readFile(full);
    f.mode = st.st_mode & 07777;
    f.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return state;
}

std::map<std::string, std::string> storeObjects(const std::string& store,
                                                std::vector<std::string>* damaged) {
  std::map<std::string, std::string> objects;
  for (const auto& path : regularFilesBelow(store + "/objects")) {
    std::string name = path;
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    const std::string full = store + "/objects/" + path;
    objects[name] = full;
    if (damaged != nullptr) {
      const std::string bytes = readFile(full);
      if (objectNameOf(bytes.data(), bytes.size()) != name) damaged->push_back(name);
    }
  }
  return objects;
}

Json::Value parseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << "\n" << text;
  return value;
}

std::set<std::string> versionObjects(const CliSandbox& box, const std::string& task, int version,
                                     const std::string& db) {
  std::set<std::string> objects;
  for (int start = 0; start >= 0;) {
    RunResult r = box.run({"files", task, "--version", std::to_string(version), "--state",
                           "done", "--limit", "1000", "--start", std::to_string(start), "--json",
                           "--db", db});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0) break;
    const Json::Value page = parseJson(r.out);
    for (const auto& item : page["items"]) objects.insert(item["cloudId"].asString());
    start = page["next"].asInt();
  }
  return objects;
}

}  // namespace zelkdb::cli::testing
