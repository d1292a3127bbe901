// The key file reader: nothing escapes; an accepted file is the text its
// fields write (the reader accepts only the form the writer makes); an
// accepted file of small limits opens or answers "wrong passphrase", never
// anything else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "format/StoreKeys.h"

using namespace zelkdb::cli::format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  KeyFile file;
  std::string error;
  const FormatCode code = parseKeyFile(text, file, error);
  if (code != FormatCode::kOk) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(keyFileText(file) == text);
  if (file.limits.memlimit <= (1u << 20) && file.limits.opslimit <= 2) {
    StoreKeys keys;
    const FormatCode opened = openKeys(text, "fuzz", keys, error);
    FUZZ_CHECK(opened == FormatCode::kOk || opened == FormatCode::kWrongPassphrase);
    FUZZ_CHECK((opened == FormatCode::kOk) == (keys.encrypted() || file.mode == EncryptionMode::kNone));
  }
  return 0;
}
