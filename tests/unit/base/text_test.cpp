/*
 * Checks how text is made fit for a terminal and how its characters are counted in UTF-8.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// The bytes c2 9b encode one control character, shown as a single \x9b, while c2 a0 is kept. The
// explicit length 5 keeps the NUL and the x after it, where a plain literal would end at the NUL.
TEST(Visible, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain-name_1.0", "plain-name_1.0"},
      {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},  // UTF-8 stays
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},                // retitles the window
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "31m",
       "csi\\x9b31m"},  // the one-character CSI of C1
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"cut\xc2", "cut\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, visible(c.text)) << c.shown;
}

TEST(CharCount, CountsCharactersNotBytes) {
  EXPECT_EQ(0u, char_count(""));
  EXPECT_EQ(4u, char_count("caf\xc3\xa9"));
  EXPECT_EQ(1u, char_count("\xe2\x9c\x93"));
}

}  // namespace
}  // namespace zc
