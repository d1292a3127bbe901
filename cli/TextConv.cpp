/*
 * Turns text between UTF-8, wide strings and the escaped form used for stored names, and formats
 * sizes and times. decodeOne() does the checking for both toWide() and encodeForStore(), which
 * step through the bytes by the length it returns; on 0 they handle one byte and go on. toWide()
 * replaces what it cannot decode, while encodeForStore() keeps it as %XX so that decodeStored()
 * can restore it. The functions keep no state between calls.
 */
#include "TextConv.h"

#include <cstdio>
#include <ctime>

#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence starting at s[i], and its code point;
// 0 when the bytes there are not a valid sequence.
std::size_t decodeOne(const std::string& s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: C0 80 has two bytes but decodes to 0, below 0x80. Surrogates and
  // values above 0x10FFFF fit the bit pattern but are not valid characters.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void appendWide(std::wstring& out, char32_t cp) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair. For U+1F600, 0xF600 is left; its top bits 0x3D
      // give 0xD83D and its low ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (cp >> 10));
      out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(cp);
}

void appendPercent(std::string& out, unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::wstring toWide(const std::string& utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    std::size_t len = decodeOne(utf8, i, cp);
    if (len == 0) {
      appendWide(out, kReplacement);
      ++i;
    } else {
      appendWide(out, cp);
      i += len;
    }
  }
  return out;
}

std::string toUtf8(const wchar_t* wide) {
  std::string out;
  if (wide == nullptr) return out;
  for (const wchar_t* p = wide; *p != L'\0'; ++p) {
    auto cp = static_cast<char32_t>(*p);
    if constexpr (sizeof(wchar_t) == 2) {
      // Reading p[1] stays within the text, since *p is not the terminator. A half without its
      // partner falls through and becomes U+FFFD in appendUtf8().
      if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
        ++p;
      }
    }
    appendUtf8(out, cp);
  }
  return out;
}

// Goes through the pointer form, so text after an embedded null is dropped.
std::string toUtf8(const std::wstring& wide) { return toUtf8(wide.c_str()); }

std::size_t wideLength(const std::string& utf8) { return toWide(utf8).size(); }

std::string encodeForStore(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    std::size_t len = decodeOne(bytes, i, cp);
    // A zero byte is escaped too, as it would end the text once passed on as a C string. The three
    // characters are one byte long, so a single step suffices: "a%b" becomes "a%25b".
    if (len == 0 || cp == U'%' || cp == U'?' || cp == 0) {
      appendPercent(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes, i, len);
      i += len;
    }
  }
  return out;
}

std::string decodeStored(const std::string& stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands, so "50%" stays "50%".
    if (stored[i] == '%' && i + 2 < stored.size()) {
      int hi = hexValue(stored[i + 1]);
      int lo = hexValue(stored[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>((hi << 4) | lo);
        i += 2;
        continue;
      }
    }
    out += stored[i];
  }
  return out;
}

std::string humanSize(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at TiB, the last unit. 1572864 is divided twice, to 1536 and then 1.5, giving "1.5 MiB".
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char buf[32];
  if (unit == 0) {
    std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  }
  return buf;
}

std::string humanDuration(double seconds) {
  // The negated test also catches NaN, for which the comparison is false. The upper limit is
  // 99:59:59.
  if (!(seconds >= 0) || seconds > 359999) return "--:--";
  // Rounds before splitting into fields, so 59.6 becomes 60 and shows as "1:00".
  auto total = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  }
  return buf;
}

std::string formatTimeMs(std::int64_t ms) {
  if (ms <= 0) return {};
  std::tm tmLocal{};
  if (!sys::localTime(ms / 1000, tmLocal)) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmLocal);
  return buf;
}

}  // namespace zelkdb::cli
