// Every file name of a store of format 2, made (and read back) in one place.
// Paths are relative to DEST, with "/" between their parts; the store joins
// them to its root in the system's own form.
//
//   zelkdb-store.txt                 what the folder is and its format (2)
//   zelkdb-key.txt                   the key file (StoreKeys.h)
//   objects/<2 hex>/<62 hex>         one object's frame (a large chunk)
//   packs/<2 hex>/<64 hex>.pack      a pack (PackFormat.h), named by its digest
//   versions/<task id>/<n>           a version record (VersionRecord.h)
//   tmp/                             files being written
//   lock                             writers share it, prune holds it alone
#ifndef ZELKDB_CLI_FORMAT_STOREPATHS_H_
#define ZELKDB_CLI_FORMAT_STOREPATHS_H_

#include <string>
#include <string_view>

namespace zelkdb::cli::format {

constexpr int kStoreFormat = 2;
constexpr const char* kStoreFormatFileName = "zelkdb-store.txt";
constexpr const char* kObjectsFolder = "objects";
constexpr const char* kPacksFolder = "packs";
constexpr const char* kTempFolder = "tmp";
constexpr const char* kLockFileName = "lock";

// The path of an object or a pack of that name (64 hex digits), and their
// reverse: the name, or false for any other path.
std::string objectPath(std::string_view name);
std::string packPath(std::string_view name);
[[nodiscard]] bool parseObjectPath(std::string_view path, std::string& name);
[[nodiscard]] bool parsePackPath(std::string_view path, std::string& name);

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_STOREPATHS_H_
