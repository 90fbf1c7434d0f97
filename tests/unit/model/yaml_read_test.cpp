/*
 * Feeds small YAML texts to read_yaml and compares the returned Value trees, the collected notes
 * and the error messages with exact expectations. Single scalars go through value_of, which wraps
 * them in a one-key document, while structure, anchors and merge keys are read as whole documents.
 * A YamlNotes sink is optional and gathers merge tags and base-60 numbers with their paths beside
 * the tree. Error cases compare complete messages, so both the wording and the name:line:column
 * prefix are pinned; only the expansion limit leaves the position open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "base/errors.h"
#include "model/json.h"
#include "model/yaml.h"
#include "model/yaml_scalar.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

Value value_of(const std::string& scalar) {
  Value doc = read_yaml("v: " + scalar + "\n", "t.yaml");
  // Returned by value because get points into doc, which ends with this function.
  return *doc.get("v");
}

TEST(ReadYaml, TypesPlainScalarsTheYaml11Way) {
  const double inf = std::numeric_limits<double>::infinity();
  // Numbers follow the YAML 1.1 forms. A leading 0 means octal, so 0755 is 7*64 + 5*8 + 5 = 493.
  // Colons mean base 60, so 22:22 is 22*60 + 22 = 1342, but each later part must be below 60 and
  // the first must not start with 0, which leaves 80:60, 8080:80 and 0:30 as text. A float needs a
  // dot and a signed exponent, so 1e3 and 1.0e3 stay text too. Quoted scalars are text whatever
  // they contain.
  const struct {
    const char* text;
    Value expected;
  } cases[] = {
      {"yes", true},
      {"Yes", true},
      {"YES", true},
      {"on", true},
      {"On", true},
      {"ON", true},
      {"true", true},
      {"True", true},
      {"TRUE", true},
      {"no", false},
      {"No", false},
      {"NO", false},
      {"off", false},
      {"Off", false},
      {"OFF", false},
      {"false", false},
      {"False", false},
      {"FALSE", false},
      {"y", "y"},
      {"Y", "Y"},
      {"n", "n"},
      {"N", "N"},
      {"yES", "yES"},
      {"tRue", "tRue"},
      {"oN", "oN"},
      {"nO", "nO"},
      {"fALSE", "fALSE"},
      {"onn", "onn"},
      {"~", nullptr},
      {"null", nullptr},
      {"Null", nullptr},
      {"NULL", nullptr},
      {"", nullptr},
      {"nULL", "nULL"},
      {"0", 0},
      {"42", 42},
      {"-17", -17},
      {"+5", 5},
      {"0755", 493},
      {"0x1F", 31},
      {"-0x1f", -31},
      {"0b101", 5},
      {"1_000", 1000},
      {"0_", 0},
      {"22:22", 1342},
      {"1:00:00", 3600},
      {"-1:30", -90},
      {"80:60", "80:60"},
      {"8080:80", "8080:80"},
      {"0:30", "0:30"},
      {"08", "08"},
      {"0x", "0x"},
      {"0x_", "0x_"},
      {"0b2", "0b2"},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"1.5", 1.5},
      {"-1.5", -1.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"+.5", 0.5},
      {"1_000.5", 1000.5},
      {"1.0e+3", 1000.0},
      {"1.5E-2", 0.015},
      {"1e3", "1e3"},
      {"1.0e3", "1.0e3"},
      {"1:30.5", 90.5},
      {".inf", inf},
      {"-.inf", -inf},
      {"+.Inf", inf},
      {".INF", inf},
      {"._", "._"},
      {".", "."},
      {"1.2.3", "1.2.3"},
      {"2024-01-01", "2024-01-01"},
      {"2001-12-14t21:59:43.10-05:00", "2001-12-14t21:59:43.10-05:00"},
      {"nginx:1.25", "nginx:1.25"},
      {"=", "="},
      {"<<", "<<"},
      {"'yes'", "yes"},
      {"\"0755\"", "0755"},
      {"'~'", "~"},
      {"''", ""},
      {"\"1.5\"", "1.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, value_of(c.text)) << c.text;
  // NaN compares unequal even to itself, so it cannot sit in the table above and is checked by
  // kind and isnan instead.
  for (const char* nan : {".nan", ".NaN", ".NAN"}) {
    Value v = value_of(nan);
    EXPECT_TRUE(v.is_float() && std::isnan(v.as_float())) << nan;
  }
}

// The reader and the writer skip typing for texts whose first character no
// type can claim: a character missing from that rule would read "Null" or
// "true" as a text, and quote nothing that needs it on output.
TEST(ReadYaml, FirstCharacterRuleAgreesWithTheTyping) {
  // Each suffix completes a typed form for some first character: "ull" after n, "x1F" and "b1"
  // after 0, ":30" after a digit from 1 to 9, ".5" after a sign, "inf" after a dot. The empty
  // suffix covers characters that are typed alone, such as ~ or 7. A new typed form whose first
  // character is not reached by these needs its own suffix here.
  const char* suffixes[] = {"",   "ull", "ULL", "rue", "RUE", "alse", "es", "ES",
                            "n",  "N",   "ff",  "FF",  "1",   "5",    ".5", "x1F",
                            "b1", ":30", "inf", "nan", "Inf", "NaN"};
  // Runs over each byte value except zero, including those above 127, which may be negative once
  // cast to char.
  for (int c = 1; c < 256; ++c) {
    bool some_typed = false;
    for (const char* suffix : suffixes) {
      const std::string text = std::string(1, static_cast<char>(c)) + suffix;
      Value v;
      resolve_plain_scalar(text, v);
      // A text result proves nothing about the first character, since another suffix may still
      // turn it into a typed scalar.
      if (v.is_str()) continue;
      some_typed = true;
      EXPECT_TRUE(may_start_typed_scalar(static_cast<char>(c))) << text << " is typed";
    }
    // Each character the rule names starts some typed scalar: a needless
    // one would only send texts down the slow path, but says the rule is stale.
    if (may_start_typed_scalar(static_cast<char>(c))) {
      EXPECT_TRUE(some_typed) << static_cast<char>(c);
    }
  }
}

// An explicit tag overrides both quoting and plain typing. A quoted '0x10' under !!int is still
// parsed and gives 16, !!str without content gives an empty text instead of null, and the lone !
// keeps 12 as text. The !!float tag also takes 1e3, which untagged stays text.
TEST(ReadYaml, HonoursCoreTags) {
  const struct {
    const char* text;
    Value expected;
  } cases[] = {
      {"!!str yes", "yes"},    {"!!str 0755", "0755"},
      {"!!str", ""},           {"! 12", "12"},
      {"!!int '0x10'", 16},    {"!!int \"12\"", 12},
      {"!!float 1", 1.0},      {"!!float '1.5'", 1.5},
      {"!!float 1e3", 1000.0}, {"!!float -2E-1", -0.2},
      {"!!bool 'off'", false}, {"!!null ''", nullptr},
      {"!!null ~", nullptr},   {"!!timestamp 2024-01-01", "2024-01-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, value_of(c.text)) << c.text;
  // Collection tags are accepted when they match the node's own shape, and the items inside are
  // still typed as usual.
  EXPECT_EQ(Value(List{1, "x"}), value_of("!!seq [1, x]"));
  EXPECT_EQ(Value(Map{{"a", 1}}), value_of("!!map {a: 1}"));
}

TEST(ReadYaml, MergeTagsReadAsUntaggedAndReportTheirPaths) {
  const char* text =
      "services:\n"
      "  web:\n"
      "    ports: !reset []\n"
      "    environment: !override {A: 1}\n"
      "    healthcheck: !reset\n"
      "    image: !override '0755'\n"
      "    command: [!reset a]\n"
      "    x: {<<: {y: !reset 1}}\n"
      "    count: !override 0755\n";
  // Filled by the reader through the pointer passed below; the returned tree does not carry the
  // tags.
  YamlNotes notes;
  Value doc = read_yaml(text, "t.yaml", &notes);
  const Value& web = *doc.get("services")->get("web");
  EXPECT_EQ(Value(List{}), *web.get("ports"));
  EXPECT_EQ(Value(Map{{"A", 1}}), *web.get("environment"));
  // With no content after the tag, the value is null, just as it would be without the tag.
  EXPECT_EQ(Value(), *web.get("healthcheck"));
  // The tag does not touch typing: the quoted '0755' stays text here, while the plain 0755 under
  // count becomes 493.
  EXPECT_EQ(Value("0755"), *web.get("image"));
  EXPECT_EQ(Value(List{"a"}), *web.get("command"));
  EXPECT_EQ(Value(493), *web.get("count"));
  using P = std::vector<std::string>;
  // Paths are listed in document order. The tag on an item of command and the one below the merge
  // key in x are read but not reported, so the nine-line text with seven tags yields five entries.
  const std::vector<MergeTag> expected = {
      {P{"services", "web", "ports"}, MergeTagKind::reset},
      {P{"services", "web", "environment"}, MergeTagKind::override_whole},
      {P{"services", "web", "healthcheck"}, MergeTagKind::reset},
      {P{"services", "web", "image"}, MergeTagKind::override_whole},
      {P{"services", "web", "count"}, MergeTagKind::override_whole},
  };
  EXPECT_EQ(expected, notes.tags);
  // Without a sink the tags are still read, and change nothing.
  EXPECT_EQ(doc, read_yaml(text, "t.yaml"));
}

// Only plain scalars that really became base-60 numbers are noted. The quoted '21:21' is text, and
// 8080:80 is text because 80 is not below 60.
TEST(ReadYaml, NotesPlainScalarsReadAsBase60Numbers) {
  YamlNotes notes;
  read_yaml(
      "services:\n  web:\n    ports:\n    - 22:22\n    - '21:21'\n    - 8080:80\n"
      "    - {published: 1:30}\n    stop_grace_period: 1:30.5\n    x: [[5:05]]\n",
      "c.yaml", &notes);
  // Must stop the test on a mismatch, because the lines below index the four entries directly:
  // 22:22, 1:30, 1:30.5 and 5:05.
  ASSERT_EQ(4u, notes.base60.size());
  using P = std::vector<std::string>;
  // A list item adds "-" to the path, without its index, so all items of one list share the same
  // path.
  EXPECT_EQ((P{"services", "web", "ports", "-"}), notes.base60[0].path);
  EXPECT_EQ("22:22", notes.base60[0].text);
  EXPECT_EQ(Value(1342), notes.base60[0].value);
  // Line and column count from 1. On the fourth line, four spaces, the dash and one space put the
  // scalar at column 7.
  EXPECT_EQ("c.yaml:4:7", notes.base60[0].where);
  EXPECT_EQ((P{"services", "web", "ports", "-", "published"}), notes.base60[1].path);
  EXPECT_EQ(Value(90), notes.base60[1].value);
  EXPECT_EQ((P{"services", "web", "stop_grace_period"}), notes.base60[2].path);
  EXPECT_EQ(Value(90.5), notes.base60[2].value);
  // One "-" stands for each list level, hence two for [[5:05]].
  EXPECT_EQ((P{"services", "web", "x", "-", "-"}), notes.base60[3].path);
}

TEST(ReadYaml, ReadsNestedStructure) {
  Value doc = read_yaml(R"(services:
  web:
    image: "nginx"
    ports:
      - 80:80
      - "8080:80"
    environment: {A: 1, B: }
    command: [sh, -c, 'echo hi']
  db: {}
empty_list: []
)",
                        "c.yaml");
  // The unquoted 80:80 is text like its quoted neighbour, since 80 is out of range for a base-60
  // part. The key B has no value inside the flow map and therefore reads as null.
  Value expected = Map{
      {"services", Map{{"web", Map{{"image", "nginx"},
                                   {"ports", List{"80:80", "8080:80"}},
                                   {"environment", Map{{"A", 1}, {"B", nullptr}}},
                                   {"command", List{"sh", "-c", "echo hi"}}}},
                       {"db", Map{}}}},
      {"empty_list", List{}},
  };
  EXPECT_EQ(expected, doc);
}

TEST(ReadYaml, EmptyDocumentsReadAsNull) {
  // Covers input with no document at all, a document marker without content, and an explicit null
  // closed by an end marker.
  for (const char* text : {"", "\n", "# only a comment\n", "---\n", "--- ~\n...\n"})
    EXPECT_TRUE(read_yaml(text, "e.yaml").is_null()) << text;
}

TEST(ReadYaml, KeepsNonTextKeysAndTheFirstPositionOfARepeatedKey) {
  Value doc = read_yaml("1: a\ntrue: b\n~: c\n1.5: d\nx: 1\nz: 2\nx: 3\n'1': e\n", "k.yaml");
  // The map's own equality is order-blind on nothing: compare item by item.
  std::vector<std::pair<Value, Value>> items(doc.as_map().begin(), doc.as_map().end());
  // The repeated x keeps its place before z but takes the later value 3. The integer key 1 and the
  // text key '1' are different keys, so both remain.
  std::vector<std::pair<Value, Value>> expected = {
      {1, "a"}, {true, "b"}, {nullptr, "c"}, {1.5, "d"}, {"x", 3}, {"z", 2}, {"1", "e"}};
  EXPECT_EQ(expected, items);
}

TEST(ReadYaml, CopiesAnchorsAndMergesMaps) {
  Value doc = read_yaml(R"(base: &base {image: app, restart: always, env: &env [A=1]}
extra: &extra {restart: "no", user: me, labels: {x: z}}
one:
  image: mine
  <<: *base
two:
  <<: [*extra, *base]
  user: you
three:
  <<: {a: 1}
  a: 2
four: *env
)",
                        "m.yaml");
  // The map's own image wins over the merged one, although it is written before the merge key.
  EXPECT_EQ(Value(Map{{"image", "mine"}, {"restart", "always"}, {"env", List{"A=1"}}}),
            *doc.get("one"));
  // Among merged maps the earlier one wins, so restart is "no" from extra and not "always" from
  // base. The map's own user then replaces the merged "me".
  EXPECT_EQ(Value(Map{{"restart", "no"},
                      {"user", "you"},
                      {"labels", Map{{"x", "z"}}},
                      {"image", "app"},
                      {"env", List{"A=1"}}}),
            *doc.get("two"));
  // An own key written after the merge also wins over the merged value.
  EXPECT_EQ(Value(Map{{"a", 2}}), *doc.get("three"));
  // An anchor set inside another anchored map can be used on its own.
  EXPECT_EQ(Value(List{"A=1"}), *doc.get("four"));
  // Merged keys take the place of the merge key, in the order of the merged maps.
  std::vector<std::string> keys;
  // The merge lays down restart, user and labels from extra, then image and env from base. The
  // later user: you changes only the value, so user stays second.
  for (const auto& [k, v] : doc.get("two")->as_map()) keys.push_back(k.as_str());
  EXPECT_EQ((std::vector<std::string>{"restart", "user", "labels", "image", "env"}), keys);
  // A merge key in quotes is an ordinary key.
  EXPECT_EQ(Value(Map{{"<<", 1}}), read_yaml("'<<': 1\n", "q.yaml"));
}

TEST(ReadYaml, AliasCopiesAreIndependent) {
  Value doc = read_yaml("a: &x {k: [1]}\nb: *x\n", "i.yaml");
  // Writes through the alias's copy; the anchored original must still hold only 1 afterwards.
  doc.get("b")->get("k")->as_list().push_back(2);
  EXPECT_EQ(Value(List{1}), *doc.get("a")->get("k"));
}

TEST(ReadYaml, ReportsTheSourceAndPosition) {
  // Positions count from 1, and input that ends too early is reported at the start of the line
  // after the last. An integer beyond 64 bits is an error, not a text or a float. In a: &r [*r]
  // the anchor is still undefined inside its own node, which rules out cyclic values. An alias
  // used as a key is judged by the node it names, so *m is refused because it is a map.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"a: 1\nb: 2\n  c: 3\n", "compose.yaml:3:4: mapping values are not allowed in this context"},
      {"a: [1, 2\n",
       "compose.yaml:2:1: did not find expected ',' or ']' (while parsing a flow sequence at 1:4)"},
      {"a: 1\n b: 2\nc\n", "compose.yaml:2:3: mapping values are not allowed in this context"},
      {"a: \"x\n",
       "compose.yaml:2:1: found unexpected end of stream (while scanning a quoted scalar at 1:4)"},
      {"a: 1\n---\nb: 2\n", "compose.yaml:2:1: only one document is allowed, found another"},
      {"a: 99999999999999999999\n", "compose.yaml:1:4: integer out of range: 99999999999999999999"},
      {"a: 0x10000000000000000\n", "compose.yaml:1:4: integer out of range: 0x10000000000000000"},
      {"a: !!int 9223372036854775808\n",
       "compose.yaml:1:4: integer out of range: 9223372036854775808"},
      {"a: *nowhere\n", "compose.yaml:1:4: undefined alias nowhere"},
      {"a: &r [*r]\n", "compose.yaml:1:8: undefined alias r"},
      {"? [a]\n: 1\n", "compose.yaml:1:3: a map key must be a scalar"},
      {"x: &m {a: 1}\n*m : 2\n", "compose.yaml:2:1: a map key must be a scalar"},
      {"a:\n  <<: 1\n", "compose.yaml:2:7: a merge key (<<) takes a map or a list of maps"},
      {"a:\n  <<: [{b: 1}, 2]\n",
       "compose.yaml:2:7: a merge key (<<) takes a map or a list of maps"},
      {"a: !!int abc\n", "compose.yaml:1:4: cannot read \"abc\" as !!int"},
      {"a: !!bool maybe\n", "compose.yaml:1:4: cannot read \"maybe\" as !!bool"},
      {"a: !!null x\n", "compose.yaml:1:4: cannot read \"x\" as !!null"},
      {"a: !!python/object:os.system x\n",
       "compose.yaml:1:4: unsupported tag !!python/object:os.system"},
      {"a: !custom {}\n", "compose.yaml:1:4: unsupported tag !custom"},
      {"a: !!str [1]\n", "compose.yaml:1:4: unsupported tag !!str"},
      {"a: 1\n\x01\n", "compose.yaml:2:1: control characters are not allowed"},
      {"a: \xff\n", "compose.yaml:1:4: invalid leading UTF-8 octet"},
  };
  // StrEq compares the whole message, so any change of wording in the reader has to be made in the
  // table as well.
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_yaml(c.text, "compose.yaml"); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.text;
}

TEST(ReadYaml, BoundsNestingDepth) {
  // Builds lists nested to the given depth, so nested(2) is [[]].
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 1000 levels is the last accepted depth. One more fails at column 1001, where the bracket that
  // goes too deep stands.
  EXPECT_TRUE(read_yaml(nested(1000), "d.yaml").is_list());
  EXPECT_THAT([&] { read_yaml(nested(1001), "d.yaml"); },
              ThrowsMessage<ValueError>(StrEq("d.yaml:1:1001: nesting deeper than 1000 levels")));
  // Aliases cannot stack two legal depths into an illegal one.
  std::string text = "a: &a " + nested(600) + "\nb: " + std::string(500, '[') + "*a" +
                     std::string(500, ']') + "\n";
  // The 500 open lists plus the 600 levels behind the alias make 1100. The error names the alias
  // itself: three characters of "b: " and 500 brackets put it at column 504.
  EXPECT_THAT([&] { read_yaml(text, "d.yaml"); },
              ThrowsMessage<ValueError>(StrEq("d.yaml:2:504: nesting deeper than 1000 levels")));
}

// Ten lols in a, then nine lists of ten aliases each to the one before, would give j ten billion
// lols from 480 bytes of text.
TEST(ReadYaml, StopsABillionLaughs) {
  std::string text = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  std::string prev = "a";
  for (char c = 'b'; c <= 'j'; ++c) {
    text += std::string(1, c) + ": &" + c + " [";
    // Only the first alias goes without a comma, so b becomes [*a, *a, ...].
    for (int i = 0; i < 10; ++i) text += (i ? ", *" : "*") + prev;
    text += "]\n";
    prev = std::string(1, c);
  }
  // The budget grows with the input: 100,000 nodes plus 100 for each byte, which is 148,000 for
  // this text.
  std::string expected_budget = std::to_string(100'000 + 100 * text.size());
  try {
    read_yaml(text, "lol.yaml");
    // Without this, a read that returned normally would let the test pass.
    FAIL() << "no error";
  } catch (const ValueError& e) {
    // The position is left open, so the reader may count nodes differently as long as the budget
    // stays. Dots are escaped because a bare one would match any character.
    EXPECT_THAT(e.what(), ::testing::MatchesRegex(
                              "lol\\.yaml:[0-9]+:[0-9]+: anchors and aliases expand to more than " +
                              expected_budget + " nodes"));
  }
}

TEST(ReadYamlFile, NamesTheFileInErrors) {
  // Failing to read the file is a RuntimeError, whereas bad content in a readable file is a
  // ValueError.
  EXPECT_THAT([] { read_yaml_file("/nonexistent/compose.yaml"); },
              ThrowsMessage<RuntimeError>(
                  StrEq("cannot read /nonexistent/compose.yaml: No such file or directory")));
  // A directory exists but is refused for what it is.
  EXPECT_THAT([] { read_yaml_file("/"); },
              ThrowsMessage<RuntimeError>(StrEq("cannot read /: not a regular file")));
  std::string path = ::testing::TempDir() + "bad.yaml";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("a: [\n", f);
  // Closing flushes the buffered text to disk before the reader opens the file.
  std::fclose(f);
  // The path given to read_yaml_file takes the place of the source name in the position prefix.
  EXPECT_THAT(
      [&] { read_yaml_file(path); },
      ThrowsMessage<ValueError>(StrEq(
          path + ":2:1: did not find expected node content (while parsing a flow node at 2:1)")));
}

}  // namespace
}  // namespace zc
