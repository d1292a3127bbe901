// Object frames: a frame of any bytes is refused or opened without a crash
// and within its plaintext bound; inner bytes of any kind, wrapped in a
// valid check digest, reach the decompressor and come out within the bound
// or refused; any plaintext round-trips under every compression.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "format/BinaryCodec.h"
#include "format/ObjectCodec.h"

using namespace zelkdb::cli::format;

namespace {

constexpr std::size_t kBound = 1 << 20;

// An unencrypted frame around inner: inner, then its check digest.
std::string noneFrame(std::string_view ad, std::string_view inner) {
  std::string all;
  BinaryWriter(all).varint(ad.size());
  all.append(ad).append(inner);
  unsigned char check[kNoneOverhead];
  crypto_generichash(check, sizeof check, reinterpret_cast<const unsigned char*>(all.data()),
                     all.size(), nullptr, 0);
  return std::string(inner) + std::string(reinterpret_cast<const char*>(check), sizeof check);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StoreKeys none;
  static StoreKeys sealed;
  static bool ready = [] {
    unsigned char master[kKeyBytes] = {0x42};
    return sealed.setMaster(master) == FormatCode::kOk;
  }();
  FUZZ_CHECK(ready);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string plain, error;
  for (StoreKeys* keys : {&none, &sealed}) {
    ObjectCodec codec(*keys, {});
    if (codec.open("ad", input, kBound, plain, error) == FormatCode::kOk) {
      FUZZ_CHECK(plain.size() <= kBound);
    }
  }
  ObjectCodec codec(none, {});
  const FormatCode code = codec.open("ad", noneFrame("ad", input), kBound, plain, error);
  FUZZ_CHECK(code == FormatCode::kOk ? plain.size() <= kBound : !error.empty());
  if (size <= 4096) {
    for (const char* option : {"auto", "none", "zstd:3"}) {
      Compression compression;
      FUZZ_CHECK(parseCompression(option, compression, error));
      ObjectCodec roundTrip(sealed, compression);
      const std::string name = sealed.objectName(input.data(), input.size());
      std::string frame;
      FUZZ_CHECK(roundTrip.encodeObject(name, input, frame) == FormatCode::kOk);
      FUZZ_CHECK(roundTrip.decodeObject(name, frame, plain, error) == FormatCode::kOk);
      FUZZ_CHECK(plain == input);
    }
  }
  return 0;
}
