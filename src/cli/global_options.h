// The global command line: the main parser with the global options and one
// sub-command per registered command, and the steps that settle the parsed
// options before the engine is touched (--in-pod, -v, help, logging).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "args/argparse.h"
#include "commands/context.h"

namespace zc {

// The main parser: the global options, then the "help" sub-command and one
// sub-command per registered command, in registry order. `prog` names the
// program in usage lines.
ArgParser main_parser(std::string prog, std::span<const CommandRow> commands);

// Parses the whole argument vector (its first element names the program in
// usage lines): the global options into `global`, the command's own options
// into the record it yields. Ends the run by throwing ExitRequest for help (0,
// or 255 without a command) and usage errors (2), and ValueError for a bad
// --in-pod value.
Options parse_global_args(const std::vector<std::string>& argv,
                          std::span<const CommandRow> commands, GlobalOptions& global);

}  // namespace zc
