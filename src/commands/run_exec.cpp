#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_run_parse(ArgParser& p) {
  p.add({.names = {"--build"}, .action = ArgAction::StoreTrue, .help = "Build images before starting containers."});
  p.add({.names = {"-d", "--detach"},
         .action = ArgAction::StoreTrue,
         .help = "Detached mode: Run container in the background, print new container name."});
  p.add({.names = {"--name"}, .help = "Assign a name to the container"});
  p.add({.names = {"--entrypoint"}, .help = "Override the entrypoint of the image."});
  p.add({.names = {"-e", "--env"},
         .action = ArgAction::Append,
         .metavar = "KEY=VAL",
         .help = "Set an environment variable (can be used multiple times)"});
  p.add({.names = {"-l", "--label"},
         .action = ArgAction::Append,
         .metavar = "KEY=VAL",
         .help = "Add or override a label (can be used multiple times)"});
  p.add({.names = {"-u", "--user"}, .help = "Run as specified username or uid"});
  p.add({.names = {"--no-deps"}, .action = ArgAction::StoreTrue, .help = "Don't start linked services"});
  p.add({.names = {"--rm"}, .action = ArgAction::StoreTrue, .help = "Remove container after run. Ignored in detached mode."});
  p.add({.names = {"-p", "--publish"},
         .action = ArgAction::Append,
         .help = "Publish a container's port(s) to the host (can be used multiple times)"});
  p.add({.names = {"--service-ports"},
         .action = ArgAction::StoreTrue,
         .help = "Run command with the service's ports enabled and mapped to the host."});
  p.add({.names = {"-v", "--volume"},
         .action = ArgAction::Append,
         .help = "Bind mount a volume (can be used multiple times)"});
  p.add({.names = {"-T"},
         .action = ArgAction::StoreTrue,
         .help = "Disable pseudo-tty allocation. By default `zorvan-compose run` allocates a TTY."});
  p.add({.names = {"-w", "--workdir"}, .help = "Working directory inside the container"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"cnt_command"},
         .nargs = Nargs::Remainder,
         .metavar = "command",
         .help = "command and its arguments"});
}

void compose_exec_parse(ArgParser& p) {
  p.add({.names = {"-d", "--detach"},
         .action = ArgAction::StoreTrue,
         .help = "Detached mode: Run container in the background, print new container name."});
  p.add({.names = {"--privileged"},
         .action = ArgAction::StoreTrue,
         .help = "Give the process extended Linux capabilities inside the container"});
  p.add({.names = {"-u", "--user"}, .help = "Run as specified username or uid"});
  p.add({.names = {"-T"},
         .action = ArgAction::StoreTrue,
         .help = "Disable pseudo-tty allocation. By default `zorvan-compose run` allocates a TTY."});
  p.add({.names = {"--index"},
         .type = ArgType::Int,
         .default_value = 1,
         .help = "Index of the container if there are multiple instances of a service"});
  p.add({.names = {"-e", "--env"},
         .action = ArgAction::Append,
         .metavar = "KEY=VAL",
         .help = "Set an environment variable (can be used multiple times)"});
  p.add({.names = {"-w", "--workdir"}, .help = "Working directory inside the container"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"cnt_command"},
         .nargs = Nargs::Remainder,
         .metavar = "command",
         .help = "command and its arguments"});
}

// ---------------------------------------------------------------- handlers

HandlerResult compose_run(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'run' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_exec(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'exec' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
