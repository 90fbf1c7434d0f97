/*
 * Pins how loosely typed option values are read as a bool, string, integer or list, with a null
 * value or missing key read as absent.
 */
#include "args/options.h"

#include <gtest/gtest.h>

namespace zc {
namespace {

TEST(Options, ReadersTreatMissingAndNullAsAbsent) {
  Options o{{"flag", true}, {"none", Value()}, {"text", "x"}, {"num", 3}, {"list", List{"a", 2}}};
  EXPECT_TRUE(opt_bool(o, "flag"));
  EXPECT_FALSE(opt_bool(o, "none"));
  EXPECT_FALSE(opt_bool(o, "missing"));
  EXPECT_EQ(std::optional<std::string>("x"), opt_str(o, "text"));
  EXPECT_EQ(std::nullopt, opt_str(o, "none"));
  EXPECT_EQ(std::optional<int64_t>(3), opt_int(o, "num"));
  EXPECT_EQ(std::nullopt, opt_int(o, "missing"));
  // The number 2 comes back as the text "2", and the lone string "x" below becomes a list of one.
  EXPECT_EQ((std::vector<std::string>{"a", "2"}), opt_list(o, "list"));
  EXPECT_EQ((std::vector<std::string>{"x"}), opt_list(o, "text"));
  EXPECT_EQ(std::vector<std::string>{}, opt_list(o, "none"));
}

}  // namespace
}  // namespace zc
