/*
 * Checks the two line splitters against tables of inputs: one keeps blank lines and carriage
 * returns, the other drops both.
 */
#include "base/lines.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(SplitLines, SplitsAtLineFeedsOnly) {
  const struct {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},           {"a", {"a"}}, {"a\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}},
      {"a\r\n", {"a\r"}}, {"\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, split_lines(c.text)) << c.text;
}

// In "a\r\n\r\nb\r\n" the middle line holds only its carriage return, which counts as a line end,
// so the line is blank and is dropped.
TEST(NonEmptyLines, DropsBlankLinesAndLineEnds) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},   {"a\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "b"}}, {"a\r\n\r\nb\r\n", {"a", "b"}},
      {"\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, non_empty_lines(c.text)) << c.text;
}

}  // namespace
}  // namespace zc
