// Version records and their paths: a record of any bytes is refused or read
// as one that passes the format's checks and encodes back to the same bytes;
// a path of any text is refused or names the task and version it was made
// from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "format/VersionRecord.h"

using namespace zelkdb::cli::format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  VersionRecord record;
  std::string error;
  if (decodeVersionRecord(input, record, error) == FormatCode::kOk) {
    FUZZ_CHECK(checkVersionRecord(record, error));
    FUZZ_CHECK(encodeVersionRecord(record) == input);
  } else {
    FUZZ_CHECK(!error.empty() && record == VersionRecord());
  }
  std::string taskId;
  std::uint64_t version = 0;
  if (parseVersionRecordPath(input, taskId, version)) {
    FUZZ_CHECK(isTaskId(taskId) && version >= 1);
    FUZZ_CHECK(versionRecordPath(taskId, version) == input);
  }
  return 0;
}
