// Fuzzes splitText. The first byte chooses the delimiter length (0-3), the
// next bytes are the delimiter, the rest is the text. Properties:
//  - joining the pieces with the delimiter gives the text back, when the
//    delimiter cannot overlap itself (every delimiter the library uses is one
//    character; with "aa" the appended delimiter can merge with a trailing
//    "a" of the text, as cutting the padded text left to right implies);
//  - no piece holds the delimiter;
//  - an empty delimiter gives the text as the one piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ZELKDB/common/TextUtils.h"

namespace {

// True when a proper prefix of `delimiter` is also its suffix ("aa", "aba").
bool canOverlapItself(const std::string& delimiter) {
  for (std::size_t n = 1; n < delimiter.size(); ++n) {
    if (delimiter.compare(0, n, delimiter, delimiter.size() - n, n) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t delimiterLength = data[0] % 4;
  if (delimiterLength > size - 1) delimiterLength = size - 1;
  const std::string delimiter(reinterpret_cast<const char*>(data + 1), delimiterLength);
  const std::string text(reinterpret_cast<const char*>(data + 1 + delimiterLength),
                         size - 1 - delimiterLength);

  const std::vector<std::string> pieces = zelkdb::splitText(text, delimiter);
  FUZZ_CHECK(!pieces.empty());
  if (delimiter.empty()) {
    FUZZ_CHECK(pieces.size() == 1 && pieces[0] == text);
    return 0;
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += delimiter;
    joined += pieces[i];
    FUZZ_CHECK(pieces[i].find(delimiter) == std::string::npos);
  }
  if (!canOverlapItself(delimiter)) FUZZ_CHECK(joined == text);
  return 0;
}
