/*
 * Checks how the engine's image listing is split into rows and laid out as a table. image_rows
 * cuts text into words, and image_table_text pads the cells and joins them with tabs. The engine's
 * size is two words, so it fills two cells that must be printed as one column.
 */
#include "commands/image_table.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// The number is padded to the width of "SIZE" and the unit follows without a tab, so 142 gives
// "142 MB" but 1.02 gives "1.02GB".
TEST(ImageTable, KeepsTheSizeTogetherInTheLastColumn) {
  std::vector<TableRow> rows{{"CONTAINER", "REPOSITORY", "TAG", "IMAGE ID", "SIZE", ""}};
  for (auto& r : image_rows("proj_web_1 localhost/web latest 3f2a 142 MB\n")) rows.push_back(r);
  for (auto& r : image_rows("proj_db_1 localhost/postgres 16 9c1d 1.02 GB\n")) rows.push_back(r);
  EXPECT_EQ(
      "CONTAINER \tREPOSITORY        \tTAG   \tIMAGE ID\tSIZE\n"
      "proj_web_1\tlocalhost/web     \tlatest\t3f2a    \t142 MB\n"
      "proj_db_1 \tlocalhost/postgres\t16    \t9c1d    \t1.02GB\n",
      image_table_text(rows));
}

// Short rows are not filled up, and the last cell of a row gets no padding.
TEST(ImageTable, RowsOfOtherLengthsKeepTheirCells) {
  const struct {
    const char* what;
    std::vector<TableRow> rows;
    std::string text;
  } cases[] = {
      {"a size of one word",
       {{"CONTAINER", "REPOSITORY", "TAG", "IMAGE ID", "SIZE", ""},
        {"p_a_1", "r", "t", "i", "12MB"}},
       "CONTAINER\tREPOSITORY\tTAG\tIMAGE ID\tSIZE\n"
       "p_a_1    \tr         \tt  \ti       \t12MB\n"},
      {"a row without size",
       {{"p_long_name_1", "repo", "tag", "id", "1", "MB"}, {"p_b_1", "r"}},
       "p_long_name_1\trepo\ttag\tid\t1MB\n"
       "p_b_1        \tr\n"},
      {"quiet rows", {{"3f2a9c1d"}, {"9c1d"}}, "3f2a9c1d\n9c1d\n"},
      {"no rows", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, image_table_text(c.rows)) << c.what;
}

// The first letter is two bytes in UTF-8 but one character, so it needs one space to match "ab".
TEST(ImageTable, WidthsCountCharactersNotBytes) {
  std::vector<TableRow> rows{{"ä", "x"}, {"ab", "y"}};
  EXPECT_EQ("ä \tx\nab\ty\n", image_table_text(rows));
}

// Runs of blanks and tabs separate words, and lines without a word give no row.
TEST(ImageRows, EveryLineWithWordsIsARow) {
  const struct {
    const char* output;
    std::vector<TableRow> rows;
  } cases[] = {
      {"", {}},
      {"\n  \n", {}},
      {"a  b\tc\n", {{"a", "b", "c"}}},
      {"a b\n\nc d\n", {{"a", "b"}, {"c", "d"}}},
      {"sha256\n", {{"sha256"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rows, image_rows(c.output)) << c.output;
}

}  // namespace
}  // namespace zc
