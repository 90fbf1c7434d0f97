/*
 * Checks how references to variables are replaced in texts and in nested values. Tables of texts
 * go through rec_subs with one constant environment, and the returned Value or the thrown message
 * is compared. Later tests pass whole maps and lists to see what happens to keys, shared nodes and
 * very deep nesting.
 */
#include "model/interpolation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/shapes.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// E is empty, N is null and U is left out, so the tables can tell these states apart: `-` and `?`
// act on unset or null, while `:-` and `:?` act on an empty text too.
const Map k_env = {
    {"HOME", "/h"}, {"HOME_DIR", "/hd"}, {"A", "a"}, {"E", ""}, {"N", nullptr},
    {"I", 7},       {"Q", "'x y'"},
};

// Defaults are taken literally and end at the first closing brace: `${U:-${B}}` yields the default
// `${B` followed by the leftover `}`. In `$$$HOME` the first two dollars become one, then `$HOME`
// is replaced, giving `$/h`.
TEST(RecSubs, ReplacesEveryReferenceForm) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"$HOME/x", "/h/x"},
      {"${HOME}x", "/hx"},
      {"$HOME_DIR/x", "/hd/x"},
      {"$$HOME", "$HOME"},
      {"$$$HOME", "$/h"},
      {"$${HOME}", "${HOME}"},
      {"${U:-x}", "x"},
      {"${E:-x}", "x"},
      {"${A:-x}", "a"},
      {"${U-x}", "x"},
      {"${E-x}", ""},
      {"${N-def}", "def"},
      {"${N:-def}", "def"},
      {"${E?oops}", ""},
      {"${A:?oops}", "a"},
      {"$U|${U}|${U:-}", "||"},
      {"${I}", "7"},
      {"$Q", "'x y'"},
      {"${U:-a:b $HOME\nc}", "a:b $HOME\nc"},
      {"${U:-${B}}", "${B}"},
      {"${U-}", ""},
      {"$A$A", "aa"},
      {"x$A.y", "xa.y"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(c.want), rec_subs(c.text, k_env)) << c.text;
}

TEST(RecSubs, LeavesDollarSignsThatBeginNoReference) {
  for (const char* text : {"$1", "${1}", "${1A}", "${}", "${A:+x}", "${A:}", "${A", "${A:-x", "$",
                           "a$", "cost $ 5", "${ A}", "${A }", "$-", "${A?x", "$ {A}"})
    EXPECT_EQ(Value(text), rec_subs(text, k_env)) << text;
  // A malformed reference is copied through and scanning goes on behind it, so the valid `$A`
  // still becomes `a`.
  EXPECT_EQ(Value("${1}a"), rec_subs("${1}$A", k_env));
  EXPECT_EQ(Value("$A"), rec_subs("$$A", k_env));
}

TEST(RecSubs, ErrorFormsRaiseTheirText) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"${TAG:?TAG is required}", "TAG is required"},
      {"x ${U?unset: $HOME}", "unset: $HOME"},
      {"${E:?empty}", "empty"},
      {"${N?null}", "null"},
      {"${U:?}", "required variable U is missing a value"},
      {"${U?}", "required variable U is missing a value"},
      {"${E:?}", "required variable E is missing a value"},
  };
  // An empty error text is replaced by a standard message naming the variable; a given text is
  // raised as written, with `$HOME` left in it.
  for (const auto& c : cases)
    EXPECT_THAT([&] { rec_subs(c.text, k_env); }, ThrowsMessage<RuntimeError>(StrEq(c.message)))
        << c.text;
}

TEST(RecSubs, WalksMapsAndListsButNeverKeys) {
  const Map env = {{"X", "1"}};
  Value in = Map{{"${X}", "$X"},
                 {"l", List{1, "$X", nullptr, true, 2.5}},
                 {"m", Map{{"$X", Map{{"k", "${X}"}}}}},
                 {"s", NameSet{"$X"}}};
  // The name set comes back as a list, the one place where the kind of a container changes.
  Value want = Map{{"${X}", "1"},
                   {"l", List{1, "1", nullptr, true, 2.5}},
                   {"m", Map{{"$X", Map{{"k", "1"}}}}},
                   {"s", List{"1"}}};
  Value got = rec_subs(in, env);
  EXPECT_EQ(want, got);
  // The form that reuses its input gives the same value.
  EXPECT_EQ(want, rec_subs(Value(in), env));
  auto key = got.as_map().begin();
  EXPECT_EQ(Value("${X}"), key->first);
  // Growing the result's list must leave the input's five elements alone.
  got.as_map().find("l")->as_list().push_back(3);
  EXPECT_EQ(5u, in.get("l")->as_list().size());
  for (const Value& scalar : {Value(nullptr), Value(false), Value(3), Value(1.5)})
    EXPECT_EQ(scalar, rec_subs(scalar, env)) << text_form(scalar);
}

// Entries that share one node: each gets the substituted copy, and the
// shared node itself is left as it was.
TEST(RecSubs, EntriesSharingANodeAreAllSubstituted) {
  const Value plain = Map{{"condition", "service_started"}};
  const Value ref = Map{{"condition", "${A}"}};
  const Value in = Map{{"p", plain}, {"q", plain}, {"r", ref}, {"s", ref}, {"t", plain}};
  const Value out = rec_subs(in, k_env);
  const Value a = Map{{"condition", "a"}};
  EXPECT_EQ(out, Value(Map{{"p", plain}, {"q", plain}, {"r", a}, {"s", a}, {"t", plain}}));
  EXPECT_EQ(ref, Value(Map{{"condition", "${A}"}}));
}

TEST(RecSubs, RejectsNestingBeyondTheLimit) {
  Value deep = "$X";
  for (int i = 0; i < k_max_depth; ++i) {
    List outer;
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_NO_THROW(rec_subs(deep, {}));
  // The k_max_depth lists around the text were accepted; one map more crosses the limit.
  Map top;
  top.set("k", std::move(deep));
  deep = std::move(top);
  EXPECT_THAT([&] { rec_subs(deep, {}); },
              ThrowsMessage<ValueError>(StrEq("value nested deeper than 1000 levels")));
  // The moving form comes last because it gives `deep` away.
  EXPECT_THAT([&] { rec_subs(std::move(deep), {}); },
              ThrowsMessage<ValueError>(StrEq("value nested deeper than 1000 levels")));
}

}  // namespace
}  // namespace zc
