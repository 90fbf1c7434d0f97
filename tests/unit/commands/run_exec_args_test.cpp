/*
 * Checks how the options of run and exec become engine input, without calling an engine. For run,
 * the options are read into a RunRequest, which is applied in place to a container record, and the
 * changed record is compared with an expected one. For exec, an ExecRequest is combined with the
 * record's environment into a finished argument list. Each table row sets only the options it is
 * about, so the rows also fix the defaults.
 */
#include "commands/run_exec_args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "../model/value_printer.h"

namespace zc {
namespace {

List texts(std::initializer_list<const char*> items) {
  List out;
  for (const char* item : items) out.emplace_back(item);
  return out;
}

// The first record of service web as planning leaves it.
Map web_record() {
  // One integer, one text and one null value, so that a merge which rewrites untouched entries as
  // text would be noticed.
  Map env;
  env.set("A", 1);
  env.set("B", "2");
  env.set("C", nullptr);
  Map cnt;
  cnt.set("name", "proj_web_1");
  cnt.set("_service", "web");
  cnt.set("entrypoint", texts({"/init"}));
  cnt.set("user", "app");
  cnt.set("working_dir", "/app");
  cnt.set("environment", env);
  cnt.set("expose", texts({"90"}));
  cnt.set("publishall", true);
  cnt.set("ports", texts({"8080:80"}));
  cnt.set("volumes", texts({"data:/data"}));
  cnt.set("restart", "always");
  cnt.set("command", texts({"serve"}));
  return cnt;
}

// Record keys in a fixed order: which key an override appends first does not matter.
std::vector<std::pair<std::string, Value>> by_key(const Map& m) {
  // Only the top level is sorted; nested lists and maps keep the order they have in the record.
  std::vector<std::pair<std::string, Value>> items;
  for (const auto& [k, v] : m) items.emplace_back(k.as_str(), v);
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return items;
}

Options run_options(const std::string& service = "web") {
  Options args;
  args.set("service", service);
  return args;
}

TEST(RunOverrides, EachOptionChangesOnlyItsKeys) {
  using Changes = std::vector<std::pair<std::string, std::optional<Value>>>;  // nullopt: removed
  // The result of B=3, D=4, B=5, E and F=a=b over A, B and C. B goes from 2 to 3 to 5 in its old
  // place, E has no "=" and becomes null, and F is split at its first "=" so its value is a=b. A
  // stays an integer.
  Map env_after;
  env_after.set("A", 1);
  env_after.set("B", "5");
  env_after.set("C", nullptr);
  env_after.set("D", "4");
  env_after.set("E", nullptr);
  env_after.set("F", "a=b");
  // A row lists only what differs from a run without options. Empty texts and an empty command
  // count as not given, so those rows expect no change.
  const struct {
    const char* row;
    Map options;
    Changes changes;  // over the record with the service's ports dropped and tty on
  } cases[] = {
      {"no options", {}, {}},
      {"entrypoint, user and workdir",
       {{"entrypoint", "sh -c"}, {"user", "root"}, {"workdir", "/srv"}},
       {{"entrypoint", Value("sh -c")}, {"user", Value("root")}, {"working_dir", Value("/srv")}}},
      {"empty texts change nothing", {{"entrypoint", ""}, {"user", ""}, {"workdir", ""}}, {}},
      {"env merges in place, a new name last, a later entry wins, no '=' is a bare name",
       {{"env", texts({"B=3", "D=4", "B=5", "E", "F=a=b"})}},
       {{"environment", Value(env_after)}}},
      {"service ports kept",
       {{"service_ports", true}},
       {{"expose", Value(texts({"90"}))},
        {"publishall", Value(true)},
        {"ports", Value(texts({"8080:80"}))}}},
      {"published ports replace the service's",
       {{"publish", texts({"9000:90"})}},
       {{"ports", Value(texts({"9000:90"}))}}},
      {"published ports follow the service's",
       {{"service_ports", true}, {"publish", texts({"9000:90", "53/udp"})}},
       {{"expose", Value(texts({"90"}))},
        {"publishall", Value(true)},
        {"ports", Value(texts({"8080:80", "9000:90", "53/udp"}))}}},
      {"volumes appended unchanged",
       {{"volume", texts({"/h:/c:ro"})}},
       {{"volumes", Value(texts({"data:/data", "/h:/c:ro"}))}}},
      {"-T", {{"T", true}}, {{"tty", Value(false)}}},
      {"command replaced",
       {{"cnt_command", texts({"echo", "-n", "x"})}},
       {{"command", Value(texts({"echo", "-n", "x"}))}}},
      {"empty command keeps the service's", {{"cnt_command", List{}}}, {}},
      {"--rm drops restart", {{"rm", true}}, {{"restart", std::nullopt}}},
      {"--rm drops restart when detached too",
       {{"rm", true}, {"detach", true}},
       {{"restart", std::nullopt}}},
  };
  Project compose;
  compose.project_name = "proj";
  for (const auto& c : cases) {
    Options args = run_options();
    for (const auto& [k, v] : c.options) args.set(k, v);
    // The overrides edit the record in place, so each row starts from a new one.
    Map cnt = web_record();
    compose_run_update_container_from_args(compose, cnt, RunRequest::from_options(args));

    Map expected = web_record();
    // What a run without options does: the service's three port keys go and a tty is added. A row
    // with service_ports has to list the keys again in its changes, such as 8080:80 under ports,
    // to have them expected.
    expected.erase("expose");
    expected.erase("publishall");
    expected.erase("ports");
    expected.set("tty", true);
    for (const auto& [key, value] : c.changes) {
      if (value)
        expected.set(key, *value);
      else
        expected.erase(key);
    }
    // Without a name option the name ends in a varying number, so it is left out here and checked
    // in a test of its own.
    cnt.erase("name");
    expected.erase("name");
    EXPECT_EQ(by_key(expected), by_key(cnt)) << c.row;
  }
}

// The two forms of having none: volumes is present but null, and ports is absent. In both cases
// the option's entries become the whole list.
TEST(RunOverrides, VolumesAndPortsStartEmptyWhenTheRecordHasNone) {
  Project compose;
  Map cnt;
  cnt.set("name", "p_s_1");
  cnt.set("volumes", nullptr);
  Options args = run_options("s");
  args.set("volume", texts({"/h:/c"}));
  args.set("publish", texts({"80"}));
  compose_run_update_container_from_args(compose, cnt, RunRequest::from_options(args));
  EXPECT_EQ(Value(texts({"/h:/c"})), *cnt.find("volumes"));
  EXPECT_EQ(Value(texts({"80"})), *cnt.find("ports"));
}

TEST(RunOverrides, NameIsTheOptionOrATemporaryName) {
  // An absent name and an empty one both lead to a temporary name. The pattern allows up to five
  // digits without leading zeros, which still admits 99999, so the upper limit is checked as a
  // number afterwards.
  const struct {
    Value name;  // null: option absent
    const char* pattern;
  } cases[] = {
      {nullptr, "proj_web_tmp(0|[1-9][0-9]{0,4})"},
      {"", "proj_web_tmp(0|[1-9][0-9]{0,4})"},
      {"one_off", "one_off"},
  };
  Project compose;
  compose.project_name = "proj";
  for (const auto& c : cases) {
    Options args = run_options();
    // Null stands for leaving the option out altogether, which differs from setting it to an empty
    // text.
    if (!c.name.is_null()) args.set("name", c.name);
    Map cnt = web_record();
    compose_run_update_container_from_args(compose, cnt, RunRequest::from_options(args));
    const std::string& name = cnt.find("name")->as_str();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, std::regex(c.pattern)))
        << text_form(c.name) << ": " << name;
    // Only the temporary patterns have a group; for one_off the match holds just the whole name
    // and there is no number to check.
    if (m.size() > 1) {
      EXPECT_LT(std::stoi(m[1]), 65536) << name;
    }
  }
}

TEST(ExecArgs, OptionsInOrderThenContainerThenCommand) {
  // The three ways a value is written: a text as A=1, null as the bare name B, and the integer
  // 8080 as P=8080.
  Map env;
  env.set("A", "1");
  env.set("B", nullptr);
  env.set("P", 8080);
  Map cnt;
  cnt.set("name", "proj_web_2");
  cnt.set("environment", env);
  // A=2 replaces A=1 in its place, while the new names N and M follow the record's own. T removes
  // only --tty, and --interactive stays in each row.
  const struct {
    const char* row;
    Map options;
    std::vector<std::string> expected;
  } cases[] = {
      {"defaults",
       {},
       {"--interactive", "--tty", "--env", "A=1", "--env", "B", "--env", "P=8080", "proj_web_2"}},
      {"every option",
       {{"privileged", true},
        {"user", "0"},
        {"workdir", "/w"},
        {"T", true},
        {"env", texts({"A=2", "N", "M=x=y"})},
        {"cnt_command", texts({"ls", "-l"})}},
       {"--interactive", "--privileged", "--user", "0", "--workdir", "/w", "--env", "A=2", "--env",
        "B", "--env", "P=8080", "--env", "N", "--env", "M=x=y", "proj_web_2", "ls", "-l"}},
      {"empty user and workdir are left out",
       {{"user", ""}, {"workdir", ""}, {"T", true}},
       {"--interactive", "--env", "A=1", "--env", "B", "--env", "P=8080", "proj_web_2"}},
  };
  for (const auto& c : cases) {
    Options args;
    for (const auto& [k, v] : c.options) args.set(k, v);
    EXPECT_EQ(c.expected, compose_exec_args(cnt, "proj_web_2", ExecRequest::from_options(args)))
        << c.row;
  }
  // An empty record adds no --env, and the container name is seen to come from the argument, as
  // this record has none.
  EXPECT_EQ((std::vector<std::string>{"--interactive", "--tty", "c", "true"}),
            compose_exec_args(Map(), "c",
                              ExecRequest::from_options(Options{{"cnt_command", texts({"true"})}})))
      << "a record without environment";
}

}  // namespace
}  // namespace zc
