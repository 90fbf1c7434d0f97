/*
 * Checks that duration_seconds turns unit texts such as 1m30s (60 + 30 = 90) and plain numbers
 * into seconds, and returns nullopt for negative values, booleans, unknown units and digits left
 * without a unit after one.
 */
#include "model/duration.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(DurationSeconds, GoStyleTextsAndNumbers) {
  const struct {
    Value given;
    std::optional<double> seconds;
  } cases[] = {
      {"1m30s", 90.0},
      {"500ms", 0.5},
      {"2.5s", 2.5},
      {"1h", 3600.0},
      {"10us", 1e-5},
      {"3", 3.0},
      {"1.5", 1.5},
      {7, 7.0},
      {0.25, 0.25},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"10x", std::nullopt},
      {"1s5", std::nullopt},
      {"-1s", std::nullopt},
      {-2, std::nullopt},
      {true, std::nullopt},
      {"1..5s", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<double> got = duration_seconds(c.given);
    // Presence is compared first and fatally, so both optionals hold a value when they are
    // dereferenced below.
    ASSERT_EQ(c.seconds.has_value(), got.has_value()) << text_form(c.given);
    if (got) {
      EXPECT_DOUBLE_EQ(*c.seconds, *got) << text_form(c.given);
    }
  }
}

}  // namespace
}  // namespace zc
