/*
 * Turns the `develop.watch` section of one service into checked WatchRule values. read_develop
 * walks the list and hands each item to read_rule, which passes a sync+exec rule's `exec` on to
 * read_exec; small typed readers fetch the single values. A Where travels along so that a failure
 * deep in a rule can still name its service, index and key. The first fault found throws, so a
 * caller gets the whole list or nothing. The action is read before the keys whose meaning depends
 * on it.
 */
#include "model/develop.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/errors.h"
#include "base/shell_words.h"

namespace zc {

namespace {

// Read in both directions: read_rule looks up the action for a text, action_name the text for an
// action. Names and actions must each stay unique, and the array size must grow with a new entry.
constexpr std::array<std::pair<std::string_view, WatchAction>, 5> k_actions = {{
    {"sync", WatchAction::sync},
    {"rebuild", WatchAction::rebuild},
    {"sync+restart", WatchAction::sync_restart},
    {"restart", WatchAction::restart},
    {"sync+exec", WatchAction::sync_exec},
}};

// Names one place in the section for every message.
struct Where {
  // A reference, not a copy: a Where must not outlive the service name it was built from.
  // read_develop makes one per rule as a temporary that lasts for that read_rule call.
  const std::string& service;
  size_t rule;
  [[noreturn]] void fail(std::string_view key, const std::string& what) const {
    throw ValueError(fmt::format("service {}: develop.watch[{}].{} {}", service, rule, key, what));
  }
};

// `label` is the key as the message names it: exec's keys under "exec.".
std::string text_at(const Where& at, const Map& m, std::string_view key,
                    std::string_view label = {}) {
  // The key must be present, since the pointer from find is used unchecked; callers test for
  // absent and null first. Numbers are accepted and become text, so a user written as 1000 is read
  // as "1000".
  if (label.empty()) label = key;
  const Value* v = m.find(key);
  if (!v->is_str() && !v->is_int() && !v->is_float())
    at.fail(label, fmt::format("must be a string, not {}", kind_name(v->kind())));
  return text_form(*v);
}

bool bool_at(const Where& at, const Map& m, std::string_view key, std::string_view label = {}) {
  if (label.empty()) label = key;
  const Value* v = m.find(key);
  // Absent and null both mean false. A text such as "true" is not converted but refused below.
  if (!v || v->is_null()) return false;
  if (!v->is_bool()) at.fail(label, fmt::format("must be true or false, not {}", text_form(*v)));
  return v->as_bool();
}

// A single string is not taken as a list of one. Numbers among the items become text; null,
// booleans and nested values are refused.
std::vector<std::string> strings_at(const Where& at, const Value& v, std::string_view key) {
  if (!v.is_list())
    at.fail(key, fmt::format("must be a list of strings, not {}", kind_name(v.kind())));
  std::vector<std::string> out;
  for (const Value& item : v.as_list()) {
    if (!item.is_str() && !item.is_int() && !item.is_float())
      at.fail(key, fmt::format("must be a list of strings, not a list holding {}",
                               kind_name(item.kind())));
    out.push_back(text_form(item));
  }
  return out;
}

WatchExec read_exec(const Where& at, const Value& v) {
  if (!v.is_map()) at.fail("exec", fmt::format("must be a mapping, not {}", kind_name(v.kind())));
  const Map& m = v.as_map();
  // Unlike the rule and `develop` itself, this mapping makes no exception for keys starting with
  // "x-".
  for (const auto& [key, ignored] : m) {
    const std::string name = text_form(key);
    if (name != "command" && name != "user" && name != "privileged" && name != "working_dir" &&
        name != "environment")
      at.fail("exec", fmt::format("has an unknown key [{}]", name));
  }
  WatchExec exec;
  const Value* command = m.find("command");
  if (!command || command->is_null()) at.fail("exec.command", "is required");
  // A string goes through split_words, while list items are kept whole, so a list item with a
  // space stays one argument. Either form may come out empty, which the next check refuses.
  exec.command =
      command->is_str() ? split_words(command->as_str()) : strings_at(at, *command, "exec.command");
  if (exec.command.empty()) at.fail("exec.command", "must not be empty");
  if (const Value* user = m.find("user"); user && !user->is_null())
    exec.user = text_at(at, m, "user", "exec.user");
  exec.privileged = bool_at(at, m, "privileged", "exec.privileged");
  if (const Value* dir = m.find("working_dir"); dir && !dir->is_null())
    exec.working_dir = text_at(at, m, "working_dir", "exec.working_dir");
  if (const Value* env = m.find("environment"); env && !env->is_null()) {
    // A mapping is flattened to the list form: {A: 1, B: null} gives "A=1" and "B", the bare name
    // standing for a value to be passed through. An entry given as a list is kept as written, with
    // no check for "=".
    if (env->is_map()) {
      for (const auto& [key, value] : env->as_map())
        exec.environment.push_back(value.is_null() ? text_form(key)
                                                   : text_form(key) + "=" + text_form(value));
    } else {
      exec.environment = strings_at(at, *env, "exec.environment");
    }
  }
  return exec;
}

// Checks run in a fixed order, so a rule with several faults reports the first one met: unknown
// keys, then path, action, target, ignore, initial_sync and exec.
WatchRule read_rule(const Where& at, const Value& v) {
  if (!v.is_map())
    throw ValueError(fmt::format("service {}: develop.watch[{}] must be a mapping, not {}",
                                 at.service, at.rule, kind_name(v.kind())));
  const Map& m = v.as_map();
  for (const auto& [key, ignored] : m) {
    const std::string name = text_form(key);
    if (name != "path" && name != "action" && name != "target" && name != "ignore" &&
        name != "initial_sync" && name != "exec" && !name.starts_with("x-"))
      throw ValueError(fmt::format("service {}: develop.watch[{}] has an unknown key [{}]",
                                   at.service, at.rule, name));
  }
  WatchRule rule;
  if (!m.find("path") || m.find("path")->is_null()) at.fail("path", "is required");
  rule.path = text_at(at, m, "path");
  if (rule.path.empty()) at.fail("path", "must not be empty");
  // A std::string can hold a NUL, but a C interface would take the path as ending there and so see
  // a different one.
  if (rule.path.find('\0') != std::string::npos) at.fail("path", "must not hold a NUL character");

  if (!m.find("action") || m.find("action")->is_null()) at.fail("action", "is required");
  const std::string action = text_at(at, m, "action");
  bool known = false;
  // The match is exact and case-sensitive. `known` is needed because rule.action already defaults
  // to sync, so a failed lookup would otherwise pass for that action.
  for (const auto& [name, value] : k_actions)
    if (name == action) rule.action = value, known = true;
  if (!known)
    at.fail("action", fmt::format("must be one of sync, rebuild, sync+restart, restart, "
                                  "sync+exec, not {}",
                                  action));

  // A null target counts as absent: it fails for an action that copies files and is accepted for
  // one that doesn't.
  const Value* target = m.find("target");
  const bool has_target = target && !target->is_null();
  if (copies_files(rule.action)) {
    if (!has_target) at.fail("target", fmt::format("is required for the action {}", action));
    // After the check for a leading "/", trailing slashes are dropped: "/app//" is stored as
    // "/app". The size test keeps the root "/" from becoming empty.
    rule.target = text_at(at, m, "target");
    // The engine's cp resolves a relative path against nothing we know.
    if (!rule.target.starts_with("/"))
      at.fail("target",
              fmt::format("must be an absolute path in the container, not {}", rule.target));
    while (rule.target.size() > 1 && rule.target.ends_with("/")) rule.target.pop_back();
  } else if (has_target) {
    at.fail("target", fmt::format("is not used by the action {}", action));
  }

  if (const Value* ignore = m.find("ignore"); ignore && !ignore->is_null())
    rule.ignore = strings_at(at, *ignore, "ignore");
  rule.initial_sync = bool_at(at, m, "initial_sync");
  // Only a true value is refused here; an explicit `initial_sync: false` is allowed on every
  // action.
  if (rule.initial_sync && !copies_files(rule.action))
    at.fail("initial_sync", fmt::format("is not used by the action {}", action));

  const Value* exec = m.find("exec");
  const bool has_exec = exec && !exec->is_null();
  // `exec` is tied to sync+exec both ways: required there, refused elsewhere unless null. So
  // rule.exec is set exactly when the action is sync_exec.
  if (rule.action == WatchAction::sync_exec) {
    if (!has_exec) at.fail("exec", "is required for the action sync+exec");
    rule.exec = read_exec(at, *exec);
  } else if (has_exec) {
    at.fail("exec", fmt::format("is not used by the action {}", action));
  }
  return rule;
}

}  // namespace

std::string_view action_name(WatchAction action) {
  for (const auto& [name, value] : k_actions)
    if (value == action) return name;
  return "";
}

// read_rule relies on this to decide whether a target is required or refused and whether
// initial_sync may be true, so a new copying action must be added here too.
bool copies_files(WatchAction action) {
  return action == WatchAction::sync || action == WatchAction::sync_restart ||
         action == WatchAction::sync_exec;
}

std::vector<WatchRule> read_develop(const std::string& service, const Map& svc) {
  std::vector<WatchRule> rules;
  const Value* develop = svc.find("develop");
  if (!develop || develop->is_null()) return rules;
  if (!develop->is_map())
    throw ValueError(fmt::format("service {}: develop must be a mapping, not {}", service,
                                 kind_name(develop->kind())));
  // Keys are checked before `watch` is looked up, so a misspelt "wacth" is an error instead of a
  // service silently left without rules.
  for (const auto& [key, ignored] : develop->as_map()) {
    const std::string name = text_form(key);
    if (name != "watch" && !name.starts_with("x-"))
      throw ValueError(fmt::format("service {}: develop has an unknown key [{}]", service, name));
  }
  const Value* watch = develop->as_map().find("watch");
  if (!watch || watch->is_null()) return rules;
  if (!watch->is_list())
    throw ValueError(fmt::format("service {}: develop.watch must be a list of rules, not {}",
                                 service, kind_name(watch->kind())));
  const List& items = watch->as_list();
  // The index in messages counts from zero: a fault in the first rule is reported as
  // develop.watch[0].
  for (size_t i = 0; i < items.size(); ++i) rules.push_back(read_rule(Where{service, i}, items[i]));
  return rules;
}

}  // namespace zc
