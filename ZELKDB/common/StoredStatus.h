// Fixed translations between the shared enumerations and their stored forms:
// the item status numbers of the backup and sync task tables, the version
// stage texts, and the cloud type names of the drive tables. They work on the
// plain int values of the enumerations, so that the tables need not include
// the public headers. Every function is total: an unlisted input gives the
// documented default.
#ifndef ZELKDB_COMMON_STOREDSTATUS_H_
#define ZELKDB_COMMON_STOREDSTATUS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkdb {

// Error code that turns stage 6 into the text "canceld".
inline constexpr std::uint32_t kCancelledCode = 20490;  // 0x500A

// Backup files, folders and restore files: task state -> stored status number
// (3->1, 4->7, 5->5, 6->9, 7->2, 8->4, 9->3, every other state -> 0) and back
// (1->3, 2->7, 3->9, 4->8, 5->5, 7->4, 9->6, every other number -> 0).
int toStoredStatus(int state);
int fromStoredStatus(int stored);

// Sync files, chunks and folders: as the backup translation, except that
// state 6 is stored as 1 and stored 9 reads back as 0.
int toSyncStoredStatus(int state);
int fromSyncStoredStatus(int stored);

// Version stage -> status text: -1, 2, 3, 8 "create"; 4 "parse"; 5 "init";
// 6 "success", or "canceld" when `code` is kCancelledCode; 7 "fail"; every
// other stage the empty text.
std::string stageToStatusText(int stage, std::uint32_t code);
// Status text -> stage, exact and case-sensitive: "create" 3, "parse" 4,
// "init" 5, "success" and "canceld" 6, "fail" 7; any other text -1.
int statusTextToStage(std::string_view text);

// Cloud type -> stored name: 3 "GoogleDrive", 4 "OneDrive", 8 "Dropbox",
// 9 "FTP", 12 "Velmora Cloud"; any other number the empty text.
std::string cloudTypeName(int type);
// Stored name -> cloud type, exact and case-sensitive: the empty text gives 0,
// an unrecognised name -1.
int cloudTypeFromName(std::string_view name);

// Alternative spellings of the same translations.
inline int toStoredSyncStatus(int state) { return toSyncStoredStatus(state); }
inline int fromStoredSyncStatus(int stored) { return fromSyncStoredStatus(stored); }
inline std::string cloudTypeToName(int type) { return cloudTypeName(type); }
inline int cloudNameToType(std::string_view name) { return cloudTypeFromName(name); }

}  // namespace zelkdb

#endif  // ZELKDB_COMMON_STOREDSTATUS_H_
