#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_pause_unpause_parse(ArgParser& p) {
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .metavar = "services", .help = "service names"});
}

void compose_kill_parse(ArgParser& p) {
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .metavar = "services", .help = "service names"});
  p.add({.names = {"-s", "--signal"}, .help = "Signal to send to the container (default 'KILL')"});
  p.add({.names = {"-a", "--all"}, .action = ArgAction::StoreTrue, .help = "Signal all running containers"});
}

// ---------------------------------------------------------------- handlers

HandlerResult compose_start(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'start' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_stop(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'stop' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_restart(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'restart' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_pause(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'pause' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_unpause(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'unpause' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_kill(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'kill' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_wait(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'wait' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
