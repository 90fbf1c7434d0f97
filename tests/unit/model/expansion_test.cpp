/*
 * Checks the counting of values in a nested Value and the budget that limits their total.
 */
#include "model/expansion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(Expansion, CountsEveryValueKeysIncluded) {
  EXPECT_EQ(1u, count_values(Value("a")));
  EXPECT_EQ(4u, count_values(Value(List{"a", "b", Map()})));
  // The map, its two keys, the list, its two numbers and the null make 7.
  EXPECT_EQ(7u, count_values(Value(Map{{"a", List{1, 2}}, {"b", Value()}})));
}

TEST(Expansion, TheBudgetEndsWithAClearError) {
  ExpansionBudget budget(10);
  // 4 + 6 reaches the limit of 10 exactly and passes; one more throws.
  budget.spend(4);
  budget.spend(6);
  EXPECT_THAT([&] { budget.spend(1); },
              ThrowsMessage<ValueError>(StrEq("the project expands to more than 10 values")));
}

}  // namespace
}  // namespace zc
