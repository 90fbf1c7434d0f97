/*
 * Picks the generator for a shell and holds what the generators have in common. sh_data_functions
 * writes the table as shell case statements, using positional_slots and project_option_names,
 * which the fish generator also calls. The three text constants at the end are fragments: the bash
 * and zsh walkers paste them in a fixed order around their own lines, and the last two are valid
 * shell only in that place.
 */
#include "cli/completion.h"

#include <fmt/format.h>

#include <stdexcept>

#include "base/shell_words.h"

namespace zc {

namespace {

// Words are quoted one by one so that the separator stays outside the quotes: with "|" the result
// is a list of alternatives for a case arm.
std::string join_quoted(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += sep;
    out += shell_quote(w);
  }
  return out;
}

std::vector<std::string> option_names(const std::vector<Arg>& args) {
  std::vector<std::string> names;
  for (const auto& a : args)
    if (is_option(a)) names.insert(names.end(), a.names.begin(), a.names.end());
  return names;
}

// "case" arms of _zorvan_compose_value for one scope ("" for the globals).
void value_arms(std::string& out, const std::string& scope, const std::vector<Arg>& args,
                const std::vector<std::string>& metavars) {
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    if (!takes_value(a)) continue;
    std::vector<std::string> patterns;
    // The script matches on "$1 $2", so a global option gets a leading blank: scope "" and
    // "--file" make " --file", while scope "up" would make "up --file".
    for (const auto& n : a.names) patterns.push_back(scope + " " + n);
    std::vector<std::string> words{kind_word(value_kind(a, metavars[i]))};
    words.insert(words.end(), a.choices.begin(), a.choices.end());
    out += fmt::format("    {}) echo {} ;;\n", join_quoted(patterns, "|"), join_quoted(words));
  }
}

}  // namespace

// Any other name throws, including the empty one that the completion command passes on when it has
// no shell value.
std::string completion_script(std::string_view shell, const CommandTable& table) {
  if (shell == "bash") return bash_completion(table);
  if (shell == "zsh") return zsh_completion(table);
  if (shell == "fish") return fish_completion(table);
  throw std::invalid_argument("no completion for the shell " + std::string(shell));
}

const char* kind_word(ValueKind kind) {
  switch (kind) {
    case ValueKind::Choice:
      return "choice";
    case ValueKind::File:
      return "file";
    case ValueKind::Service:
      return "service";
    case ValueKind::Text:
      break;
  }
  return "text";
}

// Options are skipped without using up an index. The first repeating or remainder positional
// becomes the tail and ends the walk: a single service followed by a remainder gives fixed
// {{"service"}} and tail {"rest"}.
PositionalSlots positional_slots(const CommandInfo& cmd) {
  PositionalSlots out;
  for (size_t i = 0; i < cmd.args.size(); ++i) {
    const Arg& a = cmd.args[i];
    if (is_option(a)) continue;
    std::vector<std::string> slot{kind_word(value_kind(a, cmd.metavars[i]))};
    slot.insert(slot.end(), a.choices.begin(), a.choices.end());
    switch (a.nargs) {
      case Nargs::One:
      case Nargs::Optional:
        out.fixed.push_back(std::move(slot));
        break;
      case Nargs::ZeroOrMore:
      case Nargs::OneOrMore:
        out.tail = std::move(slot);
        return out;
      case Nargs::Remainder:
        out.tail = {"rest"};
        return out;
    }
  }
  return out;
}

// Matches on dest rather than on spelling, so the short and long names of an option are collected
// together.
std::vector<std::string> project_option_names(const CommandTable& table) {
  std::vector<std::string> names;
  for (const auto& a : table.globals)
    if (a.dest == "file" || a.dest == "project_name" || a.dest == "profile" ||
        a.dest == "env_file" || a.dest == "project_directory")
      names.insert(names.end(), a.names.begin(), a.names.end());
  return names;
}

std::string sh_data_functions(const CommandTable& table) {
  std::string out;
  // Option names per scope; "commands" lists the commands, whose names never
  // start with "-".
  out += "_zorvan_compose_options() {\n  case $1 in\n";
  out += fmt::format("    '') echo {} ;;\n", join_quoted(option_names(table.globals)));
  std::vector<std::string> commands;
  for (const auto& c : table.commands) {
    commands.push_back(c.name);
    out +=
        fmt::format("    {}) echo {} ;;\n", shell_quote(c.name), join_quoted(option_names(c.args)));
  }
  out += fmt::format("    commands) echo {} ;;\n  esac\n}}\n\n", join_quoted(commands));

  // The kind of value an option takes, then its choices; nothing for a flag.
  out += "_zorvan_compose_value() {\n  case \"$1 $2\" in\n";
  value_arms(out, "", table.globals, table.global_metavars);
  for (const auto& c : table.commands) value_arms(out, c.name, c.args, c.metavars);
  out += "  esac\n}\n\n";

  // The kind of a command's positional by its index from 0, then its choices.
  out += "_zorvan_compose_positional() {\n  case $1 in\n";
  for (const auto& c : table.commands) {
    PositionalSlots slots = positional_slots(c);
    // Without an arm the lookup prints nothing, which the walkers take as no kind to offer.
    if (slots.fixed.empty() && slots.tail.empty()) continue;
    std::string arms;
    for (size_t i = 0; i < slots.fixed.size(); ++i)
      arms += fmt::format("{}) echo {} ;; ", i, join_quoted(slots.fixed[i]));
    // The "*" arm has to follow the numbered ones, as the first match wins: "0) echo service ;; *)
    // echo rest ;;".
    if (!slots.tail.empty()) arms += fmt::format("*) echo {} ;; ", join_quoted(slots.tail));
    out += fmt::format("    {}) case $2 in {}esac ;;\n", shell_quote(c.name), arms);
  }
  out += "  esac\n}\n\n";

  out += fmt::format(
      "_zorvan_compose_is_project_option() {{\n  case $1 in\n    {}) return 0 ;;\n  esac\n  return "
      "1\n}}\n",
      join_quoted(project_option_names(table), "|"));
  return out;
}

// An exact name returns at once, even if it also begins a longer one. With "--file" and
// "--follow", "--fo" prints "--follow", but "--f" counts two matches and prints nothing.
const char* const k_sh_option_lookup = R"SH(_zorvan_compose_option() {
  local name found= n=0
  for name in $(_zorvan_compose_options "$1"); do
    if [[ $name == "$2" ]]; then echo "$name"; return; fi
    if [[ $2 == --?* && $name == "$2"* ]]; then found=$name; (( n++ )); fi
  done
  (( n == 1 )) && echo "$found"
}
)SH";

// Relies on the caller's locals and loop. "--file=x", "-fx" and "-f=x" all split into a name and
// the value "x"; a flag or an unknown option is dropped by the second continue. A lone "-" does
// not match and counts as a positional.
const char* const k_sh_option_word = R"SH(    [[ -n $rest ]] && continue
    if [[ -z $dashdash && $word == -?* ]]; then
      if [[ $word == -- ]]; then
        dashdash=1
        continue
      fi
      inline=1
      if [[ $word == --*=* ]]; then
        name=${word%%=*} value=${word#*=}
      elif [[ $word != --* && ${#word} -gt 2 ]]; then
        name=${word:0:2} value=${word:2}
        value=${value#=}
      else
        name=$word inline=
      fi
      name=$(_zorvan_compose_option "$scope" "$name")
      [[ -n $name && -n $(_zorvan_compose_value "$scope" "$name") ]] || continue
      if [[ -z $inline ]]; then
)SH";

// The first bare word becomes the scope and is not counted, so npos 0 is the word after the
// command. Once a word falls on a "rest" slot, the first line of k_sh_option_word skips all later
// ones.
const char* const k_sh_positional_word = R"SH(      continue
    fi
    if [[ -z $scope ]]; then
      scope=$word
      continue
    fi
    [[ $(_zorvan_compose_positional "$scope" "$npos") == rest ]] && rest=1
    (( npos++ ))
  done
)SH";

}  // namespace zc
