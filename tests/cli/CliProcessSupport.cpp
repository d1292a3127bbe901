/*
 * Runs the command-line tool in throwaway folders and reads back what it left on disk: its output,
 * whole file trees and the objects of a store. A sandbox points two environment variables at its
 * own values, the processes it starts inherit them, and its end puts the old values back before
 * the folder goes. A counter shared by the whole test program decides which build of the tool gets
 * started. The store reader walks loose files and pack files, checks content against names with
 * objectNameOf, and passes a store that does not declare format 1 to sealedStoreObjects.
 */
#include "CliProcessSupport.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "CliContext.h"
#include "ObjectDigest.h"

namespace zelkdb::cli::testing {
namespace fs = std::filesystem;

namespace {
// A count and not a flag, so hooks can overlap: with two alive, ending one leaves 1 and the hooked
// build stays selected.
int hooksSet = 0;
}  // namespace

const char* toolProgram() { return hooksSet > 0 ? ZELKDB_CLI_HOOKED_BINARY : ZELKDB_CLI_BINARY; }

// The variable is set before the count rises. At the end the count falls first, and the member
// then restores the variable.
ScopedTestHook::ScopedTestHook(std::string name, const std::string& value)
    : variable_(std::move(name), value) {
  ++hooksSet;
}

ScopedTestHook::~ScopedTestHook() { --hooksSet; }

CliSandbox::CliSandbox() {
  path_ = makeTempFolder();
  // Read before the variable changes. It is nullopt when the variable was unset, so the destructor
  // unsets it again instead of leaving it empty.
  previousXdg_ = environmentValue("XDG_DATA_HOME");
  fs::create_directories(pathOf(path_ + "/xdg"));
  setEnvironmentValue("XDG_DATA_HOME", path_ + "/xdg");
  // Every store the tests make is encrypted with this passphrase.
  previousPassword_ = environmentValue("ZELKDB_PASSWORD");
  setEnvironmentValue("ZELKDB_PASSWORD", kTestPassphrase);
}

CliSandbox::~CliSandbox() {
  // Sandboxes that overlap must end in reverse order of creation, or one puts back a value that
  // belonged to another.
  setEnvironmentValue("XDG_DATA_HOME", previousXdg_);
  setEnvironmentValue("ZELKDB_PASSWORD", previousPassword_);
  removeTree(path_);
}

RunResult CliSandbox::run(const std::vector<std::string>& args) const {
  RunResult result;
  // Starting truncates both files, so the output is read after the wait and before the next run. A
  // process that could not be started is 0, for which the wait answers -1.
  ProcessRef process = startTool(args, path_ + "/run.out", path_ + "/run.err");
  result.exitCode = wait(process);
  result.out = readFile(path_ + "/run.out");
  result.err = readFile(path_ + "/run.err");
  return result;
}

ProcessRef CliSandbox::start(const std::vector<std::string>& args) const {
  // Files apart from those of run(), so a run made meanwhile leaves the background output alone. A
  // second start() reuses this pair.
  return startTool(args, path_ + "/bg.out", path_ + "/bg.err");
}

int CliSandbox::wait(ProcessRef process) const { return waitForProcess(process); }

void CliSandbox::kill(ProcessRef process) const { killProcess(process); }

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(pathOf(path).parent_path());
  std::ofstream out(pathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  // A missing file reads as "", the same as an empty one; fileSize tells them apart with -1 and 0.
  std::ifstream in(pathOf(path), std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> regularFilesBelow(const std::string& root) {
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path base = pathOf(root);
  // An error ends the walk and keeps what was found so far; a missing root gives an empty list.
  for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    // The link test is needed because is_regular_file follows links and would accept a link to a
    // file.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    files.push_back(textOf(fs::relative(it->path(), base)));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::int64_t fileSize(const std::string& path) {
  const FileFacts facts = factsOf(path);
  return facts.exists ? facts.size : -1;
}

unsigned int modeOf(const std::string& path) { return factsOf(path).mode; }

std::int64_t changeStamp(const std::string& path) {
  const FileFacts facts = factsOf(path);
  if (!facts.exists) return 0;
  // A file replaced within the same timestamp still gets a new stamp through its id: time 1000
  // with id 5 gives 1035, with id 6 it gives 1042.
  return facts.mtimeNs + static_cast<std::int64_t>(facts.fileId) * 7;
}

std::map<std::string, FileState> treeState(const std::string& root) {
  std::map<std::string, FileState> state;
  for (const auto& path : regularFilesBelow(root)) {
    const std::string full = root + "/" + path;
    const FileFacts facts = factsOf(full);
    if (!facts.exists) continue;
    FileState& f = state[path];
    f.bytes = readFile(full);
    f.mode = facts.mode;
    f.mtimeNs = facts.mtimeNs;
  }
  return state;
}

namespace {

std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended over the
    // higher bits. Bytes 10 27 (hex) give 0x2710, which is 10000.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::string hexOf(const std::string& bytes, std::size_t at, std::size_t count) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = at; i < at + count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

// Reads one pack file as the store's format file describes it: objects,
// an index of 40 bytes per object, a footer of 56 bytes. False when it is
// not a whole pack.
bool parsePack(const std::string& bytes, std::vector<std::pair<std::string, StoredObject>>& out) {
  // Index offset (8), object count (8), index digest (32) and the closing mark (8).
  constexpr std::size_t kFooter = 56;
  // Object digest (32), then offset and size (4 each).
  constexpr std::size_t kEntry = 40;
  if (bytes.size() < kFooter || bytes.compare(bytes.size() - 8, 8, "zelkpak1") != 0) return false;
  const std::size_t footer = bytes.size() - kFooter;
  const std::uint64_t indexAt = littleEndian(bytes, footer, 8);
  const std::uint64_t count = littleEndian(bytes, footer + 8, 8);
  // The first test keeps the unsigned subtraction from wrapping. With 300 bytes of objects and two
  // entries, the footer is at 380 and 380 - 300 equals 2 * 40.
  if (indexAt > footer || (footer - indexAt) != count * kEntry) return false;
  if (objectNameOf(bytes.data() + indexAt, footer - indexAt) != hexOf(bytes, footer + 16, 32)) {
    return false;
  }
  for (std::size_t at = indexAt; at < footer; at += kEntry) {
    StoredObject object;
    object.offset = static_cast<std::int64_t>(littleEndian(bytes, at + 32, 4));
    object.size = static_cast<std::int64_t>(littleEndian(bytes, at + 36, 4));
    // An object may end exactly where the index starts. On failure out keeps the entries added so
    // far, so the caller must drop them.
    if (static_cast<std::uint64_t>(object.offset + object.size) > indexAt) return false;
    out.emplace_back(hexOf(bytes, at, 32), object);
  }
  return true;
}

}  // namespace

std::vector<std::string> storePacks(const std::string& store) {
  return regularFilesBelow(store + "/packs");
}

std::map<std::string, StoredObject> storeObjects(const std::string& store,
                                                 std::vector<std::string>* damaged) {
  if (readFile(store + "/zelkdb-store.txt").find("\nformat-version: 1\n") == std::string::npos) {
    return sealedStoreObjects(store, damaged);
  }
  std::map<std::string, StoredObject> objects;
  for (const auto& path : regularFilesBelow(store + "/objects")) {
    std::string name = path;
    // The folders are part of the name: "ab/cdef" becomes "abcdef".
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    const std::string full = store + "/objects/" + path;
    objects[name] = StoredObject{full, -1, fileSize(full), fileSize(full)};
    if (damaged != nullptr) {
      const std::string bytes = readFile(full);
      if (objectNameOf(bytes.data(), bytes.size()) != name) damaged->push_back(name);
    }
  }
  for (const auto& path : storePacks(store)) {
    const std::string full = store + "/packs/" + path;
    const std::string bytes = readFile(full);
    std::vector<std::pair<std::string, StoredObject>> entries;
    const std::string fileName = fs::path(path).filename().string();
    // The file must carry its own digest as its name and lie in a folder that starts with the same
    // two characters.
    if (!parsePack(bytes, entries) ||
        fileName != objectNameOf(bytes.data(), bytes.size()) + ".pack" ||
        path.substr(0, 2) != fileName.substr(0, 2)) {
      if (damaged != nullptr) damaged->push_back(full);
      continue;
    }
    for (auto& [name, object] : entries) {
      object.path = full;
      object.plainSize = object.size;
      if (damaged != nullptr &&
          objectNameOf(bytes.data() + object.offset, static_cast<std::size_t>(object.size)) !=
              name) {
        damaged->push_back(name);
      }
      // emplace keeps the entry already there, so a loose copy wins over a packed one, and an
      // earlier pack over a later one.
      objects.emplace(name, object);
    }
  }
  return objects;
}

bool execSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // SQLite may hand out a handle even when opening fails, so it is closed on both paths; closing
  // null does nothing.
  sqlite3_close(db);
  return ok;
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

}  // namespace zelkdb::cli::testing
