// The bash script: data functions generated from the command table, then one
// fixed function that walks the words before the cursor with them.
#include "cli/completion.h"

namespace zc {

namespace {

// The walker: the parts it shares with the zsh script word for word come
// from completion.cpp.
std::string walker() {
  std::string out = "\n";
  out += k_sh_option_lookup;
  // The loop opened at the end of this text is closed by k_sh_positional_word, so the pieces must
  // keep their order. It starts at 1 to pass over the program and stops before the word at the
  // cursor. Skipping "=" keeps `pending` alive until the real value: "--file", "=", "x" adds
  // "--file" "x" to `project`.
  out += R"SH(
_zorvan_compose_services() {
  local prog=${COMP_WORDS[0]}
  [[ $prog == "~/"* ]] && prog=$HOME/${prog:2}
  "$prog" "${project[@]}" config --services </dev/null 2>/dev/null
}

# _zorvan_compose_match PREFIX CUR WORD...: the WORDs that start with CUR,
# quoted for the command line, after PREFIX. A plain comparison: compgen -W
# would expand each word, and a service name is the project's text, not ours.
_zorvan_compose_match() {
  local prefix=$1 cur=$2 w q
  shift 2
  COMPREPLY=()
  for w in "$@"; do
    [[ $w == "$cur"* ]] || continue
    printf -v q '%q' "$w"
    COMPREPLY+=("$prefix$q")
  done
}

# _zorvan_compose_reply PREFIX CUR KIND [CHOICE...]
_zorvan_compose_reply() {
  local prefix=$1 cur=$2 kind=$3
  local -a words
  shift 3
  case $kind in
    choice) _zorvan_compose_match "$prefix" "$cur" "$@" ;;
    service)
      mapfile -t words < <(_zorvan_compose_services)
      _zorvan_compose_match "$prefix" "$cur" "${words[@]}"
      ;;
    file)
      [[ -z $prefix ]] && compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
      ;;
  esac
}

_zorvan_compose() {
  local cur=${COMP_WORDS[COMP_CWORD]} word name value inline kind i
  local -a words
  local scope= npos=0 rest= dashdash= pending= pending_name=
  local -a project=()
  COMPREPLY=()
  for (( i = 1; i < COMP_CWORD; i++ )); do
    word=${COMP_WORDS[i]}
    if [[ -n $pending ]]; then
      # bash splits "--file=x" into "--file", "=" and "x"
      [[ $word == = ]] && continue
      if [[ -z $scope ]] && _zorvan_compose_is_project_option "$pending_name"; then
        project+=("$pending_name" "$word")
      fi
      pending=
      continue
    fi
)SH";
  out += k_sh_option_word;
  // Fills the branch that k_sh_option_word left open. A separate value is only announced here,
  // with its kind and choices in `pending`, and is consumed in the next round; an inline one goes
  // to `project` at once, "-fx" as "-f=x". The empty scope is required because a command's own
  // option may share a global name.
  out += R"SH(        pending=$(_zorvan_compose_value "$scope" "$name") pending_name=$name
      elif [[ -z $scope ]] && _zorvan_compose_is_project_option "$name"; then
        project+=("$name=$value")
      fi
)SH";
  out += k_sh_positional_word;
  // The order of these tests matters: a pending value comes first, so a word starting with "-" is
  // still completed as that value. $pending is left unquoted to split into the kind and its
  // choices. The remainder test also asks for the current slot, because `rest` is set only by
  // words before the cursor.
  out += R"SH(
  if [[ -n $pending ]]; then
    [[ $cur == = ]] && cur=
    _zorvan_compose_reply "" "$cur" $pending
    return
  fi
  [[ -n $rest || ( -n $scope && $(_zorvan_compose_positional "$scope" "$npos") == rest ) ]] && return
  if [[ -z $dashdash && $cur == -* ]]; then
    # "--file=x" as one word: "=" is not among the word breaks
    if [[ $cur == --*=* ]]; then
      name=$(_zorvan_compose_option "$scope" "${cur%%=*}")
      [[ -n $name ]] && _zorvan_compose_reply "$name=" "${cur#*=}" $(_zorvan_compose_value "$scope" "$name")
      return
    fi
    read -ra words <<<"$(_zorvan_compose_options "$scope")"
    _zorvan_compose_match "" "$cur" "${words[@]}"
    return
  fi
  if [[ -z $scope ]]; then
    read -ra words <<<"$(_zorvan_compose_options commands)"
    _zorvan_compose_match "" "$cur" "${words[@]}"
    return
  fi
  _zorvan_compose_reply "" "$cur" $(_zorvan_compose_positional "$scope" "$npos")
}

complete -F _zorvan_compose zorvan-compose
)SH";
  return out;
}

}  // namespace

// The walker calls the data functions by name and relies on their output, so a change to a name or
// format in sh_data_functions has to be made in the walker's text too.
std::string bash_completion(const CommandTable& table) {
  std::string out =
      "# bash completion for zorvan-compose, generated from its command registry\n"
      "# by \"zorvan-compose completion bash\".\n\n";

  out += sh_data_functions(table);
  out += walker();
  return out;
}

}  // namespace zc
