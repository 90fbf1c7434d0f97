#include "commands/image_table.h"

#include <algorithm>

#include "base/lines.h"
#include "base/text.h"

namespace zc {

namespace {

// The size is printed as a number and a unit; from this cell on, the cells
// make up the one size column.
constexpr size_t k_size_cell = 4;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<TableRow> image_rows(std::string_view engine_output) {
  std::vector<TableRow> rows;
  for (std::string_view line : split_lines(engine_output)) {
    TableRow row;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_blank(line[i])) ++i;
      size_t start = i;
      while (i < line.size() && !is_blank(line[i])) ++i;
      if (i > start) row.emplace_back(line.substr(start, i - start));
    }
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

std::string image_table_text(const std::vector<TableRow>& engine_rows) {
  // The cells are the engine's text: names and tags a registry chose.
  std::vector<TableRow> rows;
  rows.reserve(engine_rows.size());
  for (const auto& row : engine_rows) {
    TableRow& shown = rows.emplace_back();
    for (const auto& cell : row) shown.push_back(visible(cell));
  }
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], char_count(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    std::string size;
    for (size_t i = 0; i < row.size(); ++i) {
      std::string cell = row[i] + std::string(widths[i] - char_count(row[i]), ' ');
      if (i >= k_size_cell) {
        size += cell;
        continue;
      }
      if (i) line += '\t';
      line += cell;
    }
    if (row.size() > k_size_cell) {
      line += '\t';
      line += trim_blanks(size);
    }
    // A row shorter than the header would otherwise end in padding.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace zc
