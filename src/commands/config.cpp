// The `config` command: prints what loading produced, the merged model as YAML
// or the names of the planned services.
#include <string>

#include "args/argparse.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/config.h"
#include "commands/context.h"

namespace zc {

void compose_config_parse(ArgParser& p) {
  p.add({.names = {"--no-normalize"},
         .action = ArgAction::StoreTrue,
         .help = "Don't normalize compose model."});
  p.add({.names = {"--services"},
         .action = ArgAction::StoreTrue,
         .help = "Print the service names, one per line."});
}

ConfigRequest ConfigRequest::from_options(const Options& args) {
  return {opt_bool(args, "services"), opt_bool(args, "no_normalize")};
}

HandlerResult compose_config(const CommandContext& compose, const Options& args) {
  if (ConfigRequest::from_options(args).services) {
    std::string out;
    for (const auto& [name, ignored] : compose.project.services) {
      out += name.as_str();
      out += '\n';
    }
    print_out(out);
  } else {
    // The YAML text ends with a line break already: the output ends with an empty line.
    if (compose.shown_yaml)
      for (const auto& piece : *compose.shown_yaml) print_out(piece);
    print_out("\n");
  }
  co_return std::nullopt;
}

}  // namespace zc
