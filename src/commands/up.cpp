#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_up_parse(ArgParser& p) {
  p.add({.names = {"-d", "--detach"},
         .action = ArgAction::StoreTrue,
         .help = "Detached mode: Run container in the background, print new container name.             "
                 "Incompatible with --abort-on-container-exit."});
  p.add({.names = {"--no-color"}, .action = ArgAction::StoreTrue, .help = "Produce monochrome output."});
  p.add({.names = {"--quiet-pull"},
         .action = ArgAction::StoreTrue,
         .help = "Pull without printing progress information."});
  p.add({.names = {"--no-deps"}, .action = ArgAction::StoreTrue, .help = "Don't start linked services."});
  p.add({.names = {"--force-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate containers even if their configuration and image haven't changed."});
  p.add({.names = {"--always-recreate-deps"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate dependent containers. Incompatible with --no-recreate."});
  p.add({.names = {"--no-recreate"},
         .action = ArgAction::StoreTrue,
         .help = "If containers already exist, don't recreate them. Incompatible with --force-recreate and -V."});
  p.add({.names = {"--no-build"}, .action = ArgAction::StoreTrue, .help = "Don't build an image, even if it's missing."});
  p.add({.names = {"--no-start"}, .action = ArgAction::StoreTrue, .help = "Don't start the services after creating them."});
  p.add({.names = {"--build"}, .action = ArgAction::StoreTrue, .help = "Build images before starting containers."});
  p.add({.names = {"--abort-on-container-exit"},
         .action = ArgAction::StoreTrue,
         .help = "Stops all containers if any container was stopped. Incompatible with -d."});
  p.add({.names = {"-t", "--timeout"},
         .type = ArgType::Int,
         .help = "Use this timeout in seconds for container shutdown when attached or when containers are already "
                 "running. (default: 10)"});
  p.add({.names = {"-V", "--renew-anon-volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Recreate anonymous volumes instead of retrieving data from the previous containers."});
  p.add({.names = {"--remove-orphans"},
         .action = ArgAction::StoreTrue,
         .help = "Remove containers for services not defined in the Compose file."});
  p.add({.names = {"--scale"},
         .action = ArgAction::Append,
         .metavar = "SERVICE=NUM",
         .help = "Scale SERVICE to NUM instances. Overrides the `scale` setting in the Compose file if present."});
  p.add({.names = {"--exit-code-from"},
         .metavar = "SERVICE",
         .help = "Return the exit code of the selected service container. Implies --abort-on-container-exit."});
}

// ---------------------------------------------------------------- handler

HandlerResult compose_up(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'up' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
