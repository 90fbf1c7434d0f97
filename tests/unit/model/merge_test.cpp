/*
 * Pins the rules by which a later Compose map is merged into an earlier one. Tables give both maps
 * with either the wanted result or the message for kinds that do not fit. Further tests check that
 * a merged target shares nothing with its sources and that nesting has a limit. The target is
 * changed in place, so each run starts from its own copy.
 */
#include "model/merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/shapes.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A short volume is dropped when a later one has the same container path, the part after the first
// colon: `other:/var/lib/db` removes `data:/var/lib/db`. `/cache` has no colon and so no such
// path, which is why it appears twice. Long volumes are maps and are kept even if their target
// matches. Survivors come first, then the later entries.
TEST(RecMerge, OverridesAndCombinesByKind) {
  const struct {
    const char* name;
    Map earlier, later, want;
  } cases[] = {
      {"ports concatenate",
       {{"ports", List{"80:80"}}},
       {{"ports", List{"443:443"}}},
       {{"ports", List{"80:80", "443:443"}}}},
      {"volumes drop overridden container paths",
       {{"volumes", List{"data:/var/lib/db", "./conf:/etc/app:ro", "/cache"}}},
       {{"volumes", List{"other:/var/lib/db", "/cache"}}},
       {{"volumes", List{"./conf:/etc/app:ro", "/cache", "other:/var/lib/db", "/cache"}}}},
      {"long volumes have no container path",
       {{"volumes", List{Map{{"type", "volume"}, {"target", "/d"}}, "a:/x:ro"}}},
       {{"volumes", List{"b:/d", "/x:/x"}}},
       {{"volumes", List{Map{{"type", "volume"}, {"target", "/d"}}, "b:/d", "/x:/x"}}}},
      {"other lists keep duplicates",
       {{"dns", List{"a:/x"}}},
       {{"dns", List{"b:/x"}}},
       {{"dns", List{"a:/x", "b:/x"}}}},
      {"command is replaced",
       {{"command", List{"a", "b"}}},
       {{"command", List{"c"}}},
       {{"command", List{"c"}}}},
      {"command may become null",
       {{"entrypoint", List{"a"}}},
       {{"entrypoint", nullptr}},
       {{"entrypoint", nullptr}}},
      {"command at depth",
       {{"x", Map{{"command", "a"}, {"k", 1}}}},
       {{"x", Map{{"command", List{"b"}}}}},
       {{"x", Map{{"command", List{"b"}}, {"k", 1}}}}},
      {"maps merge in order",
       {{"environment", Map{{"X", "1"}, {"Y", "2"}}}},
       {{"environment", Map{{"Y", "3"}, {"Z", "4"}}}},
       {{"environment", Map{{"X", "1"}, {"Y", "3"}, {"Z", "4"}}}}},
      {"maps merge at every depth",
       {{"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "1g"}, {"cpus", "1"}}}}}}}},
       {{"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "2g"}}}}}}}},
       {{"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "2g"}, {"cpus", "1"}}}}}}}}},
      {"scalars: the later wins",
       {{"image", "a"}, {"n", nullptr}},
       {{"image", "b"}, {"n", nullptr}},
       {{"image", "b"}, {"n", nullptr}}},
      {"a later boolean counts as an integer",
       {{"privileged", 1}},
       {{"privileged", true}},
       {{"privileged", true}}},
      {"name sets unite",
       {{"_aliases", NameSet{"a"}}},
       {{"_aliases", NameSet{"b", "a"}}},
       {{"_aliases", NameSet{"a", "b"}}}},
      {"key order: earlier keys keep places, new keys follow in source order",
       {{"b", 1}, {"a", 1}},
       {{"c", 2}, {"a", 2}, {"d", 2}},
       {{"b", 1}, {"a", 2}, {"c", 2}, {"d", 2}}},
  };
  for (const auto& c : cases) {
    Map copy_target = c.earlier;
    EXPECT_EQ(Value(c.want), Value(rec_merge_one(copy_target, c.later))) << c.name;
    // The second run goes through the form that may take the source apart, so it needs a fresh
    // target and a source of its own; both forms must agree.
    Map move_target = c.earlier;
    Map moved = c.later;
    EXPECT_EQ(Value(c.want), Value(rec_merge_one(move_target, std::move(moved)))) << c.name;
  }
}

// Kinds must match, with one exception in one direction: true may follow 1, but 1 may not follow
// true. Null fits only null here, unlike for command and entrypoint, which are simply replaced.
// The message names the innermost key, so a clash under x and y is reported as `[z]`.
TEST(RecMerge, RejectsKindMismatches) {
  const struct {
    Map earlier, later;
    const char* message;
  } cases[] = {
      {{{"ports", List{"80"}}},
       {{"ports", "80"}},
       "can't merge value of [ports] of type list and str"},
      {{{"ports", nullptr}},
       {{"ports", List{"80"}}},
       "can't merge value of [ports] of type NoneType and list"},
      {{{"image", "a"}},
       {{"image", nullptr}},
       "can't merge value of [image] of type str and NoneType"},
      {{{"privileged", true}},
       {{"privileged", 1}},
       "can't merge value of [privileged] of type bool and int"},
      {{{"cpus", 1.5}}, {{"cpus", 2}}, "can't merge value of [cpus] of type float and int"},
      {{{"x", Map{{"y", Map{{"z", List{}}}}}}},
       {{"x", Map{{"y", Map{{"z", Map{}}}}}}},
       "can't merge value of [z] of type list and dict"},
      {{{"_aliases", NameSet{"a"}}},
       {{"_aliases", List{"b"}}},
       "can't merge value of [_aliases] of type set and list"},
      {{{Value(1), "a"}}, {{Value(1), 2}}, "can't merge value of [1] of type str and int"},
  };
  for (const auto& c : cases) {
    Map target = c.earlier;
    EXPECT_THAT([&] { rec_merge_one(target, c.later); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.message;
  }
}

TEST(RecMerge, MergesSourcesInTurnWithoutSharing) {
  Map base = {{"image", "x"}, {"ports", List{"80"}}};
  Map over = {{"ports", List{"81"}}, {"labels", Map{{"a", "1"}}}};
  Map last = {{"image", "y"}};
  Map target;
  // Sources apply from left to right, so the image of `last` wins and the ports are joined as 80,
  // 81.
  rec_merge(target, base, over, last);
  EXPECT_EQ(Value(Map{{"image", "y"}, {"ports", List{"80", "81"}}, {"labels", Map{{"a", "1"}}}}),
            Value(target));
  // Writing through the target would show up in `base` or `over` if lists or maps had been taken
  // over without a copy.
  target.find("ports")->as_list().push_back("82");
  target.find("labels")->as_map().set("b", "2");
  EXPECT_EQ(Value(List{"80"}), *base.find("ports"));
  EXPECT_EQ(Value(Map{{"a", "1"}}), *over.find("labels"));
}

// Wraps the leaf map `depth` times, so the result has depth + 1 maps: nested_maps(0) is the bare
// `{leaf: 1}`.
Map nested_maps(int depth) {
  Map m = {{"leaf", 1}};
  for (int i = 0; i < depth; ++i) {
    Map outer;
    // Moving keeps each step cheap; a copy would walk the whole chain again at every level.
    outer.set("k", std::move(m));
    m = std::move(outer);
  }
  return m;
}

TEST(RecMerge, RejectsNestingBeyondTheLimit) {
  Map target = nested_maps(k_max_depth);
  // Both sides have the same keys, so the merge descends to the leaf, and k_max_depth wrappers are
  // still accepted.
  EXPECT_NO_THROW(rec_merge_one(target, nested_maps(k_max_depth)));
  Map deep = nested_maps(k_max_depth + 1);
  EXPECT_THAT([&] { rec_merge_one(deep, nested_maps(k_max_depth + 1)); },
              ThrowsMessage<ValueError>(StrEq("value nested deeper than 1000 levels")));
  Map empty;
  // With an empty target there is no common key to descend into, yet the depth is still checked.
  // The cast selects the form that copies its source, since a temporary would otherwise be moved
  // from.
  EXPECT_THAT([&] { rec_merge_one(empty, static_cast<const Map&>(nested_maps(k_max_depth + 2))); },
              ThrowsMessage<ValueError>(StrEq("value nested deeper than 1000 levels")));
}

}  // namespace
}  // namespace zc
