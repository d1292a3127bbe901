#include "ZELKDB/common/TextUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "ZELKDB/platform/Files.h"
#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool isHighSurrogate(wchar_t c) { return kWideIsUtf16 && c >= 0xD800 && c <= 0xDBFF; }

// The number of units of `text` that a bound of `units` keeps: a surrogate
// pair that the bound would cut apart is left out whole.
std::size_t unitsKept(const wchar_t* text, std::size_t units) {
  if (units > 0 && isHighSurrogate(text[units - 1])) --units;
  return units;
}

// Number of continuation bytes a lead byte of the strict decoder announces, or
// -1 for a byte that cannot start a character (a stray continuation, 0xFE, 0xFF).
int strictTrailCount(unsigned char b) {
  if (b < 0x80) return 0;
  if (b < 0xC0) return -1;
  if (b < 0xE0) return 1;
  if (b < 0xF0) return 2;
  if (b < 0xF8) return 3;
  if (b < 0xFC) return 4;
  if (b < 0xFE) return 5;
  return -1;
}

// Strict decoding of the whole text; false at the first malformed sequence or
// value above U+10FFFF. Overlong forms and encoded surrogates are taken as
// decoded, as the stored texts written by earlier versions may hold them.
bool decodeStrict(std::string_view in, std::wstring* out) {
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(in[i]);
    const int trail = strictTrailCount(lead);
    if (trail < 0) return false;
    if (trail == 0) {
      out->push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    if (n - i - 1 < static_cast<std::size_t>(trail)) return false;
    char32_t value = lead & (0x3F >> trail);
    for (int k = 1; k <= trail; ++k) {
      const auto b = static_cast<unsigned char>(in[i + static_cast<std::size_t>(k)]);
      if (!isContinuation(b)) return false;
      value = (value << 6) | (b & 0x3F);
    }
    if (value > kMaxCodePoint) return false;
    appendWideCodePoint(value, out);
    i += static_cast<std::size_t>(trail) + 1;
  }
  return true;
}

std::string vformat(const char* format, va_list args) {
  if (format == nullptr) return {};
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return {};
  std::string result(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(result.data(), result.size(), format, args);
  result.resize(static_cast<std::size_t>(needed));
  return result;
}

template <typename Text>
Text replaceAllImpl(Text text, std::basic_string_view<typename Text::value_type> from,
                    std::basic_string_view<typename Text::value_type> to) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != Text::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

template <typename Text>
Text joinPathImpl(const Text& left, const Text& right) {
  if (left.empty()) return right;
  const auto last = left.back();
  if (last == '/' || last == '\\') return left + right;
  Text result = left;
  result.push_back(static_cast<typename Text::value_type>(kPathSeparator));
  result += right;
  return result;
}

// Decimal digits with an optional sign, wrapping in the width of Unsigned.
template <typename Unsigned>
bool parseStrict(std::string_view text, Unsigned* value, bool* anyNonZero) {
  Unsigned result = 0;
  bool nonZero = false;
  bool negative = false;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    if (c != '0') nonZero = true;
    result = static_cast<Unsigned>(result * 10u + static_cast<Unsigned>(c - '0'));
  }
  if (negative) result = static_cast<Unsigned>(Unsigned{0} - result);
  *value = result;
  if (anyNonZero != nullptr) *anyNonZero = nonZero;
  return true;
}

template <typename Unsigned>
Unsigned parseLenient(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  Unsigned result = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    result = static_cast<Unsigned>(result * 10u + static_cast<Unsigned>(*p - '0'));
  }
  return negative ? static_cast<Unsigned>(Unsigned{0} - result) : result;
}

}  // namespace

// ---- conversions -----------------------------------------------------------

std::string toUtf8(std::wstring_view text) { return wideToUtf8(text); }

std::string toUtf8Bounded(const wchar_t* text, std::size_t count) {
  if (text == nullptr || count == 0) return {};
  std::size_t length = 0;
  while (length < count - 1 && text[length] != L'\0') ++length;
  // The bound cut the text (it goes on behind it): keep surrogate pairs whole.
  if (length == count - 1 && text[length] != L'\0') length = unitsKept(text, length);
  return toUtf8(std::wstring_view(text, length));
}

bool toWide(std::string_view utf8, std::wstring* out) {
  if (out == nullptr) return false;
  std::wstring decoded;
  decoded.reserve(utf8.size());
  if (!decodeStrict(utf8, &decoded)) return false;
  *out = std::move(decoded);
  return true;
}

std::wstring toWideOrEmpty(std::string_view utf8) {
  std::wstring out;
  if (!toWide(utf8, &out)) return {};
  return out;
}

void toWideBounded(std::string_view utf8, wchar_t* buffer, std::size_t count) {
  if (buffer == nullptr || count == 0) return;
  const std::wstring wide = toWideOrEmpty(utf8);
  const std::size_t n = wide.size() <= count - 1 ? wide.size() : unitsKept(wide.data(), count - 1);
  if (n > 0) std::wmemcpy(buffer, wide.data(), n);
  buffer[n] = L'\0';
}

bool toWideWin(std::string_view utf8, std::wstring* out) {
  if (out == nullptr) return false;
  std::wstring decoded = utf8ToWideLenient(utf8);
  if (decoded.empty()) return false;
  *out = std::move(decoded);
  return true;
}

std::string_view utf8Prefix(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::size_t cut = maxBytes;
  // The byte at `cut` is the first one left out; while it continues a
  // character, that character straddles the bound and is left out whole.
  while (cut > 0 && isContinuation(static_cast<unsigned char>(utf8[cut]))) --cut;
  return utf8.substr(0, cut);
}

void appendWideCodePoint(char32_t c, std::wstring* out) {
  if (kWideIsUtf16 && c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (v >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (v & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

void copyUtf8Bounded(std::string_view utf8, char* buffer, std::size_t count) {
  if (buffer == nullptr || count == 0) return;
  const std::string_view kept = utf8Prefix(utf8, count - 1);
  if (!kept.empty()) std::memcpy(buffer, kept.data(), kept.size());
  buffer[kept.size()] = '\0';
}

// ---- formatting --------------------------------------------------------------

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = vformat(format, args);
  va_end(args);
  return result;
}

std::wstring formatTextW(const wchar_t* format, ...) {
  if (format == nullptr) return {};
  // vswprintf cannot report the length it needs, so the buffer grows from the
  // customary 5120 units until the result fits.
  for (std::size_t size = 5120; size <= (std::size_t{1} << 24); size *= 4) {
    std::wstring buffer(size, L'\0');
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (written >= 0) {
      buffer.resize(static_cast<std::size_t>(written));
      return buffer;
    }
  }
  return {};
}

// ---- other text operations ---------------------------------------------------

std::vector<std::string> splitText(const std::string& text, const std::string& delimiter) {
  if (delimiter.empty()) return {text};
  std::vector<std::string> pieces;
  const std::string padded = text + delimiter;
  std::size_t start = 0;
  std::size_t pos = 0;
  while ((pos = padded.find(delimiter, start)) != std::string::npos) {
    pieces.push_back(padded.substr(start, pos - start));
    start = pos + delimiter.size();
  }
  return pieces;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  return replaceAllImpl(std::move(text), from, to);
}

std::wstring replaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
  return replaceAllImpl(std::move(text), from, to);
}

std::string toBackslashes(std::string path) {
  if constexpr (kPathSeparator == '/') return path;
  return replaceAll(std::move(path), "/", "\\");
}

std::wstring toBackslashes(std::wstring path) {
  if constexpr (kPathSeparator == '/') return path;
  return replaceAll(std::move(path), L"/", L"\\");
}

// ---- decimal conversions -----------------------------------------------------

bool textToInt64(std::string_view text, std::int64_t* out) {
  std::uint64_t value = 0;
  if (out == nullptr || !parseStrict(text, &value, nullptr)) return false;
  *out = static_cast<std::int64_t>(value);
  return true;
}

bool textToInt32(std::string_view text, std::int32_t* out) {
  std::uint32_t value = 0;
  if (out == nullptr || !parseStrict(text, &value, nullptr)) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

bool textToUInt32(std::string_view text, std::uint32_t* out) {
  std::uint32_t value = 0;
  if (out == nullptr || !parseStrict(text, &value, nullptr)) return false;
  *out = value;
  return true;
}

bool textToBool(std::string_view text, bool* out) {
  std::uint64_t value = 0;
  bool nonZero = false;
  if (out == nullptr || !parseStrict(text, &value, &nonZero)) return false;
  *out = nonZero;
  return true;
}

std::int32_t lenientToInt32(const char* text) {
  return static_cast<std::int32_t>(parseLenient<std::uint32_t>(text));
}

std::int64_t lenientToInt64(const char* text) {
  return static_cast<std::int64_t>(parseLenient<std::uint64_t>(text));
}

// ---- paths and files ---------------------------------------------------------

std::string joinPath(const std::string& left, const std::string& right) {
  return joinPathImpl(left, right);
}

std::wstring joinPath(const std::wstring& left, const std::wstring& right) {
  return joinPathImpl(left, right);
}

void splitPath(const std::string& path, std::string* parent, std::string* last) {
  const std::string cut = toBackslashes(path);
  std::string parentPart = cut;
  std::string lastPart = cut;
  const std::size_t pos = cut.rfind(kPathSeparator);
  // A separator in front is the root where one names it ("/x" has the parent
  // "/"); elsewhere the path is not cut there.
  if (pos != std::string::npos && cut.size() > 1 && (pos > 0 || kSeparatorAloneIsRoot)) {
    parentPart = pos == 0 ? std::string(1, kPathSeparator) : cut.substr(0, pos);
    lastPart = cut.substr(pos + 1);
  }
  if (parent != nullptr) *parent = std::move(parentPart);
  if (last != nullptr) *last = std::move(lastPart);
}

std::string toLongPath(const std::string& path) { return longPathForm(path); }

bool isFolder(const std::string& path) { return lookAt(path) == PathKind::kFolder; }

bool isFile(const std::string& path) { return lookAt(path) == PathKind::kFile; }

bool ensureFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && kPathSeparators.find(folder.back()) != std::string_view::npos) {
    folder.pop_back();
  }
  if (folder.empty()) return false;
  if (lookAt(folder) == PathKind::kMissing) {
    std::string parent;
    splitPath(folder, &parent, nullptr);
    // Without a separator the parent is the working folder, which exists.
    if (parent != folder) {
      // The parent's result is not decisive: the folder may still be creatable
      // in a parent that is writable but not readable.
      (void)ensureFolder(parent);
    }
    if (!makeFolder(folder)) return false;
  }
  return isFolder(folder) && mayReadAndWrite(folder);
}

bool deleteFile(const std::string& path) { return removeEntry(path); }

bool removeFolderTree(const std::string& path) {
  // entryAt: a link is never followed into the folder it points at.
  if (entryAt(path) != PathKind::kFolder) return false;
  std::vector<std::string> names;
  if (!listFolder(path, &names)) return false;
  for (const std::string& name : names) {
    const std::string child = joinPath(path, name);
    switch (entryAt(child)) {
      case PathKind::kMissing:
        return false;
      case PathKind::kFolder:
        if (!removeFolderTree(child)) return false;
        break;
      default:
        if (!removeEntry(child)) return false;
        break;
    }
  }
  return removeEmptyFolder(path);
}

bool deletePath(const std::string& path) {
  switch (entryAt(path)) {
    case PathKind::kMissing:
      return false;
    case PathKind::kFolder:
      return removeFolderTree(path);
    default:
      return deleteFile(path);
  }
}

}  // namespace zelkdb
