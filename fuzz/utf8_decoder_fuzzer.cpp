// Fuzzes the strict UTF-8 decoder (toWide) against a reference decoder written
// from the decoder's rules, and checks the round trip through toUtf8:
//  - toWide accepts exactly what the reference accepts, with the same units;
//  - a rejected input leaves the target unchanged;
//  - standard UTF-8 always decodes, and toUtf8 gives back the same bytes;
//  - any accepted input re-encodes to standard UTF-8 that decodes again;
//  - the lenient decoder (toWideWin) and the bounded copies never misbehave.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "ZELKDB/common/TextUtils.h"

namespace {

// Lead byte classes of the strict decoder: 0 = ASCII, 1..5 continuation bytes
// that follow, -1 = never valid as a first byte.
int trailCount(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return -1;
}

bool referenceDecode(std::string_view in, std::u32string* out) {
  for (std::size_t i = 0; i < in.size();) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const int trail = trailCount(lead);
    if (trail < 0) return false;
    const auto count = static_cast<std::size_t>(trail);
    if (in.size() - i - 1 < count) return false;
    // Payload bits of the lead byte: 7 for ASCII, then 5, 4, 3, 2, 1.
    std::uint64_t value = trail == 0 ? lead : (lead & ((1u << (6 - trail)) - 1));
    for (std::size_t k = 1; k <= count; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      value = (value << 6) | (b & 0x3F);
    }
    if (value > 0x10FFFF) return false;
    out->push_back(static_cast<char32_t>(value));
    i += count + 1;
  }
  return true;
}

// The code points of wide text (UTF-32 here, UTF-16 where wchar_t is 16-bit).
std::u32string codePoints(const std::wstring& wide) {
  std::u32string points;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i]));
    if (sizeof(wchar_t) == 2 && unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    points.push_back(unit);
  }
  return points;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::wstring sentinel = L"unchanged";
  std::wstring wide = sentinel;
  const bool accepted = zelkdb::toWide(input, &wide);

  std::u32string expected;
  const bool referenceAccepted = referenceDecode(input, &expected);
  FUZZ_CHECK(accepted == referenceAccepted);
  if (!accepted) {
    FUZZ_CHECK(wide == sentinel);
  } else {
    FUZZ_CHECK(codePoints(wide) == expected);
    const std::string back = zelkdb::toUtf8(wide);
    FUZZ_CHECK(zelkdb::fuzz::isStandardUtf8(back));
    if (zelkdb::fuzz::isStandardUtf8(input)) FUZZ_CHECK(back == input);
    std::wstring again;
    FUZZ_CHECK(zelkdb::toWide(back, &again));
    FUZZ_CHECK(zelkdb::toUtf8(again) == back);
  }
  if (zelkdb::fuzz::isStandardUtf8(input)) FUZZ_CHECK(accepted);

  // The lenient decoder accepts everything that is not empty after decoding.
  std::wstring lenient;
  const bool lenientAccepted = zelkdb::toWideWin(input, &lenient);
  FUZZ_CHECK(lenientAccepted == !input.empty());
  if (accepted && zelkdb::fuzz::isStandardUtf8(input)) FUZZ_CHECK(lenient == wide);

  // Bounded copies stay inside their buffers (ASan watches the edges).
  const std::size_t count = size == 0 ? 1 : (data[0] % 70) + 1;
  std::wstring buffer(count, L'x');
  zelkdb::toWideBounded(input, buffer.data(), count);
  const std::size_t copied = std::wstring(buffer.c_str()).size();
  FUZZ_CHECK(copied < count);
  if (accepted) FUZZ_CHECK(wide.compare(0, copied, buffer.c_str()) == 0);
  std::string narrow(count, 'x');
  zelkdb::copyUtf8Bounded(input, narrow.data(), count);
  FUZZ_CHECK(std::string(narrow.c_str()).size() < count);
  FUZZ_CHECK(input.substr(0, std::string(narrow.c_str()).size()) == narrow.c_str() ||
             input.find('\0') != std::string_view::npos);
  const std::string_view prefix = zelkdb::utf8Prefix(input, count);
  FUZZ_CHECK(prefix.size() <= count && input.substr(0, prefix.size()) == prefix);
  return 0;
}
