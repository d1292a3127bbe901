// The metadata the tool keeps for an item in the target-name column of its
// row: permission bits and modification time (restored with the item), and
// for files the change time and file id that, with size and modification
// time, tell an unchanged file from a changed one without reading it.
//   file:   "mode=0644 mtime=<ns> ctime=<ns> id=<n>"
//   folder: "mode=0755 mtime=<ns>"
//   other:  "kind=symlink mode=0777 mtime=<ns>" (symlink, fifo, socket,
//           chardev, blockdev; hardlink for a later name of a file): nothing
//           to read, the version's catalog carries the item's facts
#ifndef ZELKDB_CLI_ITEMMETA_H_
#define ZELKDB_CLI_ITEMMETA_H_

#include <cstdint>
#include <string>

#include "SystemCalls.h"

namespace zelkdb::cli {

struct ItemMeta {
  bool valid = false;
  std::uint32_t mode = 0;
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;  // files only (0 when the text has none)
  std::string kind;  // empty for a file or folder; else as above
};

std::string fileMetaText(const sys::FileStatus& status);
std::string folderMetaText(const sys::FileStatus& status);
// The text of an item with no content to read; kind as above.
std::string otherMetaText(const std::string& kind, const sys::FileStatus& status);
// True for the row of an item with no content of its own (parseItemMeta's kind).
inline bool hasNoContent(const ItemMeta& meta) { return !meta.kind.empty(); }
// Reads mode and modification time back; valid is false for any other text
// (rows written by older versions of the tool hold the item's name).
ItemMeta parseItemMeta(const std::string& text);

// The text of a file whose row is made again from a catalog, which keeps
// no file id: "mode=0644 mtime=<ns> ctime=<ns>".
std::string fileMetaTextWithoutId(std::uint32_t mode, std::int64_t mtimeNs, std::int64_t ctimeNs);
// Whether the metadata text of a file now matches the one an earlier
// version recorded: the same text, or, when the earlier one has no file id
// (a row made again from a catalog), the same text but for the id.
bool sameFileMeta(const std::string& before, const std::string& now);

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_ITEMMETA_H_
