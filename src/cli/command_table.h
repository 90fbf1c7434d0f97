// The command line as data: the global options and every command with its
// options and positionals, read from the same parsers that parse a run. The
// completion scripts and the manual page are generated from it, so they list
// exactly what the parser accepts.
#pragma once

#include <string>
#include <vector>

#include "args/argparse.h"

namespace zc {

struct CommandInfo {
  std::string name;
  std::string help;                   // as registered; may span paragraphs
  std::vector<Arg> args;              // "-h/--help" first, then registrar order
  std::vector<std::string> metavars;  // the value word of each of `args`
};

struct CommandTable {
  std::vector<Arg> globals;  // "-h/--help" first
  std::vector<std::string> global_metavars;
  std::vector<CommandInfo> commands;  // "help" first, then registry order
};

// Reads the main parser (see main_parser) and builds each command's sub-parser.
CommandTable command_table(const ArgParser& main);

// What a value of an option or positional is, for completion.
enum class ValueKind {
  Text,     // free text: nothing to offer
  Choice,   // one of `choices`
  File,     // a path
  Service,  // a service name of the project
};

// Told from the argument's names: a value named service(s) is a service name
// ("--exit-code-from SERVICE", the positional "services"); one named file,
// path, *_file or *_path is a path ("-f file", "--env-file", "--zorvan-path").
ValueKind value_kind(const Arg& a, const std::string& metavar);

// The first paragraph of a help text with its blanks reflowed into single
// spaces: a one-line description.
std::string help_summary(const std::string& help);

// A help text with its blanks reflowed into single spaces.
std::string help_flat(const std::string& help);

}  // namespace zc
