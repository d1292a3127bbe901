// Parsing of the JSON texts kept in table columns. Every column that holds
// JSON may have been written by another program or by a caller storing text
// as given, so no parse may throw out of the library: the JSON reader throws
// on input nested beyond its stack limit, and this helper turns that (and any
// other exception) into a plain failure.
#ifndef ZELKDB_COMMON_JSONTEXT_H_
#define ZELKDB_COMMON_JSONTEXT_H_

#include <string_view>

namespace Json {
class Value;
}  // namespace Json

namespace zelkdb {

// Parses `text` with a reader at the JSON library's default settings. True
// and `*out` holding the document when the text is JSON; false when it is
// not, when the reader reports an error or throws, or when `out` is null
// (`*out` is then unspecified). Never throws.
[[nodiscard]] bool parseJsonText(std::string_view text, Json::Value* out);

}  // namespace zelkdb

#endif  // ZELKDB_COMMON_JSONTEXT_H_
