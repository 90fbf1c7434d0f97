// The fish script: a walker over the tokens before the cursor, cached per
// command line, whose findings are the conditions of one "complete" entry per
// command and option.
#include <fmt/format.h>

#include "cli/completion.h"

namespace zc {

namespace {

// Fish single quotes: only a backslash and a single quote are escaped.
std::string fish_quote(std::string_view text) {
  // "it's" becomes 'it\'s', and empty text becomes '', which still counts as an argument; the
  // global scope depends on that.
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// A blank serves for both uses here, since fish takes the patterns of a case as separate
// arguments. Even an empty word adds two quote characters, so the separator is left out only
// before the first word.
std::string join_quoted(const std::vector<std::string>& words, std::string_view sep = " ") {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += sep;
    out += fish_quote(w);
  }
  return out;
}

// Appends to both strings, so the caller can gather the arms of all scopes before wrapping each
// string in its switch. `metavars` must run parallel to `args`, as it is read by the same index.
void data_arms(std::string& options, std::string& values, const std::string& scope,
               const std::vector<Arg>& args, const std::vector<std::string>& metavars) {
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    if (!is_option(a)) continue;
    names.insert(names.end(), a.names.begin(), a.names.end());
    // A flag is already among the names but gets no value arm; the walker sees an empty kind and
    // does not wait for a value.
    if (!takes_value(a)) continue;
    std::vector<std::string> patterns;
    // The switch is on "$scope $name", so a global "--file" needs the pattern " --file" with its
    // leading blank.
    for (const auto& n : a.names) patterns.push_back(scope + " " + n);
    std::vector<std::string> words{kind_word(value_kind(a, metavars[i]))};
    words.insert(words.end(), a.choices.begin(), a.choices.end());
    // One word per line, because fish splits command output at newlines and not at blanks: the
    // kind becomes element 1 and the choices follow from element 2.
    values += fmt::format("        case {}\n            printf '%s\\n' {}\n", join_quoted(patterns),
                          join_quoted(words));
  }
  options += fmt::format("        case {}\n            printf '%s\\n' {}\n", fish_quote(scope),
                         join_quoted(names));
}

// One "complete" entry per option of a scope.
void option_entries(std::string& out, const std::string& scope, const std::vector<Arg>& args,
                    const std::vector<std::string>& metavars) {
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    if (!is_option(a)) continue;
    // Quoted twice: the inner quotes protect the scope when the condition runs, the outer ones
    // make the whole condition a single argument of -n. Scope "run" gives '__zorvan_compose_in
    // \'run\''.
    std::string entry = fmt::format("complete -c zorvan-compose -n {}",
                                    fish_quote("__zorvan_compose_in " + fish_quote(scope)));
    for (const auto& n : a.names) {
      // fish wants names without their dashes and a different switch for each style: "--file"
      // becomes -l 'file', "-f" becomes -s 'f', and a longer name with a single dash goes to -o.
      if (n.rfind("--", 0) == 0) {
        entry += " -l " + fish_quote(n.substr(2));
      } else if (n.size() == 2) {
        entry += " -s " + fish_quote(n.substr(1));
      } else {
        entry += " -o " + fish_quote(n.substr(1));
      }
    }
    if (takes_value(a)) {
      switch (value_kind(a, metavars[i])) {
        case ValueKind::Choice:
          // fish splits the -a text into words itself, so each choice keeps its own quotes inside
          // the outer pair: a and b give '\'a\' \'b\''.
          entry += " -x -a " + fish_quote(join_quoted(a.choices));
          break;
        case ValueKind::Service:
          // The single quotes delay the substitution until completion time; without them the
          // project would be queried while the script loads.
          entry += " -x -a '(__zorvan_compose_services)'";
          break;
        case ValueKind::File:
          // -F brings back file names, which the walker's "complete -c zorvan-compose -f" turns
          // off for the whole command.
          entry += " -r -F";
          break;
        case ValueKind::Text:
          // -x requires a value and keeps file names out, so nothing is suggested for free text.
          entry += " -x";
          break;
      }
    }
    std::string help = help_summary(a.help);
    // help_summary returns a single line, which keeps the entry on one line of the script.
    if (!help.empty()) entry += " -d " + fish_quote(help);
    out += entry + "\n";
  }
}

// Each entry's condition calls the walk, so its results are cached in globals and rebuilt only
// when the text before the cursor changes; new state has to be reset there as well, or it leaks
// into the next line. The slot is a list, the kind first and then its choices. While an option's
// value is pending, __zorvan_compose_wants fails, so positionals stay out of the way of that
// option's own entry. The leading "~/" of the program is expanded by hand because fish does not
// expand it in a variable's value.
constexpr const char* k_walker = R"SH(
function __zorvan_compose_option --argument-names scope word
    set -l found
    for name in (__zorvan_compose_options $scope)
        if test "$name" = "$word"
            echo $name
            return
        end
        if string match -q -- '--?*' $word; and string match -q -- "$word*" $name
            set -a found $name
        end
    end
    test (count $found) -eq 1; and echo $found
end

# Walks the tokens before the cursor once per command line; the results stay
# in global variables for the conditions of every entry.
function __zorvan_compose_walk
    set -l line (commandline -pc)
    test "$line" = "$__zorvan_compose_line"; and return
    set -g __zorvan_compose_line $line
    set -g __zorvan_compose_scope ''
    set -g __zorvan_compose_pending
    set -g __zorvan_compose_project
    set -g __zorvan_compose_slot
    set -l words (commandline -opc)
    set -g __zorvan_compose_prog $words[1]
    set -e words[1]
    set -l npos 0
    set -l rest ''
    set -l dashdash ''
    set -l pending_name ''
    for word in $words
        if test -n "$__zorvan_compose_pending"
            if test -z "$__zorvan_compose_scope"; and __zorvan_compose_is_project_option $pending_name
                set -a __zorvan_compose_project $pending_name $word
            end
            set __zorvan_compose_pending
            continue
        end
        test -n "$rest"; and continue
        if test -z "$dashdash"; and string match -q -- '-?*' $word
            if test "$word" = --
                set dashdash 1
                continue
            end
            set -l inline 1
            set -l name $word
            set -l value ''
            if string match -q -- '--*=*' $word
                set -l parts (string split -m1 = -- $word)
                set name $parts[1]
                set value $parts[2]
            else if not string match -q -- '--*' $word; and test (string length -- $word) -gt 2
                set name (string sub -l 2 -- $word)
                set value (string replace -r '^=' '' -- (string sub -s 3 -- $word))
            else
                set inline ''
            end
            set name (__zorvan_compose_option "$__zorvan_compose_scope" $name)
            test -n "$name"; or continue
            set -l kind (__zorvan_compose_value "$__zorvan_compose_scope" $name)
            test -n "$kind"; or continue
            if test -z "$inline"
                set __zorvan_compose_pending $kind
                set pending_name $name
            else if test -z "$__zorvan_compose_scope"; and __zorvan_compose_is_project_option $name
                set -a __zorvan_compose_project "$name=$value"
            end
            continue
        end
        if test -z "$__zorvan_compose_scope"
            set __zorvan_compose_scope $word
            continue
        end
        test "$(__zorvan_compose_positional $__zorvan_compose_scope $npos)[1]" = rest; and set rest 1
        set npos (math $npos + 1)
    end
    if test -n "$rest"
        set __zorvan_compose_slot rest
    else if test -n "$__zorvan_compose_scope"
        set __zorvan_compose_slot (__zorvan_compose_positional $__zorvan_compose_scope $npos)
    end
end

# The scope (a command, or '' before it) the cursor is in, outside a remainder.
function __zorvan_compose_in --argument-names scope
    __zorvan_compose_walk
    test "$__zorvan_compose_scope" = "$scope"; and test "$__zorvan_compose_slot[1]" != rest
end

# A positional of this kind is due: "command", "service", "file" or "choice".
function __zorvan_compose_wants --argument-names kind
    __zorvan_compose_walk
    test -z "$__zorvan_compose_pending"; or return 1
    if test -z "$__zorvan_compose_scope"
        test $kind = command
    else
        test "$__zorvan_compose_slot[1]" = $kind
    end
end

function __zorvan_compose_choices
    __zorvan_compose_walk
    printf '%s\n' $__zorvan_compose_slot[2..-1]
end

function __zorvan_compose_services
    __zorvan_compose_walk
    set -l prog $__zorvan_compose_prog
    string match -q -- '~/*' $prog; and set prog $HOME/(string sub -s 3 -- $prog)
    command -q -- $prog; or return
    $prog $__zorvan_compose_project config --services </dev/null 2>/dev/null
end

complete -c zorvan-compose -f
complete -c zorvan-compose -n '__zorvan_compose_wants service' -a '(__zorvan_compose_services)'
complete -c zorvan-compose -n '__zorvan_compose_wants choice' -a '(__zorvan_compose_choices)'
complete -c zorvan-compose -n '__zorvan_compose_wants file' -F
)SH";

}  // namespace

// Writes the lookup functions first, then the walker that calls them, then the entries whose
// conditions call the walker. The lookups mirror those of sh_data_functions in fish syntax, so a
// change in what one prints usually belongs in both.
std::string fish_completion(const CommandTable& table) {
  std::string out =
      "# fish completion for zorvan-compose, generated from its command registry\n"
      "# by \"zorvan-compose completion fish\".\n\n";
  std::string options;
  std::string values;
  data_arms(options, values, "", table.globals, table.global_metavars);
  std::vector<std::string> commands;
  for (const auto& c : table.commands) {
    data_arms(options, values, c.name, c.args, c.metavars);
    commands.push_back(c.name);
  }
  // Added to the same switch as the scopes, so `options` must be complete before it is wrapped
  // below.
  options +=
      fmt::format("        case commands\n            printf '%s\\n' {}\n", join_quoted(commands));
  out += "function __zorvan_compose_options --argument-names scope\n    switch $scope\n" + options +
         "    end\nend\n\n";
  out +=
      "function __zorvan_compose_value --argument-names scope name\n    switch \"$scope $name\"\n" +
      values + "    end\nend\n\n";

  std::string positionals;
  for (const auto& c : table.commands) {
    PositionalSlots slots = positional_slots(c);
    // A command without positionals gets no case; its slot stays empty and no positional entry
    // applies.
    if (slots.fixed.empty() && slots.tail.empty()) continue;
    positionals += fmt::format("        case {}\n            switch $n\n", fish_quote(c.name));
    for (size_t i = 0; i < slots.fixed.size(); ++i)
      positionals += fmt::format("                case {}\n                    printf '%s\\n' {}\n",
                                 i, join_quoted(slots.fixed[i]));
    // Comes after the numbered cases because fish runs the first that matches: with one fixed
    // service and a remainder, 0 prints service and 1 or more prints rest. The star is quoted so
    // that fish does not expand it to file names; case still reads it as a wildcard.
    if (!slots.tail.empty())
      positionals +=
          fmt::format("                case '*'\n                    printf '%s\\n' {}\n",
                      join_quoted(slots.tail));
    positionals += "            end\n";
  }
  out += "function __zorvan_compose_positional --argument-names scope n\n    switch $scope\n" +
         positionals + "    end\nend\n\n";

  std::vector<std::string> project = project_option_names(table);
  // The "--" is needed since the names start with dashes. The exit status of contains is the
  // function's result.
  out += fmt::format(
      "function __zorvan_compose_is_project_option --argument-names name\n    contains -- $name "
      "{}\nend\n",
      join_quoted(project));
  out += k_walker;

  out += "\n";
  // Offered only while no command has been read and no option value is due. A command without help
  // gets an empty description here, whereas option_entries leaves -d out.
  for (const auto& c : table.commands)
    out +=
        fmt::format("complete -c zorvan-compose -n '__zorvan_compose_wants command' -a {} -d {}\n",
                    fish_quote(c.name), fish_quote(help_summary(c.help)));
  // The empty scope limits these to the words before the command; after it, the entries of that
  // command's own scope take over.
  option_entries(out, "", table.globals, table.global_metavars);
  for (const auto& c : table.commands) option_entries(out, c.name, c.args, c.metavars);
  return out;
}

}  // namespace zc
