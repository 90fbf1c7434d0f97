#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_down_parse(ArgParser& p) {
  p.add({.names = {"-v", "--volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Remove named volumes declared in the `volumes` section of the Compose file and anonymous volumes "
                 "attached to containers."});
  p.add({.names = {"--remove-orphans"},
         .action = ArgAction::StoreTrue,
         .help = "Remove containers for services not defined in the Compose file."});
}

void compose_parse_timeout(ArgParser& p) {
  p.add({.names = {"-t", "--timeout"}, .type = ArgType::Int, .help = "Specify a shutdown timeout in seconds. "});
}

// ---------------------------------------------------------------- handler

HandlerResult compose_down(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'down' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
