#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_config_parse(ArgParser& p) {
  p.add({.names = {"--no-normalize"}, .action = ArgAction::StoreTrue, .help = "Don't normalize compose model."});
  p.add({.names = {"--services"}, .action = ArgAction::StoreTrue, .help = "Print the service names, one per line."});
}

// ---------------------------------------------------------------- handler

HandlerResult compose_config(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'config' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
