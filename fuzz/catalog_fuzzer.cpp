// The catalog reader: catalog objects of any bytes (the input, cut into
// objects where it holds the separator "\xff\xfe\xfd") are refused or read
// as items that pass the format's checks, and those items, written again and
// read again, are the same items.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "format/CatalogFormat.h"

using namespace zelkdb::cli::format;

namespace {

class Objects : public CatalogSink, public CatalogSource {
 public:
  std::vector<std::string> objects;
  std::size_t next = 0;
  FormatCode writeCatalogObject(std::string_view plain) override {
    objects.emplace_back(plain);
    return FormatCode::kOk;
  }
  FormatCode readCatalogObject(std::string& plain, bool& end, std::string&) override {
    end = next == objects.size();
    if (!end) plain = objects[next++];
    return FormatCode::kOk;
  }
};

// Every item of a catalog, or false at its first failure.
bool readAll(Objects& source, std::vector<CatalogItem>& items) {
  CatalogReader reader(source);
  for (;;) {
    CatalogItem item;
    bool more = false;
    std::string error;
    if (reader.next(item, more, error) != FormatCode::kOk) {
      FUZZ_CHECK(!error.empty());
      // A failed reader stays failed.
      FUZZ_CHECK(reader.next(item, more, error) != FormatCode::kOk && !more);
      return false;
    }
    if (!more) return true;
    FUZZ_CHECK(checkCatalogItem(item, error));
    items.push_back(std::move(item));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Objects source;
  for (std::size_t at = 0;;) {
    const std::size_t cut = input.find("\xff\xfe\xfd", at);
    source.objects.emplace_back(input.substr(at, cut == std::string_view::npos ? cut : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 3;
  }
  std::vector<CatalogItem> items;
  if (!readAll(source, items)) return 0;
  Objects again;
  CatalogWriter writer(again, 64);
  std::string error;
  for (const CatalogItem& item : items) FUZZ_CHECK(writer.add(item, error) == FormatCode::kOk);
  FUZZ_CHECK(writer.finish() == FormatCode::kOk);
  std::vector<CatalogItem> back;
  FUZZ_CHECK(readAll(again, back));
  FUZZ_CHECK(back == items);
  return 0;
}
