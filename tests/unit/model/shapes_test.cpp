/*
 * Checks the helpers that bring loosely typed values into fixed shapes: kind tests, filtering,
 * number and duration conversion, list and map forms, port texts and deep copies. Most tests walk
 * a table of inputs and print the value's text form on a mismatch. Two styles of failure are kept
 * apart: the number conversions give back a fallback or nothing, while the shape helpers throw an
 * error whose message is compared in full.
 */
#include "model/shapes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "base/errors.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Wraps an empty list depth times, so the result holds depth + 1 lists: 0 gives [] and 2 gives
// [[[]]].
Value nested_lists(int depth) {
  Value v = List{};
  for (int i = 0; i < depth; ++i) {
    List outer;
    // Moving keeps each step from copying the whole tree built so far.
    outer.push_back(std::move(v));
    v = std::move(outer);
  }
  return v;
}

// A NameSet counts as a list. Null, booleans and numbers are none of the three kinds.
TEST(TypeTests, TellKindsApart) {
  const struct {
    Value v;
    bool str, dict, list;
  } cases[] = {
      {"x", true, false, false},      {Map{}, false, true, false},
      {List{}, false, false, true},   {NameSet{"a"}, false, false, true},
      {nullptr, false, false, false}, {true, false, false, false},
      {3, false, false, false},       {2.5, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.str, is_str(c.v)) << text_form(c.v);
    EXPECT_EQ(c.dict, is_dict(c.v)) << text_form(c.v);
    EXPECT_EQ(c.list, is_list(c.v)) << text_form(c.v);
  }
}

// Zero, false, null and empty containers are dropped along with empty texts; 1 and true stay.
TEST(Filteri, KeepsNonEmptyElementsInOrder) {
  EXPECT_EQ(Value(List{"a", 1, true, "b"}),
            Value(filteri(List{"a", "", 0, 1, nullptr, false, true, List{}, Map{}, "b"})));
  EXPECT_EQ((std::vector<std::string>{"ro", "z"}),
            filteri(std::vector<std::string>{"", "ro", "", "z"}));
}

// Fractions are cut towards zero, so -2.9 gives -2. NaN, infinities and numbers beyond int64_t
// fall back. A text may have outer spaces and a sign, but must otherwise be a whole decimal
// number, which rules out "1 2" and "0x10". No row converts to -1, so that value can only be the
// fallback.
TEST(TryInt, ConvertsOrFallsBack) {
  const double nan = std::nan("");
  const struct {
    Value v;
    std::optional<int64_t> want;
  } cases[] = {
      {42, 42},
      {true, 1},
      {false, 0},
      {2.9, 2},
      {-2.9, -2},
      {3.99, 3},
      {nan, -1},
      {INFINITY, -1},
      {-INFINITY, -1},
      {1e300, -1},
      {"12", 12},
      {" 42 \n", 42},
      {"-3", -3},
      {"+7", 7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", -1},
      {"1.5", -1},
      {"0x10", -1},
      {"", -1},
      {"ten", -1},
      {"+", -1},
      {"1 2", -1},
      {nullptr, -1},
      {List{1}, -1},
      {Map{{"a", 1}}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, try_int(c.v, -1)) << text_form(c.v);
  EXPECT_EQ(std::nullopt, try_int("x"));
}

// Unlike try_int, a text too large for the type does not fall back: "1e999" gives infinity. A
// number needs a digit before any exponent and one after the "e", so ".", "e5" and "1e" fail.
TEST(TryFloat, ConvertsOrFallsBack) {
  const struct {
    Value v;
    std::optional<double> want;
  } cases[] = {
      {3, 3.0},
      {2.5, 2.5},
      {true, 1.0},
      {false, 0.0},
      {"0.5", 0.5},
      {" -1e3 ", -1000.0},
      {"+.5", 0.5},
      {"1.", 1.0},
      {"2E-2", 0.02},
      {"inf", INFINITY},
      {"-Infinity", -INFINITY},
      {"1e999", INFINITY},
      {"half", -7.0},
      {".", -7.0},
      {"1e", -7.0},
      {"e5", -7.0},
      {"", -7.0},
      {"0x1p3", -7.0},
      {nullptr, -7.0},
      {List{}, -7.0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, try_float(c.v, -7.0)) << text_form(c.v);
  // NaN is unequal even to itself, so it cannot be a row of the table.
  auto nan = try_float(" NaN ");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(std::nullopt, try_float("x"));
}

// Minutes end in "m" or ":", and the final "s" is optional: "1m30" is 1 * 60 + 30 = 90. Fractions
// of a second in a text are cut, so "1m0.9s" gives 60, but the number 2.5 comes back as it is.
// Zero, false, null and "" give nothing, whereas a text of spaces gives 0.
TEST(StrToSeconds, ReadsDurations) {
  const struct {
    Value v;
    std::optional<Value> want;
  } cases[] = {
      {"10", Value(10)},      {"1m30s", Value(90)},   {"1m30", Value(90)},
      {"1:30", Value(90)},    {"2m", Value(120)},     {"2:", Value(120)},
      {"90s", Value(90)},     {"1.5s", Value(1)},     {"1m0.9s", Value(60)},
      {" 45 ", Value(45)},    {"   ", Value(0)},      {7, Value(7)},
      {2.5, Value(2.5)},      {true, Value(1)},       {"1h", std::nullopt},
      {".5", std::nullopt},   {"1.5m", std::nullopt}, {"10 s", std::nullopt},
      {"1.s", std::nullopt},  {"1ms", std::nullopt},  {"m30", std::nullopt},
      {"1m2m", std::nullopt}, {"", std::nullopt},     {0, std::nullopt},
      {0.0, std::nullopt},    {false, std::nullopt},  {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, str_to_seconds(c.v)) << text_form(c.v);
}

// A well-formed text that does not fit throws, whereas a malformed one only gives nothing.
TEST(StrToSeconds, RejectsWhatItCannotRead) {
  EXPECT_THAT(
      [] { str_to_seconds("99999999999999999999s"); },
      ThrowsMessage<ValueError>(StrEq(R"(duration out of range: "99999999999999999999s")")));
  // The smallest count of minutes that overflows: times 60 it is 9223372036854775860, just above
  // the int64_t maximum of 9223372036854775807. One minute less would fit.
  EXPECT_THAT([] { str_to_seconds("153722867280912931m"); },
              ThrowsMessage<ValueError>(StrEq(R"(duration out of range: "153722867280912931m")")));
  EXPECT_THAT([] { str_to_seconds(List{"10"}); },
              ThrowsMessage<TypeError>(StrEq("duration should be a number or a text, not list")));
}

// In a map, null gives the bare key and an empty text gives "e=", so the two stay distinct.
// Elements of a list pass through unchanged, null included, but a null on its own gives an empty
// list.
TEST(NormAsList, GivesOneListShape) {
  const struct {
    Value v;
    List want;
  } cases[] = {
      {Map{{"a", 1}, {"b", nullptr}, {"c", true}, {"d", 0.5}, {"e", ""}},
       {"a=1", "b", "c=True", "d=0.5", "e="}},
      {"x", {"x"}},
      {5, {5}},
      {"", {""}},
      {nullptr, {}},
      {List{1, "a", nullptr}, {1, "a", nullptr}},
      {NameSet{"n"}, {"n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.want), Value(norm_as_list(c.v))) << text_form(c.v);
  EXPECT_THAT(
      [] {
        norm_as_list(Map{{"a", List{1}}});
      },
      ThrowsMessage<ValueError>(StrEq("value of [a] should be a text or a number, not list")));
}

// Entries split at the first "=", so "C=x=y" maps C to "x=y". A repeated key takes the later value
// but keeps its first place: A ends up as "2" and still comes before B. Empty entries, including
// null and 0, are skipped.
TEST(NormAsDict, GivesOneMapShape) {
  const struct {
    Value v;
    Map want;
  } cases[] = {
      {List{"A=1", "B", "", "C=x=y", "A=2"}, {{"A", "2"}, {"B", nullptr}, {"C", "x=y"}}},
      {List{"a=", nullptr, 0}, {{"a", ""}}},
      {"KEY", {{"KEY", nullptr}}},
      {"x=y", {{"x", "y"}}},
      {"", {}},
      {nullptr, {}},
      {Map{{"b", 1}, {"a", nullptr}}, {{"b", 1}, {"a", nullptr}}},
      {NameSet{"S=1"}, {{"S", "1"}}},
  };
  for (const auto& c : cases) {
    Map got = norm_as_dict(c.v);
    EXPECT_EQ(Value(c.want), Value(got)) << text_form(c.v);
    // Key order is part of the result.
    ASSERT_EQ(c.want.size(), got.size()) << text_form(c.v);
    // Walks both maps in step; the fatal size check above keeps this iterator from running past
    // the end.
    auto w = c.want.begin();
    for (const auto& item : got) EXPECT_EQ((w++)->first, item.first) << text_form(c.v);
  }
}

// The number 5 is rejected as an entry, although the empty value 0 is skipped.
TEST(NormAsDict, RejectsScalarsAndNonTextEntries) {
  const struct {
    Value v;
    const char* message;
  } cases[] = {
      {3, "dictionary or iterable is expected"},
      {true, "dictionary or iterable is expected"},
      {1.5, "dictionary or iterable is expected"},
      {List{"A=1", 5}, R"("key=value" text expected, got int 5)"},
      {List{Map{{"a", 1}}}, R"("key=value" text expected, got dict {'a': 1})"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { norm_as_dict(c.v); }, ThrowsMessage<ValueError>(StrEq(c.message)))
        << text_form(c.v);
}

// With a host address but no published port, the middle slot stays empty: "::1", ":", nothing,
// ":80" gives "::1::80". Only the lowercase "tcp" is dropped. A published 0, an empty host_ip and
// a null protocol count as absent, and mode is not written.
TEST(PortDictToStr, WritesPortTexts) {
  const struct {
    Map port;
    const char* want;
  } cases[] = {
      {{{"target", 80}, {"published", 880}, {"host_ip", "127.0.0.1"}, {"protocol", "udp"}},
       "127.0.0.1:880:80/udp"},
      {{{"target", 80}, {"host_ip", "::1"}}, "::1::80"},
      {{{"target", 80}, {"protocol", "tcp"}}, "80"},
      {{{"target", 80}, {"protocol", "TCP"}}, "80/TCP"},
      {{{"target", 80}, {"published", "8000-8010"}, {"mode", "host"}}, "8000-8010:80"},
      {{{"target", "53"}, {"published", 53}, {"protocol", "udp"}, {"host_ip", ""}}, "53:53/udp"},
      {{{"target", 80}, {"published", 0}, {"protocol", nullptr}}, "80"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, port_dict_to_str(c.port)) << c.want;
  // A target of 0 or null is treated like a missing one.
  for (const Map& bad : {Map{{"published", 880}}, Map{{"target", 0}}, Map{{"target", nullptr}}})
    EXPECT_THAT([&] { port_dict_to_str(bad); },
                ThrowsMessage<ValueError>(StrEq("target container port must be specified")))
        << text_form(Value(bad));
}

// A lone text is taken as one port, but a lone number or map is refused; both must stand in a
// list. There, whole numbers become text, while true is not accepted as a number.
TEST(NormPorts, GivesPortTexts) {
  const struct {
    Value v;
    std::vector<std::string> want;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {List{}, {}},
      {"880:80", {"880:80"}},
      {List{1342, "880:80", Map{{"target", 80}, {"published", 8080}}},
       {"1342", "880:80", "8080:80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, norm_ports(c.v)) << text_form(c.v);
  for (const Value& bad : {Value(List{880.5}), Value(List{nullptr}), Value(List{List{"80"}}),
                           Value(List{true}), Value(80), Value(Map{{"80", "80"}})})
    EXPECT_THAT([&] { norm_ports(bad); },
                ThrowsMessage<TypeError>(StrEq("port should be either string or dict")))
        << text_form(bad);
  // A map of the right kind but without a target gives a ValueError, not the TypeError used for
  // wrong kinds.
  EXPECT_THAT(
      [] {
        norm_ports(List{Map{{"published", 1}}});
      },
      ThrowsMessage<ValueError>(StrEq("target container port must be specified")));
}

TEST(Clone, CopiesWithoutSharing) {
  Value src = Map{{"l", List{1}}, {"s", NameSet{"a"}}};
  Value copy = clone(src);
  EXPECT_EQ(src, copy);
  // Changes a list inside the copy, since sharing would only show below the top level.
  copy.as_map().find("l")->as_list().push_back(2);
  EXPECT_EQ(Value(List{1}), *src.get("l"));
  EXPECT_EQ(Value("x"), clone("x"));
}

// The limit is inclusive: k_max_depth wrappings pass and one more throws. The depth follows the
// constant, but the expected message spells out 1000, so changing the constant means checking this
// text too.
TEST(Clone, RejectsNestingBeyondTheLimit) {
  EXPECT_EQ(nested_lists(k_max_depth), clone(nested_lists(k_max_depth)));
  EXPECT_THAT([] { clone(nested_lists(k_max_depth + 1)); },
              ThrowsMessage<ValueError>(StrEq("value nested deeper than 1000 levels")));
}

}  // namespace
}  // namespace zc
