/*
 * Moves Values out of variables and out of their own tree, then checks both what arrives and what
 * stays behind.
 */
#include <gtest/gtest.h>

#include "model/value.h"
#include "value_printer.h"

namespace zc {
namespace {

TEST(ValueMove, LeavesTheSourceNullAndUsable) {
  Value src = List{"a", Map{{"k", "v"}}};
  Value dst = std::move(src);
  EXPECT_TRUE(src.is_null());  // NOLINT(bugprone-use-after-move)
  Value copy = src;
  EXPECT_TRUE(copy.is_null());
  EXPECT_EQ(Value(List{"a", Map{{"k", "v"}}}), dst);
}

TEST(ValueMove, MovesAChildIntoItsParent) {
  Value tree = List{Map{{"k", "v"}}};
  // The source lives inside the list being replaced, so it must outlive that list's release.
  tree = std::move(tree.as_list()[0]);
  EXPECT_EQ(Value(Map{{"k", "v"}}), tree);
}

}  // namespace
}  // namespace zc
