#include "ZELKDB/common/JsonText.h"

#include <json/json.h>

#include <memory>
#include <string>

namespace zelkdb {

bool parseJsonText(std::string_view text, Json::Value* out) {
  if (out == nullptr || text.empty()) return false;
  try {
    const Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), out, &errors)) return false;
    return errors.empty();
  } catch (...) {
    // The reader throws (e.g. "Exceeded stackLimit") on deeply nested input,
    // and allocation may throw on huge texts: both mean "not readable".
    return false;
  }
}

}  // namespace zelkdb
