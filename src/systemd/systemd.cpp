#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

const char* const k_systemd_help =
    "\n"
    "    create systemd unit file and register its compose stacks\n"
    "\n"
    "    When first installed type `sudo zorvan-compose systemd -a create-unit`\n"
    "    later you can add a compose stack by running `zorvan-compose systemd -a register`\n"
    "    then you can start/stop your stack with `systemctl --user start zorvan-compose@<PROJ>`\n"
    "    ";

// ---------------------------------------------------------------- options

void compose_systemd_parse(ArgParser& p) {
  p.add({.names = {"-a", "--action"},
         .default_value = "register",
         .choices = {"register", "create-unit", "list", "ls"},
         .help = "create systemd unit file or register compose stack to it"});
}

// ---------------------------------------------------------------- handler

HandlerResult compose_systemd(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'systemd' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
