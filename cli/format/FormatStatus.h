// The results of the store's format readers and writers. Every reader of
// bytes that DEST holds answers one of these codes and, where it fails, a
// message that says what was wrong; none of them throws or crashes on
// damaged input.
#ifndef ZELKDB_CLI_FORMAT_FORMATSTATUS_H_
#define ZELKDB_CLI_FORMAT_FORMATSTATUS_H_

namespace zelkdb::cli::format {

enum class FormatCode {
  kOk = 0,
  kDamaged,          // the bytes are not what the format allows (or fail their check)
  kUnsupported,      // a version or a kind this build does not know
  kWrongPassphrase,  // the key file is whole, but the passphrase does not open it
  kTooLarge,         // a length beyond the format's bounds
  kReadFailed,       // the reader under the format failed
  kWriteFailed,      // the writer under the format failed
  kInvalidArgument,  // the caller asked for something the format cannot hold
  kCryptoFailed,     // the crypto library failed (not started, out of memory)
};

// A short lower-case text of a code ("damaged", "wrong passphrase", ...).
const char* formatCodeText(FormatCode code);

}  // namespace zelkdb::cli::format

#endif  // ZELKDB_CLI_FORMAT_FORMATSTATUS_H_
