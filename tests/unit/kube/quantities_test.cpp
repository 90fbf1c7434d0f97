/*
 * Checks the conversion of Compose sizes, CPU counts and durations, given as text or as numbers,
 * to Kubernetes quantities and whole seconds. Input that cannot be converted gives an empty
 * optional rather than an error, and so do booleans where they are tried.
 */
#include "kube/quantities.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

// "1.5G" keeps its fraction as "1.5Gi", but a bare "1.5" would be a fraction of a byte and is
// refused.
TEST(SizeQuantity, ComposeUnitsArePowersOf1024) {
  const struct {
    Value size;
    std::optional<std::string> quantity;
  } cases[] = {
      {"512m", "512Mi"},        {"1g", "1Gi"},        {"1.5G", "1.5Gi"},
      {"64k", "64Ki"},          {"2tb", "2Ti"},       {"100", "100"},
      {"100b", "100"},          {"5Gi", "5Gi"},       {" 8 mb ", "8Mi"},
      {536870912, "536870912"}, {1024.0, "1024"},     {"1.5", std::nullopt},
      {"12x", std::nullopt},    {"g", std::nullopt},  {"-1m", std::nullopt},
      {-5, std::nullopt},       {true, std::nullopt}, {Value(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.quantity, size_quantity(c.size)) << text_form(c.size);
}

// 0.0001 is a tenth of a thousandth and still gives "1m"; zero itself gives nothing.
TEST(CpuQuantity, FractionsInThousandths) {
  const struct {
    Value cpus;
    std::optional<std::string> quantity;
  } cases[] = {
      {"0.5", "500m"},        {0.3, "300m"},        {"2", "2"},        {4, "4"},
      {1.5, "1500m"},         {0.0001, "1m"},       {0, std::nullopt}, {"-1", std::nullopt},
      {"many", std::nullopt}, {true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.quantity, cpu_quantity(c.cpus)) << text_form(c.cpus);
}

// A started second counts as whole: "500ms" gives 1 and 2.5 gives 3. A bare number is in seconds.
TEST(DurationSeconds, GoDurationsRoundedUp) {
  const struct {
    Value duration;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"10s", 10},
      {"1m30s", 90},
      {"1h", 3600},
      {"500ms", 1},
      {"1.5s", 2},
      {"2m", 120},
      {"90", 90},
      {45, 45},
      {2.5, 3},
      {"0s", 0},
      {"10", 10},
      {"1d", std::nullopt},
      {"s", std::nullopt},
      {"", std::nullopt},
      {"-5s", std::nullopt},
      {-1, std::nullopt},
      {"10s garbage", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.seconds, whole_seconds(c.duration)) << text_form(c.duration);
}

}  // namespace
}  // namespace zc
