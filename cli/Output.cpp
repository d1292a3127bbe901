/*
 * Prints listing rows as an aligned text table and JSON values as indented text. Rows are only
 * collected at first, since a column's width depends on its widest cell and is known once all rows
 * are in.
 */
#include "Output.h"

#include <json/writer.h>

#include <memory>

#include "TextConv.h"

namespace zelkdb::cli {

Table::Table(std::vector<std::string> headers, std::vector<bool> numeric)
    : headers_(std::move(headers)), numeric_(std::move(numeric)) {
  // One flag per header, missing ones false, so that printRow can index numeric_ by column.
  numeric_.resize(headers_.size(), false);
}

void Table::addRow(std::vector<std::string> cells) {
  // Also drops surplus cells, which would index past the end of widths and numeric_.
  cells.resize(headers_.size());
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
      // Cannot wrap below zero, because measure has already raised widths[c] to at least this
      // cell's length.
      const std::size_t pad = widths[c] - wideLength(row[c]);
      const bool last = c + 1 == row.size();
      if (numeric_[c]) {
        line.append(pad, ' ');
        line += row[c];
      } else {
        line += row[c];
        // A left-aligned last cell gets no padding, which would only trail at the line's end.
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
  writer->write(value, &out);
  out << '\n';
}

Json::Value jsonInt(long long value) { return Json::Value(static_cast<Json::Int64>(value)); }

}  // namespace zelkdb::cli
