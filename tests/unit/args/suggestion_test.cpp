/*
 * Covers the hint for a mistyped word: edit_distance counts the edits between two words, and
 * closest_name picks a listed name only when the distance is small for the word's length.
 */
#include "args/suggestion.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// Two neighbours swapped count as one edit, so "pu" to "up" costs 1, where two single changes
// would cost 2.
TEST(EditDistance, CountsInsertionsDeletionsChangesAndSwaps) {
  const struct {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {
      {"up", "up", 0},   {"", "up", 2},           {"upp", "up", 1},
      {"uo", "up", 1},   {"pu", "up", 1},         {"--detahc", "--detach", 1},
      {"logs", "ls", 2}, {"restart", "start", 2}, {"kill", "down", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.distance, edit_distance(c.a, c.b)) << c.a << " " << c.b;
}

TEST(ClosestName, OnlyASlipOfTheKeyboardGetsASuggestion) {
  const std::vector<std::string> commands{"up", "down", "ps", "pull", "push", "logs", "ls"};
  const struct {
    const char* word;
    std::optional<std::string> hint;
  } cases[] = {
      {"upp", "up"},          {"dwon", "down"},
      {"lgos", "logs"},       {"pusj", "push"},
      {"pul", "pull"},        {"x", std::nullopt},
      {"pa", std::nullopt},  // one edit in two characters is a different word
      {"zzzz", std::nullopt}, {"downloads", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.hint, closest_name(c.word, commands)) << c.word;

  const std::vector<std::string> options{"-h", "--help", "-d", "--detach", "--no-deps"};
  EXPECT_EQ("--detach", closest_name("--detahc", options));
  EXPECT_EQ("--no-deps", closest_name("--nodeps", options));
  // One change away from both "-h" and "-d", but that is half of a two-character word, so there is
  // no hint.
  EXPECT_EQ(std::nullopt, closest_name("-x", options));
}

}  // namespace
}  // namespace zc
