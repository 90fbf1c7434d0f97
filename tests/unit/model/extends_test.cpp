/*
 * Checks resolve_extends, which replaces each listed service with its base merged under its own
 * keys. The base comes from the same Map or from another YAML file, and may itself extend further.
 * Each test builds the services, writes the files it needs into a temporary current directory,
 * resolves, and compares whole services, so an extra or lost key fails too. Error tests cover bad
 * references, cycles and unreadable files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/errors.h"
#include "model/merge.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Runs each test inside a fresh directory, since extends files are read
// relative to the current directory.
class ResolveExtends : public ::testing::Test {
 protected:
  // The old directory is saved before anything changes, because TearDown goes back to it.
  void SetUp() override {
    m_old_cwd = std::filesystem::current_path();
    // A writable array and not a pointer to a literal, since mkdtemp replaces the X characters in
    // place.
    char tmpl[] = "/tmp/zc-extends-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    m_dir = tmpl;
    std::filesystem::current_path(m_dir);
  }
  void TearDown() override {
    // Leaves the directory before deleting it, so that the next test does not start in one that no
    // longer exists.
    std::filesystem::current_path(m_old_cwd);
    std::filesystem::remove_all(m_dir);
  }
  // Writes a file relative to the temporary directory, creating parent directories as needed. The
  // stream is a temporary, so the file is closed and complete on return.
  void write(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    // A bare name such as flat.yml has an empty parent path and needs no directory.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path) << text;
  }

  std::filesystem::path m_old_cwd;
  std::filesystem::path m_dir;
};

// Maps merge key by key at every depth, so the memory limit 2g of web replaces 1g. Lists are
// joined with the base first, giving ports 80 then 81. _aliases is inherited, but extends and
// _deps stay those of web: neither the z nor the other of base appears in the result.
TEST_F(ResolveExtends, MergesACompleteCopyOfTheBaseFromTheSameProject) {
  Map services = {
      {"base", Map{{"image", "x"},
                   {"environment", Map{{"A", "1"}}},
                   {"ports", List{"80"}},
                   {"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "1g"}}}}}}},
                   {"_aliases", NameSet{"b"}},
                   {"_deps", NameSet{"z"}},
                   {"extends", Map{{"service", "other"}}}}},
      {"web", Map{{"extends", Map{{"service", "base"}}},
                  {"environment", Map{{"B", "2"}}},
                  {"ports", List{"81"}},
                  {"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "2g"}}}}}}},
                  {"_deps", NameSet{"base"}}}},
      {"other", Map{{"image", "o"}}},
  };
  // A copy, because resolve_extends changes services in place and the comparison below needs the
  // earlier state.
  const Value base_before = *services.find("base");
  resolve_extends(services, {"web"}, {});
  EXPECT_EQ(Value(Map{{"image", "x"},
                      {"environment", Map{{"A", "1"}, {"B", "2"}}},
                      {"ports", List{"80", "81"}},
                      {"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "2g"}}}}}}},
                      {"_aliases", NameSet{"b"}},
                      {"extends", Map{{"service", "base"}}},
                      {"_deps", NameSet{"base"}}}),
            *services.find("web"));
  // Merging must leave the base as it was, since other services may extend it too.
  EXPECT_EQ(base_before, *services.find("base"));
  // The merged service keeps its place in the Map and is not moved to the end.
  auto it = services.begin();
  EXPECT_EQ(Value("base"), it->first);
  EXPECT_EQ(Value("web"), (++it)->first);
}

// Within one project the caller's order matters: b is resolved before a, so a merges with a b that
// already holds ports 1 and 2, and ends with 1, 2, 3. The short form, extends: b, means the same
// as a map with a service key.
TEST_F(ResolveExtends, ResolvesChainsInTheGivenOrderAndSkipsOthers) {
  Map services = {
      {"a", Map{{"extends", "b"}, {"ports", List{"3"}}}},
      {"b", Map{{"extends", Map{{"service", "c"}}}, {"ports", List{"2"}}}},
      {"c", Map{{"ports", List{"1"}}}},
      {"d", Map{{"extends", Map{{"service", ""}}}, {"image", "i"}}},
      {"e", Map{{"image", "i"}}},
  };
  resolve_extends(services, {"c", "d", "e", "b", "a"}, {});
  EXPECT_EQ(Value(List{"1", "2", "3"}), *services.find("a")->get("ports"));
  EXPECT_EQ(Value(List{"1", "2"}), *services.find("b")->get("ports"));
  // An empty service name counts as no base: the service stays untouched, its extends key
  // included.
  EXPECT_EQ(Value(Map{{"extends", Map{{"service", ""}}}, {"image", "i"}}), *services.find("d"));
}

// A reference inside the project must name another service that exists. The wrong types are
// reported separately for extends itself, its service and its file.
TEST_F(ResolveExtends, RejectsBadReferences) {
  const struct {
    Value extends;
    const char* message;
  } cases[] = {
      {Map{{"service", "web"}}, "service [web] extends itself"},
      {Map{{"service", "nope"}}, "service [web] extends unknown service [nope]"},
      {nullptr, "service [web]: [extends] must be a service name or a map, not NoneType"},
      {List{"base"}, "service [web]: [extends] must be a service name or a map, not list"},
      {Map{{"service", 3}}, "service [web]: [extends] service must be a text, not int"},
      {Map{{"service", "base"}, {"file", List{"f"}}},
       "service [web]: [extends] file must be a text, not list"},
  };
  // The services are built anew for each case, so a failed resolution cannot affect the next one.
  for (const auto& c : cases) {
    Map services = {{"base", Map{{"image", "x"}}}, {"web", Map{{"extends", c.extends}}}};
    EXPECT_THAT(
        [&] {
          resolve_extends(services, {"base", "web"}, {});
        },
        ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.message;
  }
  // The reference is fine here but the values do not combine: ports is a text in the base and a
  // list in web, and the merge error comes through without a service name.
  Map services = {{"base", Map{{"ports", "80"}}},
                  {"web", Map{{"extends", "base"}, {"ports", List{"81"}}}}};
  EXPECT_THAT(
      [&] { resolve_extends(services, {"web"}, {}); },
      ThrowsMessage<ValueError>(StrEq("can't merge value of [ports] of type str and list")));
}

// Only the service asked for has its variables filled in: broken would fail on its unset variable
// if it were touched. The base also extends elsewhere, a name its file lacks, and that is passed
// over without an error.
TEST_F(ResolveExtends, ReadsTheBaseFromAnotherFile) {
  write("common/base.yml",
        "services:\n"
        "  base:\n"
        "    build: ./ctx\n"
        "    image: ${REG}/app\n"
        "    command: run \"$X\"\n"
        "    extends: elsewhere\n"
        "  broken:\n"
        "    image: ${UNSET:?not needed}\n");
  // This file has no services key, so its top level is taken as the services themselves.
  write("flat.yml", "base:\n  image: flat\n  environment: [A=1]\n");
  write("empty.yml", "");
  Map services = {
      {"web", Map{{"extends", Map{{"service", "base"}, {"file", "./common/base.yml"}}},
                  {"image", "mine"}}},
      {"flat", Map{{"extends", Map{{"service", "base"}, {"file", "flat.yml"}}},
                   {"environment", Map{{"B", "2"}}}}},
      {"none", Map{{"extends", Map{{"service", "missing"}, {"file", "flat.yml"}}}, {"image", "n"}}},
      {"blank", Map{{"extends", Map{{"service", "base"}, {"file", "empty.yml"}}}, {"image", "b"}}},
  };
  // X holds a space, to show that the quotes around $X in the command keep the value as one word.
  const Map env = {{"REG", "r.io"}, {"X", "a b"}};
  resolve_extends(services, {"web", "flat", "none", "blank"}, env);
  // Values are brought to their long form on the way in: the build text becomes a map with a
  // context, and the command becomes a list. ./ctx is relative to the file that holds it, hence
  // common/ctx.
  EXPECT_EQ(Value(Map{{"build", Map{{"context", "common/ctx"}}},
                      {"image", "mine"},
                      {"command", List{"run", "a b"}},
                      {"extends", Map{{"service", "base"}, {"file", "./common/base.yml"}}}}),
            *services.find("web"));
  // The base wrote its environment as a list and flat as a map; both end up in one map, with A
  // from the base first.
  EXPECT_EQ(Value(Map{{"image", "flat"},
                      {"environment", Map{{"A", "1"}, {"B", "2"}}},
                      {"extends", Map{{"service", "base"}, {"file", "flat.yml"}}}}),
            *services.find("flat"));
  // A service missing from another file leaves the extending one as it was, unlike an unknown name
  // in the same project, which is an error.
  EXPECT_EQ(
      Value(Map{{"extends", Map{{"service", "missing"}, {"file", "flat.yml"}}}, {"image", "n"}}),
      *services.find("none"));
  EXPECT_EQ(
      Value(Map{{"extends", Map{{"service", "base"}, {"file", "empty.yml"}}}, {"image", "b"}}),
      *services.find("blank"));
}

TEST_F(ResolveExtends, FollowsChainsThroughFilesWithPathsOfEachFile) {
  write("common/base.yml",
        "services:\n"
        "  app:\n"
        "    extends: core\n"
        "    env_file: app.env\n"
        "    volumes: ['./conf:/conf', 'data:/data']\n"
        "  core:\n"
        "    extends: {file: ../shared/root.yml, service: root}\n"
        "    image: core-img\n"
        "    ports: !reset []\n"
        "    environment: {A: '1'}\n");
  write("shared/root.yml",
        "services:\n"
        "  root:\n"
        "    image: root-img\n"
        "    build: ./ctx\n"
        "    ports: ['9:9']\n"
        "    environment: {R: '${TAG}'}\n");
  Map services = {
      {"web", Map{{"extends", Map{{"service", "app"}, {"file", "common/base.yml"}}},
                  {"environment", Map{{"W", "w"}}}}},
  };
  resolve_extends(services, {"web"}, Map{{"TAG", "t"}});
  // ports is absent because !reset in core drops the 9:9 of root. The environment grows from the
  // far end of the chain, giving R, A, W. data:/data names a volume and not a path, so it gets no
  // prefix.
  EXPECT_EQ(Value(Map{{"image", "core-img"},
                      {"build", Map{{"context", "shared/ctx"}}},
                      {"environment", Map{{"R", "t"}, {"A", "1"}, {"W", "w"}}},
                      {"env_file", List{"./common/app.env"}},
                      {"volumes", List{"./common/conf:/conf", "data:/data"}},
                      {"extends", Map{{"service", "app"}, {"file", "common/base.yml"}}}}),
            *services.find("web"));
}

TEST_F(ResolveExtends, ACycleThroughFilesNamesTheChain) {
  write("loop.yml",
        "services:\n  a: {extends: b}\n  b: {extends: {service: a, file: ./loop.yml}}\n");
  write("sub/one.yml", "one: {extends: {service: two, file: ../two.yml}}\n");
  write("two.yml", "two: {extends: {service: one, file: sub/one.yml}}\n");
  const struct {
    const char* file;
    const char* service;
    const char* message;
  } cases[] = {
      {"loop.yml", "a", "service [web]: extends cycle: loop.yml:a -> loop.yml:b -> loop.yml:a"},
      {"./sub/one.yml", "one",
       "service [web]: extends cycle: sub/one.yml:one -> two.yml:two -> sub/one.yml:one"},
  };
  for (const auto& c : cases) {
    Map services = {{"web", Map{{"extends", Map{{"service", c.service}, {"file", c.file}}}}}};
    EXPECT_THAT([&] { resolve_extends(services, {"web"}, {}); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.file;
  }
}

// Content of the wrong shape gives a ValueError, while a file that cannot be read gives a
// RuntimeError. The path is shown without its leading ./ in the latter.
TEST_F(ResolveExtends, ReportsUnreadableAndMalformedFiles) {
  write("list.yml", "- a\n");
  write("bad.yml", "services: [\n");
  write("text.yml", "services:\n  base: nginx\n");
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"list.yml", "service [web]: extends file [list.yml] must hold a map, not list"},
      {"text.yml",
       "service [web]: base service [base] of extends file [text.yml] must be a map, not str"},
  };
  for (const auto& c : cases) {
    Map services = {{"web", Map{{"extends", Map{{"service", "base"}, {"file", c.file}}}}}};
    EXPECT_THAT([&] { resolve_extends(services, {"web"}, {}); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.file;
  }
  Map missing = {{"web", Map{{"extends", Map{{"service", "base"}, {"file", "./nope.yml"}}}}}};
  // Just the start is compared, as the rest of the text gives the cause of the failure and is not
  // fixed by this test.
  EXPECT_THAT([&] { resolve_extends(missing, {"web"}, {}); },
              ThrowsMessage<RuntimeError>(StartsWith("cannot read nope.yml: ")));
  Map bad = {{"web", Map{{"extends", Map{{"service", "base"}, {"file", "bad.yml"}}}}}};
  EXPECT_THAT([&] { resolve_extends(bad, {"web"}, {}); },
              ThrowsMessage<ValueError>(StartsWith("bad.yml:")));
}

}  // namespace
}  // namespace zc
