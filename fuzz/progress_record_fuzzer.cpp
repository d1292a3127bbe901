// Fuzzes the reader of a version's progress record (a JSON text kept in the
// version row, which another program may have changed). Properties: nothing
// escapes or crashes; a rejected text leaves the record as it was; a record
// that was read, written back and read again is the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"

namespace {

bool same(const zelkdb::ProgressRecord& a, const zelkdb::ProgressRecord& b) {
  return a.size == b.size && a.count == b.count && a.totalfile == b.totalfile &&
         a.totalsize == b.totalsize && a.bIsExistErrorList == b.bIsExistErrorList;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zelkdb::ProgressRecord before{11, 22, 33, 44, true};
  zelkdb::ProgressRecord record = before;
  if (!zelkdb::readProgressRecord(text, &record)) {
    FUZZ_CHECK(same(record, before));
    return 0;
  }
  zelkdb::ProgressRecord again;
  FUZZ_CHECK(zelkdb::readProgressRecord(zelkdb::writeProgressRecord(record), &again));
  FUZZ_CHECK(same(again, record));
  return 0;
}
