/*
 * Pins the two ways of writing an argument list as text: a bracketed list of quoted literals, and
 * the bare words joined by blanks.
 */
#include "engine/command_line_text.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// Single quotes are used unless the text holds a single quote and no double quote; with both
// present, the single quote is escaped.
TEST(QuotedLiteral, QuotesLikeAPythonLiteral) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", "''"},
      {"zorvan", "'zorvan'"},
      {"it's", R"("it's")"},
      {R"(say "hi")", R"('say "hi"')"},
      {R"(it's "x")", R"('it\'s "x"')"},
      {R"(a\b)", R"('a\\b')"},
      {"a\nb\tc\rd", R"('a\nb\tc\rd')"},
      {std::string("\x01\x1f\x7f", 3), R"('\x01\x1f\x7f')"},
      {"caf\xc3\xa9 \xe2\x82\xac", "'caf\xc3\xa9 \xe2\x82\xac'"},
      {"\xc2\x85", R"('\x85')"},
      {"{{.Name}}", "'{{.Name}}'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.literal, quoted_literal(c.text)) << c.text;
}

TEST(CommandLineForms, BracketedAndBlankJoined) {
  std::vector<std::string> argv{"zorvan", "--version", ""};
  EXPECT_EQ("['zorvan', '--version', '']", bracketed_form(argv));
  // The empty third argument shows only as the trailing blank.
  EXPECT_EQ("zorvan --version ", blank_joined(argv));
  EXPECT_EQ("[]", bracketed_form({}));
}

}  // namespace
}  // namespace zc
