// A JSON array written one element at a time, so that a long listing (a
// version may hold a million files) needs no document of it all in memory.
// Each element is written as printJson writes a value.
#ifndef ZELKDB_CLI_JSONARRAYWRITER_H_
#define ZELKDB_CLI_JSONARRAYWRITER_H_

#include <json/value.h>

#include <ostream>
#include <sstream>
#include <string>

#include "Output.h"

namespace zelkdb::cli {

class JsonArrayWriter {
 public:
  explicit JsonArrayWriter(std::ostream& out) : out_(out) { out_ << "["; }
  JsonArrayWriter(const JsonArrayWriter&) = delete;
  JsonArrayWriter& operator=(const JsonArrayWriter&) = delete;

  void add(const Json::Value& element) {
    std::ostringstream text;
    printJson(text, element);
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    out_ << (empty_ ? "\n" : ",\n") << s;
    empty_ = false;
  }
  // Closes the array; call once, after the last element.
  void finish() { out_ << (empty_ ? "]\n" : "\n]\n"); }

 private:
  std::ostream& out_;
  bool empty_ = true;
};

}  // namespace zelkdb::cli

#endif  // ZELKDB_CLI_JSONARRAYWRITER_H_
