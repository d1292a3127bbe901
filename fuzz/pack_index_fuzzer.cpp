// Pack readers: a pack of any bytes is refused or read without a crash; an
// index plaintext of any bytes is refused or read as entries that tile the
// objects up to the index, which encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "format/BinaryCodec.h"
#include "format/ByteIO.h"
#include "format/PackFormat.h"

using namespace zelkdb::cli::format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StoreKeys none;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<PackEntry> entries;
  std::string error;
  {
    ObjectCodec codec(none, {});
    StringReaderAt reader(input);
    if (readPackIndex(reader, codec, entries, error) == FormatCode::kOk) {
      for (const PackEntry& e : entries) {
        std::string plain;
        (void)readPackedObject(reader, e, codec, plain, error);
        FUZZ_CHECK(plain.size() <= kMaxObjectPlainBytes);
      }
    } else {
      FUZZ_CHECK(entries.empty() && !error.empty());
    }
  }
  // The first 2 bytes: where the objects end; the rest: an index plaintext.
  if (size < 2) return 0;
  const std::uint64_t indexOffset = data[0] | (static_cast<std::uint64_t>(data[1]) << 8);
  const std::string_view plain = input.substr(2);
  if (parsePackIndex(plain, indexOffset, entries, error) != FormatCode::kOk) {
    FUZZ_CHECK(entries.empty() && !error.empty());
    return 0;
  }
  std::uint64_t end = 0;
  for (const PackEntry& e : entries) {
    FUZZ_CHECK(e.offset == end && e.length > 0 && isDigestHex(e.name));
    end += e.length;
  }
  FUZZ_CHECK(end == indexOffset);
  FUZZ_CHECK(encodePackIndex(entries) == plain);
  return 0;
}
