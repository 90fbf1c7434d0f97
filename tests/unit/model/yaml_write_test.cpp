/*
 * Compares the text from write_yaml with exact expected output, then reads written text back and
 * expects the same model. The exact cases fix layout, key order, quoting and number forms. The
 * round trip passes the model through in_written_order first, because the writer sorts keys and
 * map equality notices order. It relies on read_yaml, so a failure there may come from either
 * side.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "model/yaml.h"
#include "value_printer.h"

namespace zc {
namespace {

// The model as the writer lays it out: keys of every map in the writer's
// order, name sets as lists. Map equality is order-sensitive.
Value in_written_order(const Value& v) {
  // Lists keep their order; only the maps inside them are rearranged.
  if (v.is_list()) {
    List out;
    for (const auto& e : v.as_list()) out.push_back(in_written_order(e));
    return out;
  }
  // A name set is written as a list, so it can only come back as one.
  if (v.is_set()) return List(v.as_set().begin(), v.as_set().end());
  if (!v.is_map()) return v;
  // Pointers into v's map let the items be sorted without copying whole subtrees; v must stay
  // unchanged until out is built.
  std::vector<const Map::Item*> items;
  for (const auto& item : v.as_map()) items.push_back(&item);
  // Sorting goes by the text without quotes. Other kinds are written out as a document, and the
  // trailing line break is cut off, so true becomes "true".
  auto bare = [](const Value& k) {
    return k.is_str() ? k.as_str() : write_yaml(k).substr(0, write_yaml(k).size() - 1);
  };
  // Keys with equal text, such as 1 and "1", are ordered by kind, which puts the integer first.
  std::stable_sort(items.begin(), items.end(), [&](auto* a, auto* b) {
    std::string ka = bare(a->first), kb = bare(b->first);
    return ka != kb ? ka < kb : a->first.kind() < b->first.kind();
  });
  Map out;
  for (auto* item : items) out.set(item->first, in_written_order(item->second));
  return out;
}

// Lists stand at the column of their key, and empty collections use the flow form. Sorting is by
// bytes, so Zeta precedes name and été comes last. The text '2' and the key 'y' are quoted because
// plain they could be taken for an integer or a YAML 1.1 boolean.
TEST(WriteYaml, WritesBlockStyleWithSortedKeys) {
  Value model = Map{
      {"services", Map{{"web", Map{{"image", "nginx:1.25"},
                                   {"ports", List{"8080:80"}},
                                   {"environment", Map{{"B", "2"}, {"A", nullptr}}},
                                   {"command", List{"sh", "-c", "echo hi"}},
                                   {"healthcheck",
                                    Map{{"test", List{List{"a", "b"}, Map{{"y", 1}, {"x", 2.5}}}}}},
                                   {"deploy", Map{}},
                                   {"volumes", List{}},
                                   {"read_only", true},
                                   {"_deps", NameSet{"db"}}}}}},
      {"name", "demo"},
      {"Zeta", 1},
      {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"},
      {"x-script", "set -e\necho done\n"},
  };
  EXPECT_EQ(R"(Zeta: 1
name: demo
services:
  web:
    _deps:
    - db
    command:
    - sh
    - -c
    - echo hi
    deploy: {}
    environment:
      A: null
      B: '2'
    healthcheck:
      test:
      - - a
        - b
      - x: 2.5
        'y': 1
    image: nginx:1.25
    ports:
    - 8080:80
    read_only: true
    volumes: []
x-script: |
  set -e
  echo done
été: €
)",
            write_yaml(model));
}

// One map node shared by many entries (every dependency's condition) is
// written where each entry stands, at that entry's column.
TEST(WriteYaml, SharedSmallMapsAreWrittenAtTheirOwnColumn) {
  // Copied into several places at different depths, so text kept from one place would have the
  // wrong indentation in another.
  const Value shared = Map{{"condition", "service_started"}};
  const Value other = Map{{"condition", "service_healthy"}};
  const Value model = Map{{"a", Map{{"x", shared}, {"w", shared}, {"z", other}}},
                          {"b", shared},
                          {"c", Map{{"deep", Map{{"x", shared}}}}}};
  EXPECT_EQ(write_yaml(model),
            "a:\n"
            "  w:\n    condition: service_started\n"
            "  x:\n    condition: service_started\n"
            "  z:\n    condition: service_healthy\n"
            "b:\n  condition: service_started\n"
            "c:\n  deep:\n    x:\n      condition: service_started\n");
}

TEST(WriteYaml, QuotesTextsThatWouldNotReadBackAsThemselves) {
  using namespace std::string_view_literals;
  // Three styles appear: plain where it reads back as text, single quotes where it would be typed
  // or taken for syntax, and double quotes where escapes are needed, as for tabs, control
  // characters and some line breaks. The twenty nines are quoted because plain they would be an
  // out-of-range integer, which the reader rejects.
  const struct {
    // A string_view because one case holds a zero byte, at which a plain C string would end.
    std::string_view text;
    const char* written;
  } cases[] = {
      {"plain text", "plain text"},
      {"a:b", "a:b"},
      {"-Xmx1g", "-Xmx1g"},
      {"a#b", "a#b"},
      {"yes", "'yes'"},
      {"No", "'No'"},
      {"on", "'on'"},
      {"y", "'y'"},
      {"1.0", "'1.0'"},
      {"0755", "'0755'"},
      {"1_000", "'1_000'"},
      {"22:22", "'22:22'"},
      {"~", "'~'"},
      {"null", "'null'"},
      {"", "''"},
      {".inf", "'.inf'"},
      {"12", "'12'"},
      {"99999999999999999999", "'99999999999999999999'"},
      {":x", "':x'"},
      {"- a", "'- a'"},
      {"-", "'-'"},
      {"---", "'---'"},
      {"...", "'...'"},
      {"#", "'#'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"a: b", "'a: b'"},
      {"a #b", "'a #b'"},
      {"a:", "'a:'"},
      {"*star", "'*star'"},
      {"&amp", "'&amp'"},
      {"!bang", "'!bang'"},
      {"%p", "'%p'"},
      {"@at", "'@at'"},
      {"`tick", "'`tick'"},
      {"{x", "'{x'"},
      {"[x", "'[x'"},
      {"|x", "'|x'"},
      {">x", "'>x'"},
      {"'q'", "'''q'''"},
      {"\"dq\"", "'\"dq\"'"},
      {"<<", "'<<'"},
      {"=", "'='"},
      {"a\tb", "\"a\\tb\""},
      {"bell\x07", "\"bell\\a\""},
      {"nul\0x"sv, "\"nul\\0x\""},
      {"\x7f", "\"\\x7F\""},
      {"\xc2\x85", "\"\\N\""},
      {"\xe2\x80\xa8", "\"\\L\""},
      {"\xef\xbb\xbf", "\"\\uFEFF\""},
      {"a\rb", "\"a\\rb\""},
      {"two\n\n", "\"two\\n\\n\""},
      {" indented\nnext", "\" indented\\nnext\""},
      {"\n\ttab", "\"\\n\\ttab\""},
      {"\n\n lead", "\"\\n\\n lead\""},
      {"a\n  \nb", "\"a\\n  \\nb\""},
      {"\n", "\"\\n\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xff", "\"\\xFF\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string("v: ") + c.written + "\n", write_yaml(Map{{"v", c.text}})) << c.text;
}

// Exponents are written with a dot and a sign, as in 1.0e+16, because the reader takes a plain
// 1e16 for text.
TEST(WriteYaml, WritesScalarsOfEveryKind) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(R"(a: null
b: false
c: -3
d: 1.5
e: 1.0e+16
f: .inf
g: -.inf
h: .nan
i: 1.0e-05
)",
            write_yaml(Map{{"a", nullptr},
                           {"b", false},
                           {"c", -3},
                           {"d", 1.5},
                           {"e", 1e16},
                           {"f", inf},
                           {"g", -inf},
                           {"h", std::numeric_limits<double>::quiet_NaN()},
                           {"i", 1e-5}}));
  EXPECT_EQ("hello\n", write_yaml("hello"));
  EXPECT_EQ("{}\n", write_yaml(Map{}));
  EXPECT_EQ("[]\n", write_yaml(List{}));
  EXPECT_EQ("null\n", write_yaml(Value()));
  // A nested list starts on the line of its parent's dash.
  EXPECT_EQ("- 1\n- - {}\n", write_yaml(List{1, List{Map{}}}));
  // Keys sort by their text, byte by byte, whatever their type.
  EXPECT_EQ(
      "1: int\n'1': text\nB: 2\na: 1\nnull: 'n'\ntrue: t\n",
      write_yaml(Map{{"a", 1}, {true, "t"}, {nullptr, "n"}, {1, "int"}, {"B", 2}, {"1", "text"}}));
}

// Strings that stress quoting, as values, keys and list items.
TEST(WriteYaml, ReadsBackToTheSameModel) {
  const char* tricky[] = {
      "yes",
      "no",
      "on",
      "off",
      "y",
      "N",
      "1.0",
      "0755",
      "0x1F",
      "1_000",
      "22:22",
      "1:30.5",
      "~",
      "null",
      "",
      ".inf",
      "-.inf",
      ".nan",
      "1e3",
      "2024-01-01",
      ":x",
      "- a",
      "-a",
      "#",
      "a #b",
      "a: b",
      "a:",
      " lead",
      "trail ",
      "  ",
      "*x",
      "&x",
      "!x",
      "%x",
      "@x",
      "`x",
      "{x",
      "[x",
      "|x",
      ">x",
      "'x'",
      "\"x\"",
      "<<",
      "=",
      "?",
      "? x",
      "?x",
      ",x",
      "multi\nline",
      "multi\nline\n",
      "\nlead",
      "a\n\n\nb",
      "end\n\n",
      "\tt",
      "t\t",
      "a\r\nb",
      "ctl\x01\x1f\x7f",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "\xc2\x85",
      "\xe2\x80\xa9",
      "\xc2\xa0nbsp",
      "\n\t:0e9",
      "\n lead",
      "\n\nlead",
      "...",
      "---",
      "--- x",
      "- ",
      "a\\b",
      "key=value",
      "$HOME",
      "${VAR:-x}",
      "%{x}",
  };
  List list;
  Map map;
  // Each text serves as list item, map key and map value, since the characters that need quoting
  // can depend on the place.
  for (const char* s : tricky) {
    list.push_back(s);
    map.set(s, s);
  }
  map.set("nested",
          Map{{"list", list}, {"empty", List{}}, {"deeper", Map{{"x", List{Map{{"k", "y"}}}}}}});
  // Longer than the 1024 characters YAML allows for a simple key, and with a map as its value.
  map.set(std::string(1500, 'k'), Map{{"long", "key"}});
  // Keys that are not text must come back with their own kind, beside quoted texts of similar
  // spelling.
  map.set(1, "one");
  map.set(false, List{"f"});
  map.set(2.5, nullptr);
  Value model = map;
  std::string text = write_yaml(model);
  // The model is put in written order first, or the sorted keys alone would make the maps differ.
  EXPECT_EQ(in_written_order(model), read_yaml(text, "out.yaml")) << text;
  // As a whole document the same texts meet other rules: --- and ... at the start of a line are
  // document markers.
  for (const char* s : tricky)
    EXPECT_EQ(Value(s), read_yaml(write_yaml(Value(s)), "top.yaml")) << s;
}

}  // namespace
}  // namespace zc
