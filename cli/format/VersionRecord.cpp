/*
 * Encodes, checks and seals the record of one backup version, and reads it back. sealVersionRecord
 * runs checkVersionRecord, encodeVersionRecord and codec.seal; openVersionRecord runs codec.open
 * and decodeVersionRecord, which applies the same check to what it read. The path from
 * versionRecordPath goes to the codec on both sides, so a record is opened under the task id and
 * version it was sealed for. encodeVersionRecord and readBody must list the fields in the same
 * order.
 */
#include "VersionRecord.h"

#include <sodium.h>

#include <algorithm>

#include "BinaryCodec.h"

namespace zelkdb::cli::format {
namespace {

constexpr std::string_view kMagic = "zver";
constexpr std::uint64_t kFormatVersion = 1;

bool isDecimalVersion(std::string_view text, std::uint64_t& version) {
  version = 0;
  // 19 digits reach at most 9999999999999999999, below 2^64, so the loop cannot overflow. Refusing
  // a leading 0 rules out version 0 and second spellings such as "07".
  if (text.empty() || text.size() > 19 || text[0] == '0') return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    version = version * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Reports nothing itself: decodeVersionRecord judges the outcome through in.atEnd() and
// checkVersionRecord, and clears the record if either fails.
void readBody(BinaryReader& in, VersionRecord& record) {
  std::uint64_t count = 0;
  std::uint8_t state = 0;
  in.bytes(record.taskName, kMaxTaskNameBytes);
  in.bytes(record.taskId, kTaskIdLength);
  in.bytes(record.sourcePath, kMaxSourcePathBytes);
  in.bytes(record.host, kMaxHostBytes);
  in.varint(record.version);
  in.signedVarint(record.startNs), in.signedVarint(record.endNs);
  in.varint(record.files), in.varint(record.folders), in.varint(record.bytes);
  in.varint(record.failed), in.varint(record.changedWhileRead);
  in.byte(state);
  // The byte may match no enumerator at this point; checkVersionRecord later accepts 1 to 4 only.
  record.state = static_cast<VersionState>(state);
  // The count is limited by what the remaining bytes can hold, so a damaged count cannot ask for
  // more: with 320 bytes left and 32 per digest, at most 10.
  in.varint(count, std::min<std::uint64_t>(kMaxCatalogObjects, in.remaining() / kDigestBytes));
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    std::string name;
    if (in.digest(name)) record.catalogObjects.push_back(std::move(name));
  }
  // A rule and its count take at least one byte each, hence the 2: 100 remaining bytes allow at
  // most 50 exclusions.
  in.varint(count, std::min<std::uint64_t>(kMaxExclusionRules, in.remaining() / 2));
  for (std::uint64_t i = 0; i < count && in.ok(); ++i) {
    ExclusionCount e;
    in.bytes(e.rule, kMaxRuleBytes), in.varint(e.count);
    record.exclusions.push_back(std::move(e));
  }
}

}  // namespace

const char* versionStateName(VersionState state) {
  switch (state) {
    case VersionState::kComplete: return "complete";
    case VersionState::kPartial: return "partial";
    case VersionState::kFailed: return "failed";
    case VersionState::kCanceled: return "canceled";
  }
  // Reached for a value cast from a number outside the enumerators. Without a default case, the
  // compiler can warn when a new state is not handled above.
  return "unknown";
}

// Each random byte becomes two hex digits, so half of kTaskIdLength bytes fill an id.
std::string newTaskId() {
  unsigned char id[kTaskIdLength / 2];
  randombytes_buf(id, sizeof id);
  return toHex(std::string_view(reinterpret_cast<const char*>(id), sizeof id));
}

// Lowercase only, so an id has one spelling and one folder. A passing id holds no "/" or ".", and
// so stays a single path part in versionRecordPath.
bool isTaskId(std::string_view text) {
  return text.size() == kTaskIdLength &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string versionRecordPath(std::string_view taskId, std::uint64_t version) {
  return std::string(kVersionsFolder) + "/" + std::string(taskId) + "/" + std::to_string(version);
}

bool parseVersionRecordPath(std::string_view path, std::string& taskId, std::uint64_t& version) {
  const std::string prefix = std::string(kVersionsFolder) + "/";
  taskId.clear();
  version = 0;
  if (path.substr(0, prefix.size()) != prefix) return false;
  path.remove_prefix(prefix.size());
  // The 2 is the slash and at least one version digit. The length test must come first, as it
  // makes the index and the substr calls after it valid.
  if (path.size() < kTaskIdLength + 2 || path[kTaskIdLength] != '/' ||
      !isTaskId(path.substr(0, kTaskIdLength)) ||
      !isDecimalVersion(path.substr(kTaskIdLength + 1), version)) {
    // isDecimalVersion may have stored the digits before a bad character.
    version = 0;
    return false;
  }
  taskId.assign(path.substr(0, kTaskIdLength));
  return true;
}

// Shared by writing and reading, so a record that can be sealed is also within the reader's
// bounds. The counts are tested before the lists are walked; error is set on failure only.
bool checkVersionRecord(const VersionRecord& r, std::string& error) {
  const auto state = static_cast<std::uint8_t>(r.state);
  bool ok = isTaskId(r.taskId) && r.version >= 1 && state >= 1 && state <= 4;
  ok = ok && r.taskName.size() <= kMaxTaskNameBytes && r.host.size() <= kMaxHostBytes &&
       r.sourcePath.size() <= kMaxSourcePathBytes && r.catalogObjects.size() <= kMaxCatalogObjects &&
       r.exclusions.size() <= kMaxExclusionRules;
  ok = ok && std::all_of(r.catalogObjects.begin(), r.catalogObjects.end(),
                         [](const std::string& n) { return isDigestHex(n); });
  ok = ok && std::all_of(r.exclusions.begin(), r.exclusions.end(),
                         [](const ExclusionCount& e) { return e.rule.size() <= kMaxRuleBytes; });
  if (!ok) {
    error = "the version record's task id, version, state, names or sizes are out of bounds";
  }
  return ok;
}

// Checks no bounds itself; sealVersionRecord does so beforehand.
std::string encodeVersionRecord(const VersionRecord& r) {
  std::string plain;
  BinaryWriter out(plain);
  out.raw(kMagic);
  out.varint(kFormatVersion);
  out.bytes(r.taskName), out.bytes(r.taskId), out.bytes(r.sourcePath), out.bytes(r.host);
  out.varint(r.version);
  out.signedVarint(r.startNs), out.signedVarint(r.endNs);
  out.varint(r.files), out.varint(r.folders), out.varint(r.bytes);
  out.varint(r.failed), out.varint(r.changedWhileRead);
  out.byte(static_cast<std::uint8_t>(r.state));
  out.varint(r.catalogObjects.size());
  for (const std::string& name : r.catalogObjects) out.digest(name);
  out.varint(r.exclusions.size());
  for (const ExclusionCount& e : r.exclusions) out.bytes(e.rule), out.varint(e.count);
  return plain;
}

FormatCode decodeVersionRecord(std::string_view plain, VersionRecord& record, std::string& error) {
  record = VersionRecord();
  BinaryReader in(plain);
  std::string_view magic;
  std::uint64_t version = 0;
  if (!in.raw(kMagic.size(), magic) || magic != kMagic || !in.varint(version)) {
    error = "the file is not a version record";
    return FormatCode::kDamaged;
  }
  // Judged before the body is read, since the field layout belongs to this format version.
  if (version != kFormatVersion) {
    error = "the version record is of format " + std::to_string(version);
    return FormatCode::kUnsupported;
  }
  readBody(in, record);
  std::string why;
  // Bytes left over after the last field count as damage. The record is cleared so that a caller
  // never sees half-read fields.
  if (!in.atEnd() || !checkVersionRecord(record, why)) {
    record = VersionRecord();
    error = in.atEnd() ? "the version record is damaged: " + why : "the version record is damaged";
    return FormatCode::kDamaged;
  }
  return FormatCode::kOk;
}

FormatCode sealVersionRecord(ObjectCodec& codec, const VersionRecord& record, std::string& out,
                             std::string& error) {
  // Must precede versionRecordPath, which puts taskId into the path unchecked.
  if (!checkVersionRecord(record, error)) return FormatCode::kInvalidArgument;
  return codec.seal(versionRecordPath(record.taskId, record.version), encodeVersionRecord(record),
                    out);
}

FormatCode openVersionRecord(ObjectCodec& codec, std::string_view taskId, std::uint64_t version,
                             std::string_view stored, VersionRecord& record, std::string& error) {
  record = VersionRecord();
  std::string plain;
  FormatCode code = codec.open(versionRecordPath(taskId, version), stored, kMaxObjectPlainBytes,
                               plain, error);
  if (code != FormatCode::kOk) {
    error = "the version record: " + error;
    return code;
  }
  code = decodeVersionRecord(plain, record, error);
  // The record repeats its id and version inside; they must agree with the ones asked for, or the
  // caller would take one version's data for another's.
  if (code == FormatCode::kOk && (record.taskId != taskId || record.version != version)) {
    record = VersionRecord();
    error = "the version record names another version";
    code = FormatCode::kDamaged;
  }
  return code;
}

}  // namespace zelkdb::cli::format
