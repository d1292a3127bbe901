/*
 * Turns the exclude options into rules and finds the rule, if there is one, that leaves an entry
 * out. buildExcludeRules fills the set and stops at the first bad input, keeping what was added
 * before it. After that matchPattern judges a relative path by its text, while matchMarker looks
 * on disk. Both return a pointer to a name held in the set's own vectors, so add every rule before
 * keeping such a pointer: a later addition can move the names.
 */
#include "ExcludeRules.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "CliContext.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

// A file shorter than the signature fails the read, so it is no match, like one that cannot be
// opened.
bool startsWithSignature(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  std::string head(kCacheDirSignature.size(), '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  return head == kCacheDirSignature;
}

}  // namespace

bool ExcludeRules::addPattern(const std::string& pattern, std::string* error) {
  PathGlob glob(pattern, PathGlob::Anchoring::kExclude);
  if (glob.empty()) {
    *error = "empty exclude pattern '" + pattern + "'";
    return false;
  }
  if (glob.hasOpenClass()) {
    *error = "exclude pattern '" + pattern + "' has a '[' without its ']'";
    return false;
  }
  patterns_.push_back({std::move(glob), "exclude " + pattern});
  return true;
}

bool ExcludeRules::addPatternFile(const std::string& path, std::string* error) {
  std::ifstream in(pathOf(path), std::ios::binary);
  if (!in) {
    *error = "cannot read the exclude file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Skipped lines count too, so that the number in an error is the line's place in the file.
    ++number;
    // This goes first, or the "\r" would hide the blanks before it from the loop below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Trailing blanks go, unless escaped.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t') &&
           !(line.size() > 1 && line[line.size() - 2] == '\\')) {
      // Of two blanks after "a\", the last goes and the first stays, since a backslash precedes
      // it.
      line.pop_back();
    }
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (!addPattern(line.substr(first), error)) {
      *error += " (" + path + " line " + std::to_string(number) + ")";
      return false;
    }
  }
  return true;
}

void ExcludeRules::addIfPresent(const std::string& name) {
  markers_.push_back({name, "exclude-if-present " + name});
}

const std::string* ExcludeRules::matchPattern(const std::string& relative, bool isFolder) const {
  // The first match in the order of addition gets the credit, even when later patterns match too.
  for (const Pattern& p : patterns_) {
    if (p.glob.foldersOnly() && !isFolder) continue;
    if (p.glob.matches(relative)) return &p.name;
  }
  return nullptr;
}

const std::string* ExcludeRules::matchMarker(const std::string& folderPath) const {
  for (const Marker& m : markers_) {
    const std::string path = folderPath + "/" + m.file;
    sys::FileStatus status;
    if (sys::statusOf(path, false, status) != 0) continue;
    if (m.file == "CACHEDIR.TAG" && !startsWithSignature(path)) continue;
    return &m.name;
  }
  return nullptr;
}

bool buildExcludeRules(const std::vector<std::string>& patterns,
                       const std::vector<std::string>& patternFiles,
                       const std::vector<std::string>& markers, bool oneFileSystem,
                       ExcludeRules& rules, std::string* error) {
  for (const std::string& pattern : patterns) {
    if (!rules.addPattern(pattern, error)) return false;
  }
  for (const std::string& file : patternFiles) {
    if (!rules.addPatternFile(file, error)) return false;
  }
  for (const std::string& marker : markers) {
    // An empty name would make matchMarker test the folder itself, which exists, and so leave out
    // every folder.
    if (marker.empty() || marker.find('/') != std::string::npos) {
      *error = "--exclude-if-present takes a name without '/': '" + marker + "'";
      return false;
    }
    rules.addIfPresent(marker);
  }
  rules.setOneFileSystem(oneFileSystem);
  return true;
}

}  // namespace zelkdb::cli
