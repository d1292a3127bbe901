// Fuzzes the reader of a version's source list (the fromjson column, counted
// by its comma-separated pieces). Properties: nothing escapes or crashes; no
// piece holds a comma; every piece occurs in the text; there are never more
// pieces than commas + 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "ZELKDB/helpers/TaskInfoHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto pieces = zelkdb::splitToSet(text);
  const auto commas = static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
  FUZZ_CHECK(pieces.size() <= commas + 1);
  if (text.empty()) FUZZ_CHECK(pieces.empty());
  for (const std::string& piece : pieces) {
    FUZZ_CHECK(piece.find(',') == std::string::npos);
    FUZZ_CHECK(text.find(piece) != std::string::npos);
  }
  return 0;
}
