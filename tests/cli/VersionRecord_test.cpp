// Version records: a record reads back field for field from its own path
// only (moved to another version's path, or naming another version, it is
// refused), a damaged or cut record is refused, and record paths are made
// and read in one place.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

#include "format/StoreKeys.h"
#include "format/VersionRecord.h"

namespace zelkdb::cli::testing {
namespace {

using format::FormatCode;
using format::ObjectCodec;
using format::StoreKeys;
using format::VersionRecord;

// Takes one valid version record through its stored form and checks what comes back. sampleRecord
// fills the fields, and the first two tests seal or encode that record, then open or decode the
// bytes either untouched or with one thing changed. Opening is asked for a task id and a version,
// so a refusal can come from the path the bytes were sealed for or from the fields inside them.
// The last test covers the paths on their own, built from an id and a version and parsed back.
VersionRecord sampleRecord() {
  VersionRecord r;
  r.taskName = "Documents";
  r.taskId = "0123456789abcdef0123456789abcdef";
  r.sourcePath = "/home/alice/Documents";
  r.host = "desk";
  r.version = 3;
  r.startNs = 1700000000000000000, r.endNs = 1700000060000000000;
  r.files = 20000, r.folders = 300, r.bytes = 1ull << 33, r.failed = 2, r.changedWhileRead = 1;
  r.state = format::VersionState::kPartial;
  r.catalogObjects = {std::string(64, 'a'), std::string(64, 'b')};
  r.exclusions = {{"*.tmp", 12}, {"cache/", 0}};
  return r;
}

// One key set with a random master and one that never gets a master, so the same test body runs
// over sealed and plain stores. The constructor uses EXPECT because gtest's ASSERT macros return
// from the function and do not compile in a constructor.
struct Keys {
  StoreKeys encrypted, none;
  Keys() {
    unsigned char master[format::kKeyBytes];
    randombytes_buf(master, sizeof master);
    EXPECT_EQ(encrypted.setMaster(master), FormatCode::kOk);
  }
};

TEST(VersionRecord, ReadsBackFromItsOwnPathOnly) {
  Keys keys;
  for (const StoreKeys* k : {&keys.encrypted, &keys.none}) {
    SCOPED_TRACE(k->encrypted() ? "sealed" : "none");
    ObjectCodec codec(*k, {});
    const VersionRecord record = sampleRecord();
    std::string stored, error;
    ASSERT_EQ(format::sealVersionRecord(codec, record, stored, error), FormatCode::kOk) << error;
    VersionRecord back;
    ASSERT_EQ(format::openVersionRecord(codec, record.taskId, 3, stored, back, error),
              FormatCode::kOk)
        << error;
    EXPECT_EQ(back, record);
    // Without a master the stored bytes may show the task name, so this holds for the encrypted
    // keys only.
    if (k->encrypted()) {
      EXPECT_EQ(stored.find("Documents"), std::string::npos);
    }
    // The same bytes at version 4's path, or another task's.
    EXPECT_EQ(format::openVersionRecord(codec, record.taskId, 4, stored, back, error),
              FormatCode::kDamaged);
    EXPECT_EQ(format::openVersionRecord(codec, std::string(32, 'f'), 3, stored, back, error),
              FormatCode::kDamaged);
    // A record sealed for version 4's path that names version 3.
    std::string moved;
    // Sealing through the codec directly allows a path and a record that disagree. The bytes then
    // fit version 4's path, so only the comparison with the version inside can refuse them, and
    // the error text below pins down that check.
    ASSERT_EQ(codec.seal(format::versionRecordPath(record.taskId, 4),
                         format::encodeVersionRecord(record), moved),
              FormatCode::kOk);
    EXPECT_EQ(format::openVersionRecord(codec, record.taskId, 4, moved, back, error),
              FormatCode::kDamaged);
    EXPECT_EQ(error, "the version record names another version");
  }
}

TEST(VersionRecord, ADamagedRecordIsRefused) {
  const std::string plain = format::encodeVersionRecord(sampleRecord());
  VersionRecord back;
  std::string error;
  ASSERT_EQ(format::decodeVersionRecord(plain, back, error), FormatCode::kOk);
  // Tries each proper prefix, from the empty string to one byte short of the whole.
  for (std::size_t size = 0; size < plain.size(); ++size) {
    EXPECT_EQ(format::decodeVersionRecord(plain.substr(0, size), back, error), FormatCode::kDamaged)
        << size;
    // The successful decode above filled this record, so equality with a default one shows that a
    // refusal clears it.
    EXPECT_EQ(back, VersionRecord());
  }
  EXPECT_EQ(format::decodeVersionRecord(plain + "x", back, error), FormatCode::kDamaged);
  // Swaps the first five bytes and keeps the rest. The answer differs from kDamaged, so a caller
  // can tell a format it does not know from broken bytes.
  EXPECT_EQ(format::decodeVersionRecord("zver\x02" + plain.substr(5), back, error),
            FormatCode::kUnsupported);
  const struct {
    const char* what;
    void (*change)(VersionRecord&);
  } kInvalid[] = {
      {"a short task id", [](VersionRecord& r) { r.taskId = "0123"; }},
      {"an upper-case task id", [](VersionRecord& r) { r.taskId = std::string(32, 'A'); }},
      {"version 0", [](VersionRecord& r) { r.version = 0; }},
      {"state 0", [](VersionRecord& r) { r.state = static_cast<format::VersionState>(0); }},
      {"state 5", [](VersionRecord& r) { r.state = static_cast<format::VersionState>(5); }},
      {"a long host", [](VersionRecord& r) { r.host.assign(format::kMaxHostBytes + 1, 'h'); }},
      {"a misnamed catalog object", [](VersionRecord& r) { r.catalogObjects = {"abc"}; }},
  };
  StoreKeys none;
  ObjectCodec codec(none, {});
  for (const auto& c : kInvalid) {
    VersionRecord record = sampleRecord();
    c.change(record);
    std::string stored;
    EXPECT_EQ(format::sealVersionRecord(codec, record, stored, error),
              FormatCode::kInvalidArgument)
        << c.what;
    // Written anyway, the reader refuses it (a name reads back as a digest,
    // so that case is not one the bytes can hold).
    if (std::string(c.what) != "a misnamed catalog object") {
      // Encoding does not validate, so the decoder has to refuse these values itself.
      EXPECT_EQ(format::decodeVersionRecord(format::encodeVersionRecord(record), back, error),
                FormatCode::kDamaged)
          << c.what;
    }
  }
}

TEST(VersionRecord, PathsAndTaskIds) {
  const std::string id = format::newTaskId();
  EXPECT_TRUE(format::isTaskId(id));
  EXPECT_NE(format::newTaskId(), id);
  EXPECT_EQ(format::versionRecordPath(id, 12), "versions/" + id + "/12");
  const struct {
    std::string path;
    bool ok;
    std::uint64_t version;
  } kPaths[] = {
      {"versions/" + id + "/1", true, 1},
      {"versions/" + id + "/18446744073", true, 18446744073ull},
      {"versions/" + id + "/0", false, 0},
      {"versions/" + id + "/01", false, 0},
      {"versions/" + id + "/", false, 0},
      {"versions/" + id + "/1/2", false, 0},
      {"versions/" + id + "/-1", false, 0},
      {"versions/" + id + "/12345678901234567890", false, 0},
      {"versions/" + id.substr(1) + "/1", false, 0},
      {"version/" + id + "/1", false, 0},
      {"versions/../" + id.substr(3) + "/1", false, 0},
  };
  // The twenty-digit version is below the 64-bit maximum of 18446744073709551615, so its refusal
  // is not a matter of overflow. The ".." path keeps the id part at 32 characters (2 + 1 + 29), so
  // a length check alone would let it pass.
  for (const auto& p : kPaths) {
    std::string taskId;
    // Starts at 99 so that a refused path must write 0 here, not merely leave the value alone.
    std::uint64_t version = 99;
    EXPECT_EQ(format::parseVersionRecordPath(p.path, taskId, version), p.ok) << p.path;
    EXPECT_EQ(version, p.version) << p.path;
    EXPECT_EQ(taskId, p.ok ? id : "") << p.path;
  }
}

}  // namespace
}  // namespace zelkdb::cli::testing
