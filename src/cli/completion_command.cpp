// completion: the shell completion script, generated from the registry of
// this very run, so it offers what this executable accepts.
#include "args/argparse.h"
#include "base/output.h"
#include "cli/command_table.h"
#include "cli/completion.h"
#include "cli/global_options.h"

namespace zc {

namespace {

struct CompletionRequest {
  std::string shell;  // one of k_completion_shells

  static CompletionRequest from_options(const Options& args) {
    return {opt_str(args, "shell").value_or("")};
  }
};

}  // namespace

async::Task<std::optional<int>> compose_completion(const CommandContext& compose,
                                                   const Options& args) {
  CommandTable table = command_table(main_parser(k_program, compose.commands));
  print_out(completion_script(CompletionRequest::from_options(args).shell, table));
  co_return std::nullopt;
}

void compose_completion_parse(ArgParser& p) {
  p.add({.names = {"shell"},
         .choices = {k_completion_shells.begin(), k_completion_shells.end()},
         .metavar = "shell",
         .help = "the shell that reads the script"});
}

}  // namespace zc
