// The table that `images` prints from the engine's per-container answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zc {

using TableRow = std::vector<std::string>;

// The rows of one engine answer: every line that holds a word is a row of its
// white-space separated words. An answer without words gives no row, so a
// record whose image the engine does not know drops out of the table.
std::vector<TableRow> image_rows(std::string_view engine_output);

// The printed table, one line per row: each cell padded on the right to the
// width of its column (the longest cell, in characters), the cells from the
// fifth on (the size's number and unit) joined into one with the padding
// around them removed, and the cells joined by tabs. Rows of other lengths
// keep all their cells.
std::string image_table_text(const std::vector<TableRow>& rows);

}  // namespace zc
