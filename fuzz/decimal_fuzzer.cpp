// Fuzzes the decimal conversions:
//  - the strict ones (textToInt64, textToInt32, textToUInt32, textToBool)
//    accept exactly an optional sign followed by digits, leave the destination
//    alone otherwise, agree with strtoll where the value fits, and wrap
//    consistently between the widths;
//  - the lenient ones (lenientToInt32/64) equal the strict conversion of the
//    prefix that atoi would read (blanks, sign, digits).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ZELKDB/common/TextUtils.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool looksDecimal(std::string_view text) {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i])) return false;
  }
  return true;
}

// What atoi reads: leading blanks, an optional sign and the digits after it.
std::string lenientPrefix(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* start = p;
  if (*p == '-' || *p == '+') ++p;
  while (isDigit(*p)) ++p;
  return std::string(start, p);
}

void checkStrict(std::string_view text) {
  const bool decimal = looksDecimal(text);

  constexpr std::int64_t kSentinel64 = 0x5A5A5A5A5A5A5A5A;
  std::int64_t v64 = kSentinel64;
  const bool ok64 = zelkdb::textToInt64(text, &v64);
  FUZZ_CHECK(ok64 == decimal);
  if (!ok64) FUZZ_CHECK(v64 == kSentinel64);

  constexpr std::int32_t kSentinel32 = 0x5A5A5A5A;
  std::int32_t v32 = kSentinel32;
  const bool ok32 = zelkdb::textToInt32(text, &v32);
  FUZZ_CHECK(ok32 == decimal);
  if (!ok32) FUZZ_CHECK(v32 == kSentinel32);

  std::uint32_t u32 = 7;
  const bool okU32 = zelkdb::textToUInt32(text, &u32);
  FUZZ_CHECK(okU32 == decimal);
  if (!okU32) FUZZ_CHECK(u32 == 7);

  bool flag = true;
  const bool okBool = zelkdb::textToBool(text, &flag);
  FUZZ_CHECK(okBool == decimal);
  if (!decimal) {
    FUZZ_CHECK(flag);
    return;
  }

  // Both widths wrap in two's complement, so the 32-bit results are the low
  // half of the 64-bit one.
  FUZZ_CHECK(static_cast<std::uint32_t>(v32) == static_cast<std::uint32_t>(v64));
  FUZZ_CHECK(u32 == static_cast<std::uint32_t>(v64));
  FUZZ_CHECK(flag == (text.find_first_of("123456789") != std::string_view::npos));

  // Where the value fits, strtoll agrees (an empty text or a sign alone is 0).
  const std::size_t digits = text.size() - ((!text.empty() && !isDigit(text[0])) ? 1 : 0);
  if (digits <= 18) {
    const std::string copy(text);
    errno = 0;
    const long long reference = digits == 0 ? 0 : std::strtoll(copy.c_str(), nullptr, 10);
    FUZZ_CHECK(errno == 0 && reference == v64);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkStrict(input);

  // The lenient forms read a terminated text; an inner NUL ends it.
  const std::string terminated(input);
  const char* text = terminated.c_str();
  const std::string prefix = lenientPrefix(text);
  std::int64_t expected64 = 0;
  FUZZ_CHECK(zelkdb::textToInt64(prefix, &expected64));
  FUZZ_CHECK(zelkdb::lenientToInt64(text) == expected64);
  std::int32_t expected32 = 0;
  FUZZ_CHECK(zelkdb::textToInt32(prefix, &expected32));
  FUZZ_CHECK(zelkdb::lenientToInt32(text) == expected32);
  FUZZ_CHECK(zelkdb::lenientToInt32(nullptr) == 0 && zelkdb::lenientToInt64(nullptr) == 0);
  return 0;
}
