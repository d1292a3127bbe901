// A version record: what DEST keeps of one version of a task, so that a
// restore, a verify or a prune needs nothing but DEST. One file per version,
// DEST/versions/<task id>/<version number>, holding one frame (sealed like
// an object, under the associated data of its own path, so that a record
// cannot be passed off as another version's) of:
//
//   magic "zver", format version (varint), task name, task id, source path,
//   host, version number, start and end time (ns since 1970, zigzag),
//   counts (files, folders, bytes, failed, changed while read), state,
//   catalog objects (count, then 32-byte names), exclusions (count, then
//   rule and count each)
//
// with texts as length-prefixed bytes and numbers as varints.
#ifndef ZELKDB_CLI_FORMAT_VERSIONRECORD_H_
#define ZELKDB_CLI_FORMAT_VERSIONRECORD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FormatStatus.h"
#include "ObjectCodec.h"

namespace zelkdb::cli::format {

constexpr const char* kVersionsFolder = "versions";
constexpr std::size_t kTaskIdLength = 32;  // hex digits of 16 random bytes
constexpr std::size_t kMaxTaskNameBytes = 1024;
constexpr std::size_t kMaxHostBytes = 1024;
constexpr std::size_t kMaxSourcePathBytes = 64 * 1024;
constexpr std::size_t kMaxCatalogObjects = std::size_t{1} << 18;
constexpr std::size_t kMaxExclusionRules = 4096;
constexpr std::size_t kMaxRuleBytes = 1024;

enum class VersionState : std::uint8_t {
  kComplete = 1,  // every item stored as read
  kPartial,       // finished, with failed or changed-while-read items
  kFailed,        // the run stopped on an error
  kCanceled,      // the run was stopped by the user
};
// "complete", "partial", "failed", "canceled".
const char* versionStateName(VersionState state);

struct ExclusionCount {
  std::string rule;
  std::uint64_t count = 0;

  bool operator==(const ExclusionCount&) const = default;
};

struct VersionRecord {
  std::string taskName;
  std::string taskId;  // kTaskIdLength lower-case hex digits
  std::string sourcePath;
  std::string host;
  std::uint64_t version = 0;  // from 1
  std::int64_t startNs = 0;
  std::int64_t endNs = 0;
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  std::uint64_t failed = 0;
  std::uint64_t changedWhileRead = 0;
  VersionState state = VersionState::kComplete;
  std::vector<std::string> catalogObjects;  // names, in catalog order
  std::vector<ExclusionCount> exclusions;   // rule -> items it left out

  bool operator==(const VersionRecord&) const = default;
};

// A new random task id, and its test.
std::string newTaskId();
bool isTaskId(std::string_view text);

// "versions/<task id>/<version>" (relative to DEST), and its reverse (false
// for any other text, a version 0 or one with leading zeros).
std::string versionRecordPath(std::string_view taskId, std::uint64_t version);
[[nodiscard]] bool parseVersionRecordPath(std::string_view path, std::string& taskId,
                                          std::uint64_t& version);

// Checks a record against the format's bounds; false with a message.
[[nodiscard]] bool checkVersionRecord(const VersionRecord& record, std::string& error);

// The plaintext of a record, and its reader: kOk, kUnsupported, or
// kDamaged with a message.
std::string encodeVersionRecord(const VersionRecord& record);
[[nodiscard]] FormatCode decodeVersionRecord(std::string_view plain, VersionRecord& record,
                                             std::string& error);

// The stored bytes of a record (kInvalidArgument when it does not pass
// checkVersionRecord), and their reader for the record of taskId and
// version: kDamaged also when the record inside names another.
[[nodiscard]] FormatCode sealVersionRecord(ObjectCodec& codec, const VersionRecord& record,
                                           std::string& out, std::string& error);
[[nodiscard]] FormatCode openVersionRecord(ObjectCodec& codec, std::string_view taskId,
                                           std::uint64_t version, std::string_view stored,
                                           VersionRecord& record, std::string& error);

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_VERSIONRECORD_H_
