#include "base/errors.h"
#include "commands/commands.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_ps_parse(ArgParser& p) {
  p.add({.names = {"-q", "--quiet"}, .action = ArgAction::StoreTrue, .help = "Only display container IDs"});
}

void compose_format_parse(ArgParser& p) {
  p.add({.names = {"-f", "--format"}, .help = "Pretty-print container statistics to JSON or using a Go template"});
}

void compose_logs_parse(ArgParser& p) {
  p.add({.names = {"-f", "--follow"}, .action = ArgAction::StoreTrue, .help = "Follow log output. The default is false"});
  p.add({.names = {"-l", "--latest"},
         .action = ArgAction::StoreTrue,
         .help = "Act on the latest container zorvan is aware of"});
  p.add({.names = {"-n", "--names"}, .action = ArgAction::StoreTrue, .help = "Output the container name in the log"});
  p.add({.names = {"--since"}, .help = "Show logs since TIMESTAMP"});
  p.add({.names = {"-t", "--timestamps"}, .action = ArgAction::StoreTrue, .help = "Show timestamps."});
  p.add({.names = {"--tail"},
         .default_value = "all",
         .help = "Number of lines to show from the end of the logs for each container."});
  p.add({.names = {"--until"}, .help = "Show logs until TIMESTAMP"});
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .metavar = "services", .help = "service names"});
}

void compose_stats_parse(ArgParser& p) {
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .metavar = "services", .help = "service names"});
  p.add({.names = {"-i", "--interval"},
         .type = ArgType::Int,
         .help = "Time in seconds between stats reports (default 5)"});
  p.add({.names = {"--no-reset"},
         .action = ArgAction::StoreTrue,
         .help = "Disable resetting the screen between intervals"});
  p.add({.names = {"--no-stream"},
         .action = ArgAction::StoreTrue,
         .help = "Disable streaming stats and only pull the first result"});
}

void compose_images_parse(ArgParser& p) {
  p.add({.names = {"-q", "--quiet"}, .action = ArgAction::StoreTrue, .help = "Only display images IDs"});
}

void compose_port_parse(ArgParser& p) {
  p.add({.names = {"--index"},
         .type = ArgType::Int,
         .default_value = 1,
         .help = "index of the container if there are multiple instances of a service"});
  p.add({.names = {"--protocol"}, .default_value = "tcp", .choices = {"tcp", "udp"}, .help = "tcp or udp"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"private_port"}, .type = ArgType::Int, .metavar = "private_port", .help = "private port"});
}

// ---------------------------------------------------------------- handlers

HandlerResult compose_ps(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'ps' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_logs(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'logs' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_stats(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'stats' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_images(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'images' is not implemented yet");
  co_return std::nullopt;
}

HandlerResult compose_port(ZorvanCompose&, Options&) {
  throw RuntimeError("command 'port' is not implemented yet");
  co_return std::nullopt;
}

}  // namespace zc
