/*
 * Pins the exact JSON text written for a Value, and the SHA-256 digest taken over such text. The
 * digest depends on each byte, so escapes, number forms, key order and spacing are compared
 * literally. The last test runs the whole path: YAML is read into a Value, written as JSON and
 * hashed.
 */
#include "model/json.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/digest.h"
#include "model/yaml.h"

namespace zc {
namespace {

TEST(ToJson, EscapesTextsToAscii) {
  const struct {
    const char* text;
    const char* json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", R"("caf\u00e9 \u20ac")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"\xef\xbf\xbf", R"("\uffff")"},
      // Bytes that are not UTF-8 travel as lone surrogates, one per byte.
      {"a\xff"
       "b\xc3",
       R"("a\udcffb\udcc3")"},
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
      {"\xc0\xaf", R"("\udcc0\udcaf")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, to_json(c.text)) << c.text;
}

TEST(ToJson, WritesTheConfigHashForm) {
  const double inf = std::numeric_limits<double>::infinity();
  Value model = Map{
      {"b", List{1, -2, 1.5, 1e16, 1e-5, inf, -inf, std::numeric_limits<double>::quiet_NaN(), true,
                 false, nullptr}},
      {"a", Map{}},
      {"e", List{}},
      {"s", NameSet{"x", "y"}},
      {1, "int key"},
      {true, 1},
      {false, 0},
      {nullptr, 2},
      {2.5, 3},
  };
  // Keys that are not texts are written as quoted texts, and entries keep their insertion order.
  EXPECT_EQ(R"({"b":[1,-2,1.5,1e+16,1e-05,Infinity,-Infinity,NaN,true,false,null],"a":{},"e":[],)"
            R"("s":["x","y"],"1":"int key","true":1,"false":0,"null":2,"2.5":3})",
            to_json(model));
}

TEST(ToJson, IndentsLikeTheUsualDebugDump) {
  Value model = Map{{"a", List{1, Map{{"b", nullptr}}, List{}, Map{}}}, {"c", "\xc3\xa9"}};
  EXPECT_EQ(R"({
  "a": [
    1,
    {
      "b": null
    },
    [],
    {}
  ],
  "c": "\u00e9"
})",
            to_json_indented(model));
  // The second argument is the number of spaces per level; without it the width is two.
  EXPECT_EQ("[\n    1\n]", to_json_indented(List{1}, 4));
  EXPECT_EQ("\"x\"", to_json_indented("x"));
}

TEST(Sha256Hex, DigestsBytes) {
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", sha256_hex("abc"));
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", sha256_hex(""));
}

TEST(Sha256Hex, HashesAModelReadFromYaml) {
  // Expected value computed independently over the same JSON text.
  Value model = read_yaml(R"(services:
  web: {image: nginx, ports: ["8080:80"], read_only: yes, x: ~, num: 22:22, f: 1.5}
name: "caf\u00e9"
)",
                          "c.yaml");
  // The YAML reader takes `22:22` as a base 60 number, 22 * 60 + 22 = 1342, and `yes` as true.
  std::string json = to_json(model);
  EXPECT_EQ(
      R"({"services":{"web":{"image":"nginx","ports":["8080:80"],"read_only":true,"x":null,"num":1342,"f":1.5}},)"
      R"("name":"caf\u00e9"})",
      json);
  EXPECT_EQ("2bf2bcf40ba19e7291060a1a98a53eb9a1cce6260038adc9540160f867ebcb74", sha256_hex(json));
}

}  // namespace
}  // namespace zc
