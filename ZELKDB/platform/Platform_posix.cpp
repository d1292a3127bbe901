// Linux implementation of the platform services (see Platform.h): the
// stand-ins for the Windows shell, kernel and conversion calls.
#include "ZELKDB/platform/Platform.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "ZELKDB/common/TextUtils.h"

namespace zelkdb {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  // A HOME that is set but empty is treated like an unset one and leads to the password database.
  if (home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    // pw_dir points into buffer, so it has to be copied into the returned string before the buffer
    // goes away.
    return result->pw_dir;
  }
  return std::string();
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::mutex& overrideMutex() {
  // A function-local static is built on first use, and thread-safely, so the mutex is ready even
  // for a call made during static initialisation elsewhere.
  static std::mutex mutex;
  return mutex;
}

std::string& appDataOverride() {
  static std::string folder;
  return folder;
}

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendUtf8(char32_t c, std::string* out) {
  // Surrogates and values past U+10FFFF have no UTF-8 form. Replacing them first means the
  // branches below see only encodable values, and four bytes always suffice.
  if (c > kMaxCodePoint || isSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC gives E2, 82, AC.
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// ---- folders ----------------------------------------------------------------

std::string commonAppDataFolder() {
  {
    // The override is shared by all threads. The returned string is copied while the guard is
    // still held, so a concurrent setter cannot change it halfway.
    std::lock_guard<std::mutex> guard(overrideMutex());
    if (!appDataOverride().empty()) return appDataOverride();
  }
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] != '\0') return withoutTrailingSlash(xdg);
  // Creating an entry in a folder takes search permission (X_OK) as well as write permission.
  if (::access("/var/lib", W_OK | X_OK) == 0) return "/var/lib";
  const std::string home = homeFolder();
  if (home.empty()) return std::string();
  return withoutTrailingSlash(home) + "/.local/share";
}

void setCommonAppDataFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> guard(overrideMutex());
  // An empty folder stays empty here, which is the state commonAppDataFolder() reads as no
  // override.
  appDataOverride() = withoutTrailingSlash(folder);
}

std::string userLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return withoutTrailingSlash(state) + "/zelkdb/log";
  const std::string home = homeFolder();
  if (home.empty()) return std::string();
  return withoutTrailingSlash(home) + "/.local/state/zelkdb/log";
}

std::string executablePath() {
  std::vector<char> buffer(1024);
  while (buffer.size() <= (std::size_t{1} << 20)) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // readlink() adds no terminator and does not report a cut path. A length equal to the buffer
    // size is therefore ambiguous, and the read is repeated with twice the room, up to 1 MiB;
    // beyond that the answer is empty.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

// ---- time -------------------------------------------------------------------

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool utcTime(std::time_t time, std::tm* parts) {
  // gmtime_r fills the caller's struct, where gmtime would return a buffer shared between threads.
  return parts != nullptr && ::gmtime_r(&time, parts) != nullptr;
}

// ---- wide text --------------------------------------------------------------

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Going through the unsigned type keeps a 16-bit signed wchar_t from being sign-extended into
    // a huge value.
    auto unit = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    if (kWideIsUtf16 && unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const auto next =
          static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half holds 10 bits of the value less 0x10000. D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. A half without its partner skips this and becomes U+FFFD in
        // appendUtf8().
        unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    appendUtf8(unit, &out);
  }
  return out;
}

// Lenient decoding of well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF); each maximal ill-formed subpart becomes one U+FFFD, as the
// Windows converter does.
std::wstring utf8ToWideLenient(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<wchar_t>(b0));
      ++i;
      continue;
    }
    int trail = 0;
    // Range allowed for the first trailing byte only; some lead bytes narrow it below.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t value = 0;
    // C0 and C1 are left out because they could only start overlong forms; they land in the last
    // branch with stray trailing bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      trail = 1;
      value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      trail = 2;
      value = b0 & 0x0F;
      // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
      // surrogate.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      trail = 3;
      value = b0 & 0x07;
      // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
      // exceed U+10FFFF.
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      appendWideCodePoint(kReplacement, &out);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < trail; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(in[j]);
      const unsigned char min = k == 0 ? lo : 0x80;
      const unsigned char max = k == 0 ? hi : 0xBF;
      // The break skips ++j, so the offending byte is not consumed and is decoded afresh as a
      // possible lead byte. E2 82 41 gives one U+FFFD and then "A".
      if (b < min || b > max) {
        ok = false;
        break;
      }
      // Each trailing byte adds 6 bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
      value = (value << 6) | (b & 0x3F);
    }
    appendWideCodePoint(ok ? value : kReplacement, &out);
    // j is at least i + 1, so every round advances, even when the first trailing byte is bad.
    i = j;
  }
  return out;
}

// ---- file names ---------------------------------------------------------------

bool isReservedInFileName(char c) { return c == '/' || c == '\\'; }

}  // namespace zelkdb
