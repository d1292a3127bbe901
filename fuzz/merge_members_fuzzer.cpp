// Fuzzes the reader of the merge-cloud member text ("cloudids" column), which
// another program may have written. Properties: nothing escapes or crashes;
// the members read write back to a text that reads as the same members (when
// every cloud id is valid UTF-8, which the writer keeps as it is).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ZELKDB/MainDB/ZELKDB.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<MergeCloudItem> members = zelkdb::ZELKDB::membersFromText(text);

  bool allValid = true;
  for (const MergeCloudItem& member : members) {
    allValid = allValid && zelkdb::fuzz::isStandardUtf8(member.cloudId);
  }
  const std::string written = zelkdb::ZELKDB::membersToText(members);
  FUZZ_CHECK(!written.empty() && written.back() == '\n');
  if (members.empty()) FUZZ_CHECK(written == "null\n");
  if (!allValid) return 0;

  const std::vector<MergeCloudItem> again = zelkdb::ZELKDB::membersFromText(written);
  FUZZ_CHECK(again.size() == members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    FUZZ_CHECK(again[i].cloudId == members[i].cloudId);
    FUZZ_CHECK(again[i].isExistData == members[i].isExistData);
  }
  return 0;
}
