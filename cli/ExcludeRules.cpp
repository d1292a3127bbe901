#include "ExcludeRules.h"

#include <fstream>
#include <iterator>

#include "CliContext.h"
#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    parts.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// End of the set that starts at p[i] == '[' (the index of its "]"), or npos.
// A "]" right after the "[" (or after its negation) belongs to the set.
std::size_t setEnd(std::string_view p, std::size_t i) {
  std::size_t j = i + 1;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
  if (j < p.size() && p[j] == ']') ++j;
  for (; j < p.size(); ++j) {
    if (p[j] == '\\' && j + 1 < p.size()) {
      ++j;
    } else if (p[j] == ']') {
      return j;
    }
  }
  return std::string_view::npos;
}

// Whether the set p[open..close] holds c.
bool setHolds(std::string_view p, std::size_t open, std::size_t close, unsigned char c) {
  std::size_t j = open + 1;
  bool negated = false;
  if (p[j] == '!' || p[j] == '^') {
    negated = true;
    ++j;
  }
  bool found = false;
  bool first = true;
  while (j < close && (first || p[j] != ']')) {
    first = false;
    unsigned char low = static_cast<unsigned char>(p[j]);
    if (low == '\\' && j + 1 < close) low = static_cast<unsigned char>(p[++j]);
    ++j;
    unsigned char high = low;
    if (j + 1 < close && p[j] == '-') {
      high = static_cast<unsigned char>(p[j + 1]);
      if (high == '\\' && j + 2 < close) high = static_cast<unsigned char>(p[j + 2]), ++j;
      j += 2;
    }
    if (c >= low && c <= high) found = true;
  }
  return found != negated;
}

// One component against one pattern component: *, ?, [...] and \c.
bool matchComponent(std::string_view p, std::string_view s) {
  std::size_t pi = 0;
  std::size_t si = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starS = 0;
  while (si < s.size()) {
    bool advanced = false;
    if (pi < p.size()) {
      const char pc = p[pi];
      if (pc == '*') {
        starP = pi++;
        starS = si;
        continue;
      }
      if (pc == '?') {
        ++pi, ++si;
        advanced = true;
      } else if (pc == '[' && setEnd(p, pi) != std::string_view::npos) {
        const std::size_t close = setEnd(p, pi);
        if (setHolds(p, pi, close, static_cast<unsigned char>(s[si]))) {
          pi = close + 1, ++si;
          advanced = true;
        }
      } else {
        char literal = pc;
        std::size_t width = 1;
        if (pc == '\\' && pi + 1 < p.size()) literal = p[pi + 1], width = 2;
        if (literal == s[si]) {
          pi += width, ++si;
          advanced = true;
        }
      }
    }
    if (advanced) continue;
    if (starP == std::string_view::npos) return false;
    pi = starP + 1;
    si = ++starS;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool matchParts(const std::vector<std::string_view>& p, std::size_t pi,
                const std::vector<std::string_view>& s, std::size_t si) {
  while (pi < p.size()) {
    if (p[pi] == "**") {
      // Runs of "**" are one; then try every number of components.
      while (pi + 1 < p.size() && p[pi + 1] == "**") ++pi;
      if (pi + 1 == p.size()) return true;
      for (std::size_t k = si; k <= s.size(); ++k) {
        if (matchParts(p, pi + 1, s, k)) return true;
      }
      return false;
    }
    if (si == s.size() || !matchComponent(p[pi], s[si])) return false;
    ++pi, ++si;
  }
  return si == s.size();
}

bool startsWithSignature(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  std::string head(kCacheDirSignature.size(), '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
  return head == kCacheDirSignature;
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view path) {
  return matchParts(components(pattern), 0, components(path), 0);
}

bool ExcludeRules::addPattern(const std::string& pattern, std::string* error) {
  Pattern entry;
  entry.name = "exclude " + pattern;
  std::string glob = pattern;
  if (glob.size() > 1 && glob.back() == '/') {
    entry.foldersOnly = true;
    while (glob.size() > 1 && glob.back() == '/') glob.pop_back();
  }
  entry.anchored = glob.find('/') != std::string::npos;
  while (!glob.empty() && glob.front() == '/') glob.erase(0, 1);
  if (glob.empty()) {
    *error = "empty exclude pattern '" + pattern + "'";
    return false;
  }
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') {
      ++i;
    } else if (glob[i] == '[' && setEnd(glob, i) == std::string_view::npos) {
      *error = "exclude pattern '" + pattern + "' has a '[' without its ']'";
      return false;
    }
  }
  entry.glob = glob;
  patterns_.push_back(std::move(entry));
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
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Trailing blanks go, unless escaped.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t') &&
           !(line.size() > 1 && line[line.size() - 2] == '\\')) {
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
  const std::size_t cut = relative.find_last_of('/');
  const std::string_view whole(relative);
  const std::string_view name = cut == std::string::npos ? whole : whole.substr(cut + 1);
  for (const Pattern& p : patterns_) {
    if (p.foldersOnly && !isFolder) continue;
    if (p.anchored ? globMatch(p.glob, relative) : matchComponent(p.glob, name)) return &p.name;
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
