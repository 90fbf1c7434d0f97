// Shell completion scripts for bash, zsh and fish, generated from the command
// table so that they offer exactly the commands, options and option choices
// the parser accepts.
//
// Every script reads the words before the cursor the way the parser does:
// global options and their values, the command, then the command's options
// and positionals; a trailing remainder (the command of "run" and "exec")
// takes every later word. Service names come from the project the user's
// global options choose, through "<prog> <those options> config --services"
// with its standard input closed and its errors discarded.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "async/task.h"
#include "cli/command_table.h"
#include "commands/context.h"

namespace zc {

// The shells a script is generated for, as the completion command names them.
// Constant data: a vector here would be built by every file that includes this
// one, at every start of the program.
inline constexpr std::array<const char*, 3> k_completion_shells = {"bash", "zsh", "fish"};

// The `completion` command: prints the script for the shell it names,
// generated from the registry of this very run.
async::Task<std::optional<int>> compose_completion(const CommandContext& compose,
                                                   const Options& args);
void compose_completion_parse(ArgParser& p);

// The script for one of k_completion_shells.
std::string completion_script(std::string_view shell, const CommandTable& table);

std::string bash_completion(const CommandTable& table);
std::string zsh_completion(const CommandTable& table);
std::string fish_completion(const CommandTable& table);

// ---- shared by the three generators

// The word a script uses for a value kind: "text", "choice", "file", "service".
const char* kind_word(ValueKind kind);

// The positionals of a command as the scripts walk them: the first ones one
// by one, then the one every later word is (none when a further word is an
// error). A slot is its kind word and, for "choice", the choices; a remainder
// that takes every later word is the kind "rest".
struct PositionalSlots {
  std::vector<std::vector<std::string>> fixed;
  std::vector<std::string> tail;
};
PositionalSlots positional_slots(const CommandInfo& cmd);

// The global options whose values choose the project, and so must reach the
// query for service names: the compose files, project name, profiles and the
// environment file.
std::vector<std::string> project_option_names(const CommandTable& table);

// The data functions of the bash and zsh scripts, in the syntax both read:
//   _zorvan_compose_options SCOPE       option names of a command ("" for the
//                                       global ones; "commands": the commands)
//   _zorvan_compose_value SCOPE NAME    kind of the option's value, then its
//                                       choices; nothing for a flag
//   _zorvan_compose_positional CMD N    the slot of positional N (from 0)
//   _zorvan_compose_is_project_option NAME
std::string sh_data_functions(const CommandTable& table);

// The walkers of the bash and zsh scripts read the words before the cursor
// alike; these pieces of them are the same text in both:
//   k_sh_option_lookup    the function _zorvan_compose_option SCOPE WORD: the
//                         option WORD names, a unique prefix of a long one
//                         included
//   k_sh_option_word      in the loop over the words: a word that is an option,
//                         split into `name` and an inline `value`; ends
//                         opening the branch of an option whose value is the
//                         next word
//   k_sh_positional_word  the end of that branch and of the loop: a word that
//                         is the command or one of its positionals
extern const char* const k_sh_option_lookup;
extern const char* const k_sh_option_word;
extern const char* const k_sh_positional_word;

// The program the scripts complete.
inline constexpr const char* k_program = "zorvan-compose";

}  // namespace zc
