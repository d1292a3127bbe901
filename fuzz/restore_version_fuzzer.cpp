// Fuzzes the reader of the stored restore version (a JSON text that another
// program may have changed). Properties: nothing escapes or crashes; the
// version is set only for kOk; an accepted version written back as
// {"version":N} reads as the same number.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "ZELKDB/helpers/FilesHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Result = zelkdb::FilesHelper::RestoreVersionResult;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int version = -12345;
  const Result result = zelkdb::FilesHelper::parseRestoreVersion(text, &version);
  if (result != Result::kOk) {
    FUZZ_CHECK(version == -12345);
    if (text.empty()) FUZZ_CHECK(result == Result::kNothingRecorded);
    return 0;
  }
  int again = 0;
  FUZZ_CHECK(zelkdb::FilesHelper::parseRestoreVersion(
                 "{\"version\":" + std::to_string(version) + "}", &again) == Result::kOk);
  FUZZ_CHECK(again == version);
  return 0;
}
