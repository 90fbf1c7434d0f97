// The zsh script: the data functions shared with bash, one-line help texts,
// and a walker over $words that offers matches with compadd. It works both
// autoloaded from a directory of $fpath (as _zorvan-compose) and sourced.
#include <fmt/format.h>

#include "base/shell_words.h"
#include "cli/completion.h"

namespace zc {

namespace {

// "name:summary" lines of a scope's options, or of the commands.
std::string help_lines(const std::vector<Arg>& args) {
  std::vector<std::string> lines;
  for (const auto& a : args)
    if (is_option(a))
      for (const auto& n : a.names) lines.push_back(n + ":" + help_summary(a.help));
  std::string out;
  for (const auto& l : lines) out += " \\\n      " + shell_quote(l);
  return out;
}

// The walker: the parts it shares with the bash script word for word come
// from completion.cpp.
std::string walker() {
  std::string out = "\n";
  out += k_sh_option_lookup;
  out += R"SH(
_zorvan_compose_services() {
  local prog=${words[1]}
  [[ $prog == '~/'* ]] && prog=$HOME/${prog:2}
  "$prog" "${project[@]}" config --services </dev/null 2>/dev/null
}

_zorvan_compose_described() {
  local -a names descs
  local line
  for line in "${(@f)$(_zorvan_compose_help "$1")}"; do
    names+=("${line%%:*}")
    descs+=("${line%%:*} -- ${line#*:}")
  done
  compadd -l -d descs -- "${names[@]}"
}

# _zorvan_compose_reply KIND [CHOICE...]
_zorvan_compose_reply() {
  local kind=$1
  (( $# )) && shift
  case $kind in
    choice) compadd -- "$@" ;;
    service) compadd -- ${(f)"$(_zorvan_compose_services)"} ;;
    file) _files ;;
    *) return 1 ;;
  esac
}

_zorvan-compose() {
  local word name value inline i pending_name
  local scope= npos=0 rest= dashdash=
  local -a pending project
  for (( i = 2; i < CURRENT; i++ )); do
    word=${words[i]}
    if (( $#pending )); then
      if [[ -z $scope ]] && _zorvan_compose_is_project_option "$pending_name"; then
        project+=("$pending_name" "${(Q)word}")
      fi
      pending=()
      continue
    fi
)SH";
  out += k_sh_option_word;
  out += R"SH(        pending=($(_zorvan_compose_value "$scope" "$name"))
        pending_name=$name
      elif [[ -z $scope ]] && _zorvan_compose_is_project_option "$name"; then
        project+=("$name=${(Q)value}")
      fi
)SH";
  out += k_sh_positional_word;
  out += R"SH(
  if (( $#pending )); then
    _zorvan_compose_reply "${pending[@]}"
    return
  fi
  [[ -n $rest || ( -n $scope && $(_zorvan_compose_positional "$scope" "$npos") == rest ) ]] && return 1
  if [[ -z $dashdash && $PREFIX == -* ]]; then
    if [[ $PREFIX == --*=* ]]; then
      name=$(_zorvan_compose_option "$scope" "${PREFIX%%=*}")
      [[ -n $name ]] || return 1
      IPREFIX+="${PREFIX%%=*}="
      PREFIX=${PREFIX#*=}
      _zorvan_compose_reply $(_zorvan_compose_value "$scope" "$name")
      return
    fi
    _zorvan_compose_described "$scope"
    return
  fi
  if [[ -z $scope ]]; then
    _zorvan_compose_described commands
    return
  fi
  _zorvan_compose_reply $(_zorvan_compose_positional "$scope" "$npos")
}

if [[ $funcstack[1] == _zorvan-compose ]]; then
  _zorvan-compose "$@"
else
  compdef _zorvan-compose zorvan-compose
fi
)SH";
  return out;
}

}  // namespace

std::string zsh_completion(const CommandTable& table) {
  std::string out =
      "#compdef zorvan-compose\n"
      "# zsh completion for zorvan-compose, generated from its command registry\n"
      "# by \"zorvan-compose completion zsh\".\n\n";
  out += sh_data_functions(table);

  // One-line help texts: "name:summary" per option name or command.
  out += "\n_zorvan_compose_help() {\n  case $1 in\n";
  out += fmt::format("    '') print -rl --{} ;;\n", help_lines(table.globals));
  std::string commands;
  for (const auto& c : table.commands) {
    out += fmt::format("    {}) print -rl --{} ;;\n", shell_quote(c.name), help_lines(c.args));
    commands += " \\\n      " + shell_quote(c.name + ":" + help_summary(c.help));
  }
  out += fmt::format("    commands) print -rl --{} ;;\n  esac\n}}\n", commands);
  out += walker();
  return out;
}

}  // namespace zc
