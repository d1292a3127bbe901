// The list of damaged objects: a plaintext of any bytes is refused with a
// message or read as object names that encode back to a list of the same
// names; a sealed list of any bytes is refused with a message or read as
// such names; any list of names round-trips through the sealed form.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "format/BinaryCodec.h"
#include "format/DamagedList.h"

using namespace zelkdb::cli::format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StoreKeys none;
  static StoreKeys sealed;
  static bool ready = [] {
    unsigned char master[kKeyBytes] = {0x42};
    return sealed.setMaster(master) == FormatCode::kOk;
  }();
  FUZZ_CHECK(ready);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> names;
  std::string error;
  if (decodeDamagedList(input, names, error) == FormatCode::kOk) {
    for (const auto& name : names) FUZZ_CHECK(isDigestHex(name));
    std::vector<std::string> again;
    FUZZ_CHECK(decodeDamagedList(encodeDamagedList(names), again, error) == FormatCode::kOk);
    FUZZ_CHECK(std::set<std::string>(again.begin(), again.end()) ==
               std::set<std::string>(names.begin(), names.end()));
  } else {
    FUZZ_CHECK(!error.empty() && names.empty());
  }

  for (StoreKeys* keys : {&none, &sealed}) {
    ObjectCodec codec(*keys, {});
    StringReaderAt reader(input);
    std::vector<std::string> read;
    error.clear();
    if (readDamagedList(reader, codec, read, error) == FormatCode::kOk) {
      for (const auto& name : read) FUZZ_CHECK(isDigestHex(name));
    } else {
      FUZZ_CHECK(!error.empty() && read.empty());
    }
    // The names the plaintext gave, sealed and read back.
    StringWriter out;
    if (writeDamagedList(out, codec, names, error) == FormatCode::kOk) {
      StringReaderAt back(out.bytes());
      FUZZ_CHECK(readDamagedList(back, codec, read, error) == FormatCode::kOk);
      FUZZ_CHECK(std::set<std::string>(read.begin(), read.end()) ==
                 std::set<std::string>(names.begin(), names.end()));
    }
  }
  return 0;
}
