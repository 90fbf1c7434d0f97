/*
 * Checks the two passes that bring service definitions to one shape. The first, normalize_service,
 * turns short forms such as texts and lists into the maps or lists that later code reads, and can
 * rebase build contexts under a sub-directory. The second, normalize_service_final, makes local
 * build contexts absolute and fills in a Dockerfile name. normalize and normalize_final run these
 * over the services of a whole file. All of them edit their argument in place, which is why the
 * tests copy each table row before the call.
 */
#include "model/normalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "model/yaml.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The value that a depends_on entry gets when it was written as a bare service name, without a
// condition of its own.
const Value k_started = Map{{"condition", "service_started"}};

// Keys given as text, list or map all end in one form. An environment entry B without an equals
// sign becomes a null value, which differs from an empty text. A repeated name in a depends_on
// list collapses: db, cache, db gives two entries in first-seen order. In security_opt the colon
// becomes an equals sign for exact matches, so neither SECCOMP:unconfined nor the text with a
// trailing space is changed.
TEST(NormalizeService, GivesEveryKeyOneShape) {
  const struct {
    const char* name;
    Map in;
    Map want;
  } cases[] = {
      {"build text", {{"build", "./app"}}, {{"build", Map{{"context", "./app"}}}}},
      {"additional contexts map",
       {{"build", Map{{"additional_contexts", Map{{"a", "/x"}, {"b", "../y"}, {"n", 3}}}}}},
       {{"build", Map{{"additional_contexts", List{"a=/x", "b=../y", "n=3"}}}}}},
      {"additional contexts list",
       {{"build", Map{{"additional_contexts", List{"a=/x"}}}}},
       {{"build", Map{{"additional_contexts", List{"a=/x"}}}}}},
      {"command words",
       {{"command", R"(echo "a b" 'c d')"}, {"entrypoint", "/bin/sh -c"}},
       {{"command", List{"echo", "a b", "c d"}}, {"entrypoint", List{"/bin/sh", "-c"}}}},
      {"command list and null stay",
       {{"command", List{"a b"}}, {"entrypoint", nullptr}},
       {{"command", List{"a b"}}, {"entrypoint", nullptr}}},
      {"single texts become lists",
       {{"env_file", ".env"}, {"volumes", "./d:/d"}, {"security_opt", "seccomp:unconfined"}},
       {{"env_file", List{".env"}},
        {"volumes", List{"./d:/d"}},
        {"security_opt", List{"seccomp=unconfined"}}}},
      {"security options",
       {{"security_opt", List{"apparmor:unconfined", "label:disable", "SECCOMP:unconfined",
                              "seccomp:unconfined "}}},
       {{"security_opt", List{"apparmor=unconfined", "label:disable", "SECCOMP:unconfined",
                              "seccomp:unconfined "}}}},
      {"environment and labels",
       {{"environment", List{"A=1", "B"}}, {"labels", "x=y"}, {"image", "i"}},
       {{"environment", Map{{"A", "1"}, {"B", nullptr}}},
        {"labels", Map{{"x", "y"}}},
        {"image", "i"}}},
      {"null environment",
       {{"environment", nullptr}, {"labels", Map{{"k", 1}}}},
       {{"environment", Map{}}, {"labels", Map{{"k", 1}}}}},
      {"extends text", {{"extends", "base"}}, {{"extends", Map{{"service", "base"}}}}},
      {"depends_on text", {{"depends_on", "db"}}, {{"depends_on", Map{{"db", k_started}}}}},
      {"depends_on list",
       {{"depends_on", List{"db", "cache", "db"}}},
       {{"depends_on", Map{{"db", k_started}, {"cache", k_started}}}}},
      {"depends_on map stays",
       {{"depends_on", Map{{"db", Map{{"condition", "service_healthy"}}}}}},
       {{"depends_on", Map{{"db", Map{{"condition", "service_healthy"}}}}}}},
      {"rewritten keys keep their place",
       {{"image", "i"}, {"command", "a"}, {"ports", List{"80"}}},
       {{"image", "i"}, {"command", List{"a"}}, {"ports", List{"80"}}}},
  };
  for (const auto& c : cases) {
    Map service = c.in;
    // The empty sub-directory leaves build contexts as written, so ./app is expected back with its
    // leading dot.
    EXPECT_EQ(Value(c.want), Value(normalize_service(service, {}, "web"))) << c.name;
  }
}

// The context is joined to the sub-directory with light cleaning: a leading ./ and a trailing
// slash go, but inner dots stay, so . under a/b gives a/b/. and ../x keeps its two dots. An absent
// or empty context means the sub-directory itself. Absolute contexts ignore it, and / must not
// lose its only slash.
TEST(NormalizeService, RebasesBuildContextsUnderTheSubDirectory) {
  const struct {
    Value build;
    const char* sub_dir;
    const char* context;
  } cases[] = {
      {"./ctx", "sub", "sub/ctx"},
      {Map{}, "sub", "sub"},
      {Map{{"context", ""}}, "sub", "sub"},
      {"/abs/", "sub", "/abs"},
      {"ctx/", "sub/", "sub/ctx"},
      {".", "a/b", "a/b/."},
      {"/", "sub", "/"},
      {"../x", "/etc/common", "/etc/common/../x"},
  };
  for (const auto& c : cases) {
    Map service = {{"build", c.build}};
    normalize_service(service, c.sub_dir, "web");
    EXPECT_EQ(Value(c.context), *service.find("build")->get("context"))
        << text_form(c.build) << " under " << c.sub_dir;
  }
}

// Null is not treated alike for all keys: it is an error for build and security_opt, while a null
// environment becomes an empty map. Errors from splitting command words carry no service name, nor
// does the one for an environment or labels value that is neither map nor list.
TEST(NormalizeService, RejectsShapesItCannotNormalize) {
  const struct {
    Map in;
    const char* message;
  } cases[] = {
      {{{"build", nullptr}}, "service [web]: [build] must be a text or a map, not NoneType"},
      {{{"build", List{"."}}}, "service [web]: [build] must be a text or a map, not list"},
      {{{"build", 5}}, "service [web]: [build] must be a text or a map, not int"},
      {{{"security_opt", nullptr}},
       "service [web]: [security_opt] must be a text or a list, not NoneType"},
      {{{"environment", List{"A=1", 5}}},
       R"(service [web]: [environment] entry 5 must be a "key=value" text)"},
      {{{"labels", List{Map{{"a", "b"}}}}},
       R"(service [web]: [labels] entry {'a': 'b'} must be a "key=value" text)"},
      {{{"environment", 3}}, "dictionary or iterable is expected"},
      {{{"labels", true}}, "dictionary or iterable is expected"},
      {{{"depends_on", List{"db", 1}}},
       "service [web]: [depends_on] entry 1 must be a service name"},
      {{{"build", Map{{"additional_contexts", Map{{"a", nullptr}}}}}},
       "service [web]: build additional context [a] must be a text, not NoneType"},
      {{{"build", Map{{"context", 1}}}}, "service [web]: build [context] must be a text, not int"},
      {{{"command", "echo \"abc"}}, "No closing quotation"},
      {{{"entrypoint", "sh \\"}}, "No escaped character"},
  };
  for (const auto& c : cases) {
    Map service = c.in;
    EXPECT_THAT([&] { normalize_service(service, "sub", "web"); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.message;
  }
}

// The service name is not passed in here; normalize takes it from the keys of the services map.
// Other top-level keys, such as version, come through as they were.
TEST(Normalize, WalksEveryServiceOfAFile) {
  Map file = {{"version", "3"},
              {"services", Map{{"a", Map{{"build", "."}}}, {"b", Map{{"extends", "a"}}}}}};
  normalize(file);
  EXPECT_EQ(Value(Map{{"version", "3"},
                      {"services", Map{{"a", Map{{"build", Map{{"context", "."}}}}},
                                       {"b", Map{{"extends", Map{{"service", "a"}}}}}}}}),
            Value(file));
  // Absent, null and empty services are all accepted and left unchanged. The loop variable is a
  // copy because the elements of an initializer list are const and normalize needs a map it can
  // edit.
  for (Map empty : {Map{}, Map{{"services", nullptr}}, Map{{"services", Map{}}}}) {
    Map copy = empty;
    EXPECT_EQ(Value(copy), Value(normalize(empty)));
  }
}

// Unlike null services, a null service is refused. Keys are checked too, since a mapping key need
// not be text: the number 1 is reported as an int.
TEST(Normalize, RejectsServicesThatAreNotMaps) {
  const struct {
    Map in;
    const char* message;
  } cases[] = {
      {{{"services", Map{{"web", nullptr}}}}, "service [web] must be a map, not NoneType"},
      {{{"services", Map{{"web", "nginx"}}}}, "service [web] must be a map, not str"},
      {{{"services", Map{{Value(1), Map{}}}}}, "service name [1] must be a text, not int"},
      {{{"services", List{"web"}}}, "[services] must be a map, not list"},
  };
  for (const auto& c : cases) {
    Map file = c.in;
    EXPECT_THAT([&] { normalize(file); }, ThrowsMessage<ValueError>(StrEq(c.message))) << c.message;
  }
}

// Local contexts are resolved against the given directory and cleaned fully: ../x/ from /p/q gives
// /p/x, and climbing above the root stops at /. A missing or null context means the directory
// itself. Dockerfile is filled in unless a dockerfile or dockerfile_inline is present. Remote
// contexts keep their text and get no default, and a given dockerfile path is not resolved in
// either case.
TEST(NormalizeServiceFinal, MakesBuildContextsAbsoluteWithADockerfile) {
  const struct {
    Value build;
    const char* dirname;
    Map want;
  } cases[] = {
      {"./app", "/p", {{"dockerfile", "Dockerfile"}, {"context", "/p/app"}}},
      {Map{{"context", "../x/"}, {"dockerfile", "Containerfile"}},
       "/p/q",
       {{"context", "/p/x"}, {"dockerfile", "Containerfile"}}},
      {Map{{"context", "/srv//app/./"}},
       "/p",
       {{"context", "/srv/app"}, {"dockerfile", "Dockerfile"}}},
      {Map{{"args", Map{{"A", "1"}}}},
       "/p",
       {{"args", Map{{"A", "1"}}}, {"dockerfile", "Dockerfile"}, {"context", "/p"}}},
      {Map{{"dockerfile", "../D"}, {"context", nullptr}},
       "/p/q",
       {{"dockerfile", "../D"}, {"context", "/p/q"}}},
      {"../../..", "/p", {{"dockerfile", "Dockerfile"}, {"context", "/"}}},
      {"sub/ctx", "/p", {{"dockerfile", "Dockerfile"}, {"context", "/p/sub/ctx"}}},
      {"https://host/repo.git#main:dir", "/p", {{"context", "https://host/repo.git#main:dir"}}},
      {Map{{"context", "git@host:repo.git"}, {"dockerfile", "build/Dockerfile"}},
       "/p",
       {{"context", "git@host:repo.git"}, {"dockerfile", "build/Dockerfile"}}},
      {Map{{"dockerfile_inline", "FROM x\n"}},
       "/p",
       {{"dockerfile_inline", "FROM x\n"}, {"context", "/p"}}},
  };
  for (const auto& c : cases) {
    Map service = {{"image", "i"}, {"build", c.build}};
    normalize_service_final(service, c.dirname, "web");
    EXPECT_EQ(Value(Map{{"image", "i"}, {"build", c.want}}), Value(service)) << text_form(c.build);
  }
  // Without a build key nothing may be added; in particular, no build map is created just to hold
  // the defaults.
  Map no_build = {{"image", "i"}};
  EXPECT_EQ(Value(Map{{"image", "i"}}), Value(normalize_service_final(no_build, "/p", "web")));
}

// Service b has no build and must stay untouched while a is completed. The second model shows that
// the service name in the error comes from the map key.
TEST(NormalizeFinal, CompletesEveryService) {
  Map model = {{"services", Map{{"a", Map{{"build", "."}}}, {"b", Map{{"image", "x"}}}}}};
  normalize_final(model, "/p");
  EXPECT_EQ(
      Value(Map{{"services",
                 Map{{"a", Map{{"build", Map{{"dockerfile", "Dockerfile"}, {"context", "/p"}}}}},
                     {"b", Map{{"image", "x"}}}}}}),
      Value(model));
  Map bad = {{"services", Map{{"a", Map{{"build", List{}}}}}}};
  EXPECT_THAT(
      [&] { normalize_final(bad, "/p"); },
      ThrowsMessage<ValueError>(StrEq("service [a]: [build] must be a text or a map, not list")));
}

}  // namespace
}  // namespace zc

namespace zc {
namespace {

// Every entry of a normalized depends_on shares one condition node; a change
// to one entry's condition, in one service, must reach no other entry and no
// other service, and lookups in a map long enough for a table must find
// every name.
TEST(NormalizeDependsOn, SharedConditionsChangeOnlyWhereChanged) {
  // Appended, not summed: GCC 12 warns falsely of overlapping copies in the sums.
  auto n = [](int i) { return std::string("n").append(std::to_string(i)); };
  // Service a depends on n0 to n39 and b on n0 and n1, so the two services have names in common
  // and a change in one could show up in the other.
  std::string text = "services:\n  a:\n    depends_on: [";
  for (int i = 0; i < 40; ++i) text.append(i ? ", " : "").append(n(i));
  text.append("]\n  b:\n    depends_on: [n0, n1]\n");
  Value doc = read_yaml(text, "f.yml");
  normalize(doc.as_map());
  // This copy is taken after normalizing and before the edits below, so it must still show the old
  // state at the end.
  const Value copy = doc;
  // A reference into doc, not a copy: the edits below have to go through the document's own nodes
  // to put the sharing to the test.
  Map& a = doc.as_map().find("services")->as_map().find("a")->as_map().find("depends_on")->as_map();
  for (int i = 0; i < 40; ++i) ASSERT_NE(nullptr, a.find(n(i))) << i;
  EXPECT_EQ(nullptr, a.find("n40"));
  (*a.find("n7")).as_map().set("condition", "service_healthy");
  // Adds a new name after the edit, so the size goes from 40 to 41; n40 was looked up above and
  // must not have been created by that.
  a.set("n41", k_started);
  EXPECT_EQ(Value("service_healthy"), *a.find("n7")->get("condition"));
  // Looks at both ends of the original list and at the direct neighbours of n7, the entry that was
  // changed.
  for (int i : {0, 6, 8, 39}) EXPECT_EQ(k_started, *a.find(n(i))) << i;
  EXPECT_EQ(41u, a.size());
  const Value* b = doc.get("services")->get("b")->get("depends_on");
  EXPECT_EQ(Value(Map{{"n0", k_started}, {"n1", k_started}}), *b);
  // The earlier copy must still have service_started for n7 and its 40 entries, so neither the
  // changed condition nor the added name may reach it.
  const Value* before = copy.get("services")->get("a")->get("depends_on");
  EXPECT_EQ(k_started, *before->get("n7"));
  EXPECT_EQ(40u, before->as_map().size());
}

}  // namespace
}  // namespace zc
