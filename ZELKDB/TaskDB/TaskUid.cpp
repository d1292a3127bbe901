#include "ZELKDB/TaskDB/TaskUid.h"

#include "ZELKDB/platform/Platform.h"

namespace zelkdb {

bool isSafeTaskUid(std::string_view uid) {
  // The empty uid names the file ".db" inside the folder, which is harmless.
  if (uid.find("..") != std::string_view::npos) return false;
  for (char c : uid) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || isReservedInFileName(c)) return false;
  }
  return true;
}

}  // namespace zelkdb
