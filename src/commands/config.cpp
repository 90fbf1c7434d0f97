// The `config` command: prints what loading produced, the merged model as YAML
// or the names of the planned services.
#include <string>

#include "base/output.h"
#include "cli/argparse.h"
#include "cli/compose.h"
#include "commands/commands.h"

namespace zc {

void compose_config_parse(ArgParser& p) {
  p.add({.names = {"--no-normalize"},
         .action = ArgAction::StoreTrue,
         .help = "Don't normalize compose model."});
  p.add({.names = {"--services"},
         .action = ArgAction::StoreTrue,
         .help = "Print the service names, one per line."});
}

HandlerResult compose_config(ZorvanCompose& compose, Options& args) {
  std::string out;
  if (opt_bool(args, "services")) {
    for (const auto& [name, ignored] : compose.services) {
      out += name.as_str();
      out += '\n';
    }
  } else {
    // The YAML text ends with a line break already: the output ends with an empty line.
    out.reserve(compose.merged_yaml.size() + 1);
    out += compose.merged_yaml;
    out += '\n';
  }
  print_out(out);
  co_return std::nullopt;
}

}  // namespace zc
