/*
 * Checks the .env reader at two levels: parse_dotenv turns text into an ordered Map, and
 * dotenv_to_dict does the same for a file. A name without an equals sign maps to null, which stays
 * distinct from the empty string of a name with nothing after it. The tables cover quoting,
 * comments and values that span lines.
 */
#include "model/dotenv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/errors.h"
#include "value_printer.h"

namespace zc {
namespace {

// The first equals sign ends the name, so ZORVAN_X=a=b gives a=b. The # in the URL follows a
// slash, not a blank, and so starts no comment.
TEST(ParseDotenv, ReadsPlainLinesBackUnchanged) {
  Map env = parse_dotenv(
      "COMPOSE_PROJECT_DIR=/home/u/my "
      "app\nCOMPOSE_FILE=a.yml:b.yml\nZORVAN_X=a=b\nEMPTY=\nURL=http://h/#frag\n");
  EXPECT_EQ(Value(Map{{"COMPOSE_PROJECT_DIR", "/home/u/my app"},
                      {"COMPOSE_FILE", "a.yml:b.yml"},
                      {"ZORVAN_X", "a=b"},
                      {"EMPTY", ""},
                      {"URL", "http://h/#frag"}}),
            Value(env));
}

TEST(ParseDotenv, AppliesTheLineRules) {
  const struct {
    const char* line;
    Value value;  // of the name N
  } cases[] = {
      {"N=1", "1"},
      {"N", nullptr},
      {"  N  ", nullptr},
      {"export N=x", "x"},
      {"export   N = x", "x"},
      {"N = \"v\"", "v"},
      {"N =\t'v w' ", "v w"},
      {"N=x # note", "x"},
      {"N=x\t#note", "x"},
      {"N=x#y", "x#y"},
      {"N=x   ", "x"},
      {"N=  lead", "lead"},
      {"N='a #b \\n $X'", "a #b \\n $X"},
      {"N='q' # c", "q"},
      {"N='q'x", "'q'x"},
      {"N='open", "'open"},
      {"N=\"a\\nb\\t\\\\\\\"c\\$\"", "a\nb\t\\\"c\\$"},
      {"N=\"x\"  ", "x"},
      {"N=\"open", "\"open"},
      {"N=''", ""},
      {"N=1\r", "1"},
  };
  for (const auto& c : cases) {
    Map env = parse_dotenv(c.line);
    ASSERT_EQ(1u, env.size()) << c.line;
    EXPECT_EQ(c.value, *env.find("N")) << c.line;
  }
}

TEST(ParseDotenv, DoubleQuotedValuesSpanLines) {
  const struct {
    const char* text;
    Value n;
    // Shows that parsing resumes at the right line: a value that swallowed too much would lose A.
    Value after;  // the value of A, on the line after N's value
  } cases[] = {
      {"N=\"one\ntwo\\n\nthree\"\nA=1\n", "one\ntwo\n\nthree", "1"},
      {"N=\"one\r\ntwo\" # c\r\nA=1\r\n", "one\ntwo", "1"},
      {"N = \"-----BEGIN KEY-----\nabc=\n-----END KEY-----\"\nA=1",
       "-----BEGIN KEY-----\nabc=\n-----END KEY-----", "1"},
      // Never closed, or followed by more than a comment: the first line alone.
      {"N=\"open\nA=1\n", "\"open", "1"},
      {"N=\"a\nb\" x\nA=1\n", "\"a", "1"},
  };
  for (const auto& c : cases) {
    Map env = parse_dotenv(c.text);
    EXPECT_EQ(c.n, *env.find("N")) << c.text;
    ASSERT_NE(nullptr, env.find("A")) << c.text;
    EXPECT_EQ(c.after, *env.find("A")) << c.text;
  }
}

// A repeated name takes the later value but keeps its first place, so A=2 still comes before B.
// The line =orphan has no name and is dropped, while export=3 defines a name called export.
TEST(ParseDotenv, SkipsCommentsAndBlankLinesAndKeepsFirstPositions) {
  Map env = parse_dotenv("# head\n\n   \n  # indented\nA=1\n=orphan\nB\nA=2\nexport=3\n");
  std::vector<std::pair<Value, Value>> items(env.begin(), env.end());
  std::vector<std::pair<Value, Value>> expected = {{"A", "2"}, {"B", nullptr}, {"export", "3"}};
  EXPECT_EQ(expected, items);
}

TEST(DotenvToDict, ReadsRegularFilesOnly) {
  std::string path = ::testing::TempDir() + "dotenv_test.env";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(path) << "A=1\nB\n";
  EXPECT_EQ(Value(Map{{"A", "1"}, {"B", nullptr}}), Value(dotenv_to_dict(path)));
  EXPECT_TRUE(dotenv_to_dict(::testing::TempDir() + "no-such.env").empty());
  std::remove(path.c_str());
  // /dev/zero has no end, so it has to be refused before any attempt to read it whole.
  for (std::string other : {std::string("/dev/zero"), ::testing::TempDir()}) {
    EXPECT_THAT([&] { dotenv_to_dict(other); },
                ::testing::ThrowsMessage<RuntimeError>(
                    ::testing::StrEq("cannot read " + other + ": not a regular file")));
  }
}

}  // namespace
}  // namespace zc
