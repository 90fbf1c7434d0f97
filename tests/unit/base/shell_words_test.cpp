/*
 * Checks the splitting of text into words and the two quoting functions that go the other way.
 * Splitting removes quotes and backslashes but expands nothing, so $HOME and * stay as typed. One
 * quoting function is fed back through the splitter to show that words survive the trip; the other
 * is checked for never giving a line feed in these cases.
 */
#include "base/shell_words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Within double quotes a backslash disappears only before a character it can escape: \" becomes a
// quote, while \f keeps both characters. Quotes make a word even when empty, so '' gives one empty
// word and empty text gives none.
TEST(SplitWords, SplitsLikeAPosixShell) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {R"(echo "a b" 'c d')", {"echo", "a b", "c d"}},
      {R"(a\ b)", {"a b"}},
      {"#x", {"#x"}},
      {"  lead   trail  ", {"lead", "trail"}},
      {"", {}},
      {"''", {""}},
      {R"(a""b)", {"ab"}},
      {R"("a\"b" "c\\d" "e\f")", {"a\"b", "c\\d", "e\\f"}},
      {R"('a\b')", {"a\\b"}},
      {"--log-level debug", {"--log-level", "debug"}},
      {"x\ty\nz", {"x", "y", "z"}},
      {"$HOME *", {"$HOME", "*"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, split_words(c.text)) << c.text;
}

TEST(SplitWords, RejectsUnclosedQuotesAndTrailingBackslash) {
  EXPECT_THAT([] { split_words("echo \"abc"); },
              ThrowsMessage<ValueError>(StrEq("No closing quotation")));
  EXPECT_THAT([] { split_words("echo 'abc"); },
              ThrowsMessage<ValueError>(StrEq("No closing quotation")));
  EXPECT_THAT([] { split_words("echo abc\\"); },
              ThrowsMessage<ValueError>(StrEq("No escaped character")));
}

// A single quote cannot stand inside single quotes, so for it's the quoting closes them, adds the
// quote within double quotes and opens them again.
TEST(ShellQuote, QuotesOnlyWhatNeedsIt) {
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"pg_isready", "pg_isready"},
      {"-U", "-U"},
      {"a/b.c:d=e,f@g%h+i", "a/b.c:d=e,f@g%h+i"},
      {"", "''"},
      {"a b", "'a b'"},
      {"it's", "'it'\"'\"'s'"},
      {"$(rm)", "'$(rm)'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.quoted, shell_quote(c.word)) << c.word;
}

TEST(ShellQuote, RoundTripsThroughSplit) {
  for (const char* w : {"a b", "it's", "\"q\"", "back\\slash", "", "semi;colon", "tab\there"})
    EXPECT_EQ(std::vector<std::string>{w}, split_words(shell_quote(w))) << w;
}

// The $'...' form is used when control characters are present. The bell's escape has exactly two
// hex digits, so the 7 after it stays a character; the C++ literal is split there because its own
// hex escapes take every digit that follows.
TEST(ShellQuoteLine, KeepsEveryWordOnOneLine) {
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"it's", "'it'\"'\"'s'"},
      {"echo a\necho 'b'\n", "$'echo a\\necho \\'b\\'\\n'"},
      {"tab\there\\", "$'tab\\there\\\\'"},
      {"bell\x07"
       "7",
       "$'bell\\x077'"},
      {"cr\r", "$'cr\\r'"},
  };
  for (const auto& c : cases) {
    const std::string got = shell_quote_line(c.word);
    EXPECT_EQ(c.quoted, got) << c.word;
    EXPECT_EQ(std::string::npos, got.find('\n')) << c.word;
  }
}

}  // namespace
}  // namespace zc
