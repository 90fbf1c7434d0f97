/*
 * Checks how read_develop turns the develop.watch list of a service into rules, and how it words
 * its refusals. Each test writes the service as YAML text, which service() parses into a Map
 * first, so a value arrives with the type the YAML reader gives it. One test reads a full list
 * field by field, one covers inputs that yield no rules, and a table pairs malformed input with
 * the exact ValueError text.
 */
#include "model/develop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Parses the text as the body of one service. The top level has to be a mapping, because as_map()
// is called on the result straight away.
Map service(const std::string& yaml) { return read_yaml(yaml, "t.yml").as_map(); }

// The five rules use the five actions once each and come back in the order written, so an index
// below refers to the matching YAML entry.
TEST(ReadDevelop, ReadsEveryKeyOfEachAction) {
  auto rules = read_develop("web", service(R"(
develop:
  watch:
    - {path: ./src, action: sync, target: /app/src/, ignore: [node_modules/, '!keep.txt'],
       initial_sync: true}
    - {path: package.json, action: rebuild}
    - {path: conf, action: sync+restart, target: /etc/app}
    - {path: x.cfg, action: restart}
    - path: lib
      action: sync+exec
      target: /lib
      exec:
        command: make -C /lib "all of it"
        user: root
        privileged: true
        working_dir: /lib
        environment: {MODE: dev, PASSED: null}
)"));
  // Fatal on purpose: the indexing up to rules[4] below would run past the end of a shorter
  // vector.
  ASSERT_EQ(5u, rules.size());
  EXPECT_EQ("./src", rules[0].path);
  EXPECT_EQ(WatchAction::sync, rules[0].action);
  EXPECT_EQ("/app/src", rules[0].target);  // the trailing slash means nothing to cp
  // Patterns keep their order and spelling. The trailing slash of node_modules/ and the leading !
  // both survive, unlike the slash of the target above.
  EXPECT_EQ((std::vector<std::string>{"node_modules/", "!keep.txt"}), rules[0].ignore);
  EXPECT_TRUE(rules[0].initial_sync);
  EXPECT_EQ(WatchAction::rebuild, rules[1].action);
  // A rule without a target holds an empty string, so callers test for emptiness.
  EXPECT_EQ("", rules[1].target);
  EXPECT_EQ(WatchAction::sync_restart, rules[2].action);
  EXPECT_EQ(WatchAction::restart, rules[3].action);
  EXPECT_FALSE(rules[3].initial_sync);
  // exec is optional and is dereferenced on the next line, so its absence has to end the test
  // here.
  ASSERT_TRUE(rules[4].exec);
  const WatchExec& exec = *rules[4].exec;
  // A command given as one string is split into words. The quoted part stays together and loses
  // its quotes, which gives four words and not six.
  EXPECT_EQ((std::vector<std::string>{"make", "-C", "/lib", "all of it"}), exec.command);
  EXPECT_EQ("root", exec.user);
  EXPECT_TRUE(exec.privileged);
  EXPECT_EQ("/lib", exec.working_dir);
  // A mapping becomes a list in its written order: MODE: dev turns into MODE=dev, while a null
  // value leaves the bare name PASSED without an equals sign.
  EXPECT_EQ((std::vector<std::string>{"MODE=dev", "PASSED"}), exec.environment);
}

// An absent or null develop, and an absent, null or empty watch, all give an empty list and no
// error. A key starting with x- is accepted here, whereas the misspelt wtach in the next test is
// refused.
TEST(ReadDevelop, NothingToWatch) {
  for (const char* yaml : {"image: x", "develop: null", "develop: {}", "develop: {watch: null}",
                           "develop: {watch: []}", "develop: {x-note: 1}"})
    EXPECT_TRUE(read_develop("web", service(yaml)).empty()) << yaml;
}

// The messages give the path to the faulty key, with rules counted from 0: when the first of two
// rules is valid and the second lacks a path, the text says develop.watch[1].path. Types go by
// names such as list, dict and str.
TEST(ReadDevelop, MalformedRulesNameServiceRuleAndKey) {
  const struct {
    // Each text holds one mistake, so the order in which the checks run does not decide the
    // message. Booleans are strict: the quoted 'yes' and the number 1 are both refused.
    const char* yaml;
    const char* message;
  } cases[] = {
      {"develop: []", "service web: develop must be a mapping, not list"},
      {"develop: {wtach: []}", "service web: develop has an unknown key [wtach]"},
      {"develop: {watch: {path: a}}",
       "service web: develop.watch must be a list of rules, not dict"},
      {"develop: {watch: [a]}", "service web: develop.watch[0] must be a mapping, not str"},
      {"develop: {watch: [{path: a, action: restart, tagret: /x}]}",
       "service web: develop.watch[0] has an unknown key [tagret]"},
      {"develop: {watch: [{path: a, action: restart}, {action: restart}]}",
       "service web: develop.watch[1].path is required"},
      {"develop: {watch: [{path: '', action: restart}]}",
       "service web: develop.watch[0].path must not be empty"},
      {"develop: {watch: [{path: [a], action: restart}]}",
       "service web: develop.watch[0].path must be a string, not list"},
      {"develop: {watch: [{path: a}]}", "service web: develop.watch[0].action is required"},
      {"develop: {watch: [{path: a, action: copy}]}",
       "service web: develop.watch[0].action must be one of sync, rebuild, sync+restart, "
       "restart, sync+exec, not copy"},
      {"develop: {watch: [{path: a, action: sync}]}",
       "service web: develop.watch[0].target is required for the action sync"},
      {"develop: {watch: [{path: a, action: sync+restart, target: app}]}",
       "service web: develop.watch[0].target must be an absolute path in the container, not app"},
      {"develop: {watch: [{path: a, action: rebuild, target: /app}]}",
       "service web: develop.watch[0].target is not used by the action rebuild"},
      {"develop: {watch: [{path: a, action: restart, initial_sync: true}]}",
       "service web: develop.watch[0].initial_sync is not used by the action restart"},
      {"develop: {watch: [{path: a, action: sync, target: /a, initial_sync: 'yes'}]}",
       "service web: develop.watch[0].initial_sync must be true or false, not yes"},
      {"develop: {watch: [{path: a, action: sync, target: /a, ignore: '*.o'}]}",
       "service web: develop.watch[0].ignore must be a list of strings, not str"},
      {"develop: {watch: [{path: a, action: sync, target: /a, ignore: [{a: 1}]}]}",
       "service web: develop.watch[0].ignore must be a list of strings, not a list holding dict"},
      {"develop: {watch: [{path: a, action: sync+exec, target: /a}]}",
       "service web: develop.watch[0].exec is required for the action sync+exec"},
      {"develop: {watch: [{path: a, action: sync, target: /a, exec: {command: x}}]}",
       "service web: develop.watch[0].exec is not used by the action sync"},
      {"develop: {watch: [{path: a, action: sync+exec, target: /a, exec: {}}]}",
       "service web: develop.watch[0].exec.command is required"},
      {"develop: {watch: [{path: a, action: sync+exec, target: /a, exec: {command: []}}]}",
       "service web: develop.watch[0].exec.command must not be empty"},
      {"develop: {watch: [{path: a, action: sync+exec, target: /a, exec: {command: x, "
       "cmd: y}}]}",
       "service web: develop.watch[0].exec has an unknown key [cmd]"},
      {"develop: {watch: [{path: a, action: sync+exec, target: /a, exec: {command: x, "
       "privileged: 1}}]}",
       "service web: develop.watch[0].exec.privileged must be true or false, not 1"},
  };
  // The call sits in a lambda because ThrowsMessage runs it itself to catch the exception. StrEq
  // compares the whole text, so any rewording in read_develop needs the same change in the table.
  for (const auto& c : cases)
    EXPECT_THAT([&] { read_develop("web", service(c.yaml)); },
                ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.yaml;
}

}  // namespace
}  // namespace zc
