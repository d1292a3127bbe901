/*
 * Writes the facts of an item as one line of key=value fields parted by blanks, compares such
 * lines and parses them back. The order of the fields matters for comparing, which works on the
 * text itself, but not for parsing, which goes by key.
 */
#include "ItemMeta.h"

#include <cstdio>
#include <sstream>

namespace zelkdb::cli {
namespace {

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
// becomes "0644". The parser accepts the same range.
std::string modeText(std::uint32_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned int>(mode & 07777));
  return buf;
}

}  // namespace

// The id has to stay last, because sameFileMeta compares all that comes before it as a prefix.
std::string fileMetaText(const sys::FileStatus& status) {
  return "mode=" + modeText(status.mode) + " mtime=" + std::to_string(status.mtimeNs) +
         " ctime=" + std::to_string(status.ctimeNs) + " id=" + std::to_string(status.fileId);
}

std::string folderMetaText(const sys::FileStatus& status) {
  return "mode=" + modeText(status.mode) + " mtime=" + std::to_string(status.mtimeNs);
}

std::string fileMetaTextWithoutId(std::uint32_t mode, std::int64_t mtimeNs, std::int64_t ctimeNs) {
  return "mode=" + modeText(mode) + " mtime=" + std::to_string(mtimeNs) +
         " ctime=" + std::to_string(ctimeNs);
}

// An older text without an id equals a newer one that only adds it. "ctime=7" against "ctime=70
// id=9" still differs, as " id=" must follow the prefix at once.
bool sameFileMeta(const std::string& before, const std::string& now) {
  if (before == now) return true;
  return before.find(" id=") == std::string::npos && now.size() > before.size() &&
         now.compare(0, before.size(), before) == 0 &&
         now.compare(before.size(), 4, " id=") == 0;
}

std::string otherMetaText(const std::string& kind, const sys::FileStatus& status) {
  return "kind=" + kind + " " + folderMetaText(status);
}

ItemMeta parseItemMeta(const std::string& text) {
  ItemMeta meta;
  std::istringstream in(text);
  std::string field;
  bool hasMode = false;
  bool hasTime = false;
  while (in >> field) {
    const std::size_t eq = field.find('=');
    if (eq == std::string::npos) return ItemMeta{};
    const std::string key = field.substr(0, eq);
    const std::string value = field.substr(eq + 1);
    // Twenty characters are enough for any 64-bit decimal, such as -9223372036854775808. The limit
    // holds for unknown keys too, which are otherwise ignored.
    if (value.empty() || value.size() > 20) return ItemMeta{};
    char* end = nullptr;
    if (key == "kind") {
      meta.kind = value;
    } else if (key == "mode") {
      const unsigned long mode = std::strtoul(value.c_str(), &end, 8);
      if (*end != '\0' || mode > 07777) return ItemMeta{};
      meta.mode = static_cast<std::uint32_t>(mode);
      hasMode = true;
    } else if (key == "mtime") {
      const long long ns = std::strtoll(value.c_str(), &end, 10);
      if (*end != '\0') return ItemMeta{};
      meta.mtimeNs = ns;
      hasTime = true;
    } else if (key == "ctime") {
      const long long ns = std::strtoll(value.c_str(), &end, 10);
      if (*end != '\0') return ItemMeta{};
      meta.ctimeNs = ns;
    }
  }
  // Only mode and mtime are required, since the text of a folder has no ctime and that of a file
  // no kind.
  meta.valid = hasMode && hasTime;
  return meta;
}

}  // namespace zelkdb::cli
