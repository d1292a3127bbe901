/*
 * Maps each code to a string literal, which callers may keep and must not free.
 */
#include "FormatStatus.h"

namespace zelkdb::cli::format {

const char* formatCodeText(FormatCode code) {
  switch (code) {
    case FormatCode::kOk: return "ok";
    case FormatCode::kDamaged: return "damaged";
    case FormatCode::kUnsupported: return "unsupported format";
    case FormatCode::kWrongPassphrase: return "wrong passphrase";
    case FormatCode::kTooLarge: return "too large";
    case FormatCode::kReadFailed: return "read failed";
    case FormatCode::kWriteFailed: return "write failed";
    case FormatCode::kInvalidArgument: return "invalid argument";
    case FormatCode::kCryptoFailed: return "crypto library failed";
  }
  // With no default label above, compilers can warn about a code left out; values outside the
  // enumeration end here.
  return "unknown";
}

}  // namespace zelkdb::cli::format
