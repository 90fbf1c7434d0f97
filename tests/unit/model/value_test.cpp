#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/json.h"
#include "model/value.h"
#include "model/yaml.h"
#include "value_printer.h"

namespace zc {
namespace {

// Appended rather than "k" + std::to_string(i): GCC 12 reports a false
// -Wrestrict for that sum once it is inlined.
std::string numbered(const char* stem, long i) {
  return std::string(stem).append(std::to_string(i));
}

Value sample_tree() {
  return Map{{"services", Map{{"web", Map{{"image", "nginx"}, {"ports", List{"80:80"}}}}}},
             {"volumes", Map{{"data", Value()}}}};
}

TEST(ValueSharing, AWriteThroughOneCopyIsNeverSeenThroughAnother) {
  Value original = sample_tree();
  Value copy = original;
  copy.as_map()["services"].as_map()["web"].as_map().set("image", "httpd");
  copy.as_map()["services"].as_map()["web"].as_map()["ports"].as_list().emplace_back("443:443");
  EXPECT_EQ(sample_tree(), original);

  Value third = copy;
  original.as_map().erase("volumes");
  EXPECT_EQ(copy, third);
  EXPECT_EQ(*copy.get("services")->get("web")->get("image"), Value("httpd"));
  EXPECT_FALSE(original.get("volumes"));
}

TEST(ValueSharing, AssigningAPartOfAValueToItself) {
  // The source lives inside the tree the assignment replaces.
  Value tree = List{Map{{"k", "v"}}, "x"};
  tree = tree.as_list()[0];
  EXPECT_EQ(Value(Map{{"k", "v"}}), tree);

  Value same_kind = List{List{"inner"}};
  same_kind = same_kind.as_list()[0];
  EXPECT_EQ(Value(List{"inner"}), same_kind);

  Value shared = List{List{"inner"}};
  Value keep = shared;
  shared = shared.as_list()[0];
  EXPECT_EQ(Value(List{"inner"}), shared);
  EXPECT_EQ(Value(List{List{"inner"}}), keep);

  Value self = sample_tree();
  const Value& alias = self;
  self = alias;
  EXPECT_EQ(sample_tree(), self);
}

TEST(ValueSharing, ACopyOfAMapKeepsItsIndex) {
  Map big;
  for (int i = 0; i < 100; ++i) big.set(numbered("k", i), i);
  Map copy = big;
  copy.set("k5", "changed");
  copy.erase("k0");
  copy.set("new", true);
  EXPECT_EQ(*big.find("k5"), Value(5));
  EXPECT_EQ(*big.find("k0"), Value(0));
  EXPECT_FALSE(big.find("new"));
  EXPECT_EQ(*copy.find("k5"), Value("changed"));
  EXPECT_FALSE(copy.find("k0"));
  EXPECT_EQ(*copy.find("k99"), Value(99));
  EXPECT_EQ(*copy.find("new"), Value(true));
  EXPECT_EQ(copy.size(), 100u);
}

// A table made by reserve holds every entry from the first, also in a copy
// whose storage is full and in maps that stay below the size that indexes.
TEST(MapIndex, ReservedTableStaysCompleteThroughCopiesAndRepeatedKeys) {
  Map m;
  m.reserve(40);
  for (int i = 0; i < 10; ++i) m.set(numbered("k", i), i);
  m.set("k3", "again");
  Map copy = m;  // storage exactly full: the next set grows it
  copy.set("late", 1);
  copy.set(5, "int key");
  copy.set("k4", "replaced");
  EXPECT_EQ(copy.size(), 12u);
  EXPECT_EQ(*copy.find("k3"), Value("again"));
  EXPECT_EQ(*copy.find("k4"), Value("replaced"));
  EXPECT_EQ(*copy.find("late"), Value(1));
  EXPECT_EQ(*copy.find(Value(5)), Value("int key"));
  EXPECT_EQ(*m.find("k4"), Value(4));
  EXPECT_FALSE(m.find("late"));
}

TEST(MapIndex, FindsEveryKeyThroughGrowthEraseAndMixedKeys) {
  Map m;
  for (int i = 0; i < 1000; ++i) {
    m.set(numbered("key-", i), i);
    if (i % 7 == 0) m.set(i, "int key");  // non-text keys stay out of the index
  }
  for (int i = 0; i < 1000; i += 3) ASSERT_TRUE(m.erase(numbered("key-", i)));
  for (int i = 0; i < 1000; ++i) {
    const Value* v = m.find(numbered("key-", i));
    if (i % 3 == 0) {
      EXPECT_FALSE(v) << i;
    } else {
      ASSERT_TRUE(v) << i;
      EXPECT_EQ(*v, Value(i));
    }
  }
  EXPECT_EQ(*m.find(Value(7)), Value("int key"));
  EXPECT_FALSE(m.find("7"));
  // A replaced value keeps its place.
  auto position = [&](const Value& key) {
    size_t at = 0;
    for (const auto& item : m) {
      if (item.first == key) return at;
      ++at;
    }
    return at;
  };
  size_t before = position("key-1");
  m.set("key-1", "again");
  EXPECT_EQ(position("key-1"), before);
  EXPECT_EQ(*m.find("key-1"), Value("again"));
}

// A model large enough to be handed over in several pieces.
Value large_model() {
  Map services;
  for (int i = 0; i < 3000; ++i)
    services.set(
        numbered("svc", i),
        Map{{"image", numbered("registry.example.com/team/svc:", i)},
            {"environment", Map{{"TEXT", "it's \"quoted\"\nand multi-line\n"}, {"NUM", "0755"}}},
            {"command", List{"/bin/server", "--port", i}}});
  return Map{{"services", std::move(services)}, {"name", "big"}};
}

TEST(Streaming, PiecesMakeTheWholeText) {
  Value model = large_model();
  std::string yaml;
  size_t yaml_pieces = 0;
  write_yaml(model, [&](std::string_view piece) {
    ++yaml_pieces;
    EXPECT_EQ(piece.back(), '\n');  // whole lines only
    yaml += piece;
  });
  EXPECT_GT(yaml_pieces, 2u);
  EXPECT_EQ(yaml, write_yaml(model));

  std::string json;
  size_t json_pieces = 0;
  to_json(model, [&](std::string_view piece) {
    ++json_pieces;
    json += piece;
  });
  EXPECT_GT(json_pieces, 2u);
  EXPECT_EQ(json, to_json(model));
}

// `config` prints the model piece by piece as it is written. Dependencies
// share one condition node, whose text the writer keeps and reuses: the
// pieces must still make the text written whole wherever they are cut, at
// any depth at which the shared node stands.
TEST(Streaming, SharedConditionTextAcrossPieces) {
  const Value started = Map{{"condition", "service_started"}};
  auto name = [](int i) { return std::string("s").append(std::to_string(i)); };
  Map services;
  for (int i = 0; i < 400; ++i) {
    Map deps;
    for (int j = 0; j < 400; j += 1 + i % 3)
      if (j != i) deps.set(name(j), started);
    services.set(name(i), Map{{"image", "busybox"},
                              {"depends_on", std::move(deps)},
                              {"x-nested", Map{{"again", Map{{"a", started}, {"b", started}}}}}});
  }
  const Value model = Map{{"services", std::move(services)}};
  std::string yaml;
  size_t pieces = 0;
  write_yaml(model, [&](std::string_view piece) {
    ++pieces;
    EXPECT_EQ(piece.back(), '\n');
    yaml += piece;
  });
  EXPECT_GT(pieces, 20u);
  EXPECT_EQ(yaml, write_yaml(model));
}

}  // namespace
}  // namespace zc

namespace zc {
namespace {

TEST(NameSetIndex, LargeAndSmallSetsAgreeOnMembershipAndEquality) {
  NameSet forward, backward, small{"b", "a"};
  for (int i = 0; i < 500; ++i) {
    EXPECT_TRUE(forward.insert(numbered("name-", i)));
    EXPECT_TRUE(backward.insert(numbered("name-", 499 - i)));
  }
  EXPECT_FALSE(forward.insert("name-7"));
  EXPECT_EQ(forward.size(), 500u);
  EXPECT_TRUE(forward.contains("name-499"));
  EXPECT_FALSE(forward.contains("name-500"));
  EXPECT_EQ(forward, backward);  // order is not part of a set
  backward.insert("extra");
  EXPECT_NE(forward, backward);
  EXPECT_EQ(small, (NameSet{"a", "b"}));
  EXPECT_NE(small, (NameSet{"a", "c"}));
  EXPECT_EQ(forward.names().front(), "name-0");  // insertion order kept
}

// Reserving sizes the table once; whenever it is done, before the first name
// or among them, and whether it is too small or ample, the set ends the same.
TEST(NameSetIndex, ReservingChangesNothingButTheWork) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back(numbered("s", i * 7 % 60));  // repeats
  NameSet plain;
  for (const auto& n : names) plain.insert(n);
  for (size_t at : {0u, 1u, 15u, 16u, 40u}) {
    for (size_t room : {0u, 10u, 16u, 60u, 500u}) {
      NameSet reserved;
      for (size_t i = 0; i < names.size(); ++i) {
        if (i == at) reserved.reserve(room);
        const bool first_time = std::find(names.begin(), names.begin() + static_cast<long>(i),
                                          names[i]) == names.begin() + static_cast<long>(i);
        EXPECT_EQ(reserved.insert(names[i]), first_time);
      }
      EXPECT_EQ(reserved.names(), plain.names()) << at << " " << room;
      for (int i = 0; i < 70; ++i)
        EXPECT_EQ(reserved.contains(numbered("s", i)), plain.contains(numbered("s", i)));
    }
  }
}

}  // namespace
}  // namespace zc
