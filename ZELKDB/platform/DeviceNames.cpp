// isDeviceName (see Files.h): plain text, the same on every system.
#include "ZELKDB/platform/Files.h"

#include <array>
#include <cctype>

namespace zelkdb {

bool isDeviceName(std::string_view name) {
  // Windows reads the part before the first dot, without trailing spaces.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string lower;
  for (char c : base) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  static constexpr std::array<std::string_view, 4> kPlain = {"nul", "con", "prn", "aux"};
  for (std::string_view device : kPlain) {
    if (lower == device) return true;
  }
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

}  // namespace zelkdb
