/*
 * Makes text of uncertain encoding fit for a terminal or a JSON reader, and lays out tables. The
 * text functions rest on sequenceAt, which decodes one UTF-8 sequence and answers 0 for a bad
 * start, leaving the caller's loop to reject that byte, escape it or replace it. Table escapes
 * cells when they are added and measures them when it prints, so the widths count the escaped
 * text. printJson repairs a copy of the value before writing it.
 */
#include "Output.h"

#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "TextConv.h"

namespace zelkdb::cli {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, 0 when it
// starts none; `codePoint` receives its value.
std::size_t sequenceAt(std::string_view bytes, char32_t* codePoint) {
  // bytes must not be empty: the lead byte is read before any length is checked, so callers loop
  // only while text is left.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length;
  char32_t value;
  char32_t least;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    // Continuation bytes (0x80 to 0xBF) start nothing, 0xC0 and 0xC1 could only start overlong
    // forms, and leads from 0xF5 up lie beyond U+10FFFF.
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Catches what the lead byte lets through: E0 80 80 decodes to 0, below the least 0x800
  // (overlong), ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void appendHexByte(unsigned char byte, std::string* out) {
  // Four characters, such as \x1b, and the terminating null.
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", byte);
  out->append(text);
}

// `bytes` with every byte that starts no valid sequence replaced by U+FFFD.
std::string lenientUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c;
    std::size_t n = sequenceAt(bytes, &c);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      // Skipping a single byte lets decoding resume at the next one: E9 20 41 becomes U+FFFD, a
      // space and A.
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// Makes every text in `value` valid UTF-8 (see printJson).
void makeValidUtf8(Json::Value& value) {
  if (value.isObject()) {
    // getMemberNames returns a separate list, so adding "Bytes" members inside the loop neither
    // disturbs it nor gets them visited.
    for (const std::string& name : value.getMemberNames()) {
      Json::Value& member = value[name];
      if (member.isString()) {
        // A copy, because the member is overwritten before its raw bytes are turned into hex.
        const std::string text = member.asString();
        if (!isValidUtf8(text)) {
          member = lenientUtf8(text);
          value[lenientUtf8(name) + "Bytes"] = hexOf(text);
        }
      } else {
        makeValidUtf8(member);
      }
    }
  } else if (value.isArray()) {
    for (Json::Value& element : value) {
      if (element.isString()) {
        const std::string text = element.asString();
        // An element has no name to derive a "Bytes" member from, so its raw bytes are not kept.
        if (!isValidUtf8(text)) element = lenientUtf8(text);
      } else {
        makeValidUtf8(element);
      }
    }
  }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t c;
    const std::size_t n = sequenceAt(bytes, &c);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c;
    const std::size_t n = sequenceAt(text, &c);
    if (n == 0) {
      appendHexByte(static_cast<unsigned char>(text[0]), &out);
      text.remove_prefix(1);
      continue;
    }
    if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c < 0x20 || c == 0x7F) {
      appendHexByte(static_cast<unsigned char>(c), &out);
    } else if (c >= 0x80 && c <= 0x9F) {
      // Each byte of a C1 control is escaped: U+0085 shows as \xc2\x85, which keeps it distinct
      // from a stray byte 85, shown as \x85.
      for (std::size_t i = 0; i < n; ++i) appendHexByte(static_cast<unsigned char>(text[i]), &out);
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string nearestName(const std::string& word, const std::vector<std::string>& names) {
  // Edit distance (insert, delete, replace, and swap of two neighbours).
  auto distance = [](const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i bytes of a and the first j bytes of b; row and
    // column 0 are pure deletions and insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        // Two swapped neighbours cost one edit instead of two replacements, so "sl" is 1 away from
        // "ls".
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    return d[a.size()][b.size()];
  };
  // A word of 2 bytes allows 1 edit, one of 7 allows 3; the clamp keeps 1 for an empty word and 3
  // for long ones.
  const std::size_t limit = std::clamp<std::size_t>((word.size() + 2) / 3, 1, 3);
  std::string best;
  // Starting one above the limit leaves best empty when no name is near enough; the strict
  // comparison below keeps the first of equally near names.
  std::size_t bestDistance = limit + 1;
  for (const std::string& name : names) {
    const std::size_t dist = distance(word, name);
    if (dist < bestDistance) {
      best = name;
      bestDistance = dist;
    }
  }
  return best;
}

Table::Table(std::vector<std::string> headers, std::vector<bool> numeric)
    : headers_(std::move(headers)), numeric_(std::move(numeric)) {
  // print reads a flag for every column, so a short list is filled up with false.
  numeric_.resize(headers_.size(), false);
}

void Table::addRow(std::vector<std::string> cells) {
  // Cells beyond the headers are dropped too: print indexes widths and flags by column.
  cells.resize(headers_.size());
  for (std::string& cell : cells) cell = escapeControls(cell);
  rows_.push_back(std::move(cells));
}

void Table::print(std::ostream& out) const {
  std::vector<std::size_t> widths(headers_.size(), 0);
  auto measure = [&widths](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], wideLength(row[c]));
    }
  };
  measure(headers_);
  for (const auto& row : rows_) measure(row);

  auto printRow = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Cannot wrap below zero, since widths holds the maximum over the headers and all rows.
      const std::size_t pad = widths[c] - wideLength(row[c]);
      const bool last = c + 1 == row.size();
      if (numeric_[c]) {
        line.append(pad, ' ');
        line += row[c];
      } else {
        line += row[c];
        // The last column stays unpadded so that lines do not end in blanks.
        if (!last) line.append(pad, ' ');
      }
      if (!last) line += "  ";
    }
    out << line << '\n';
  };
  printRow(headers_);
  std::vector<std::string> rule;
  rule.reserve(widths.size());
  for (std::size_t w : widths) rule.emplace_back(w, '-');
  printRow(rule);
  for (const auto& row : rows_) printRow(row);
}

void printJson(std::ostream& out, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  Json::Value valid = value;
  makeValidUtf8(valid);
  writer->write(valid, &out);
  out << '\n';
}

// The cast selects one constructor; where Int64 is long, a plain long long would be ambiguous.
Json::Value jsonInt(long long value) { return Json::Value(static_cast<Json::Int64>(value)); }

}  // namespace zelkdb::cli
