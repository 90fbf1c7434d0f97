// completion: the shell completion script, generated from the registry of
// this very run, so it offers what this executable accepts.
#include "args/argparse.h"
#include "base/output.h"
#include "cli/command_table.h"
#include "cli/completion.h"
#include "cli/global_options.h"

namespace zc {

async::Task<std::optional<int>> compose_completion(CommandContext& compose, Options& args) {
  CommandTable table = command_table(main_parser(k_program, compose.commands));
  print_out(completion_script(*opt_str(args, "shell"), table));
  co_return std::nullopt;
}

void compose_completion_parse(ArgParser& p) {
  p.add({.names = {"shell"},
         .choices = {k_completion_shells.begin(), k_completion_shells.end()},
         .metavar = "shell",
         .help = "the shell that reads the script"});
}

}  // namespace zc
