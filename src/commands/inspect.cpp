#include <csignal>
#include <string>
#include <vector>

#include "async/loop.h"
#include "async/primitives.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/image_table.h"
#include "commands/project_containers.h"
#include "commands/published_port.h"
#include "engine/engine.h"
#include "model/container_record.h"
#include "model/duration.h"
#include "model/labels.h"
#include "model/plan.h"
#include "model/shapes.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_ps_parse(ArgParser& p) {
  p.add({.names = {"-q", "--quiet"},
         .action = ArgAction::StoreTrue,
         .help = "Only display container IDs"});
}

void compose_format_parse(ArgParser& p) {
  p.add({.names = {"-f", "--format"},
         .help = "Pretty-print container statistics to JSON or using a Go template"});
}

void compose_logs_parse(ArgParser& p) {
  p.add({.names = {"-f", "--follow"},
         .action = ArgAction::StoreTrue,
         .help = "Follow log output. The default is false"});
  p.add({.names = {"-l", "--latest"},
         .action = ArgAction::StoreTrue,
         .help = "Act on the latest container zorvan is aware of"});
  p.add({.names = {"-n", "--names"},
         .action = ArgAction::StoreTrue,
         .help = "Output the container name in the log"});
  p.add({.names = {"--since"}, .help = "Show logs since TIMESTAMP"});
  p.add({.names = {"-t", "--timestamps"},
         .action = ArgAction::StoreTrue,
         .help = "Show timestamps."});
  p.add({.names = {"--tail"},
         .default_value = "all",
         .help = "Number of lines to show from the end of the logs for each container."});
  p.add({.names = {"--until"}, .help = "Show logs until TIMESTAMP"});
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "service names"});
}

void compose_stats_parse(ArgParser& p) {
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "service names"});
  p.add({.names = {"-i", "--interval"},
         .type = ArgType::Int,
         .help = "Time in seconds between stats reports (default 5)",
         .range = {0, k_max_duration_seconds}});
  p.add({.names = {"--no-reset"},
         .action = ArgAction::StoreTrue,
         .help = "Disable resetting the screen between intervals"});
  p.add({.names = {"--no-stream"},
         .action = ArgAction::StoreTrue,
         .help = "Disable streaming stats and only pull the first result"});
}

void compose_images_parse(ArgParser& p) {
  p.add({.names = {"-q", "--quiet"},
         .action = ArgAction::StoreTrue,
         .help = "Only display images IDs"});
}

void compose_port_parse(ArgParser& p) {
  p.add({.names = {"--index"},
         .type = ArgType::Int,
         .default_value = 1,
         .help = "index of the container if there are multiple instances of a service",
         .range = {1, k_max_replicas}});
  p.add({.names = {"--protocol"},
         .default_value = "tcp",
         .choices = {"tcp", "udp"},
         .help = "tcp or udp"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"private_port"},
         .type = ArgType::Int,
         .metavar = "private_port",
         .help = "private port"});
}

// ---------------------------------------------------------------- handlers

namespace {

void append_all(std::vector<std::string>& to, std::vector<std::string> from) {
  for (auto& s : from) to.push_back(std::move(s));
}

}  // namespace

HandlerResult compose_ps(CommandContext& compose, Options& args) {
  std::vector<std::string> words;
  words.push_back("-a");
  words.push_back("--filter");
  words.push_back(project_filter(compose.project_name));
  if (opt_bool(args, "quiet")) {
    words.push_back("--format");
    words.push_back("{{.ID}}");
  } else if (auto format = opt_str(args, "format")) {
    words.push_back("--format");
    words.push_back(*format);
  }
  std::vector<std::string> leading;
  co_await compose.zorvan->run(std::move(leading), "ps", std::move(words));
  co_return std::nullopt;
}

HandlerResult compose_logs(CommandContext& compose, Options& args) {
  std::vector<std::string> services = opt_list(args, "services");
  const bool latest = opt_bool(args, "latest");
  if (services.empty() && !latest) services = compose.service_names();
  compose.assert_services(services);

  std::vector<std::string> words;
  if (opt_bool(args, "follow")) words.push_back("-f");
  if (latest) words.push_back("-l");
  if (opt_bool(args, "names")) words.push_back("-n");
  if (auto since = opt_str(args, "since")) {
    words.push_back("--since");
    words.push_back(*since);
  }
  // "all" is the engine's own default, so it is left to the engine.
  if (auto tail = opt_str(args, "tail"); tail && !tail->empty() && *tail != "all") {
    words.push_back("--tail");
    words.push_back(*tail);
  }
  if (opt_bool(args, "timestamps")) words.push_back("-t");
  if (auto until = opt_str(args, "until")) {
    words.push_back("--until");
    words.push_back(*until);
  }
  // -l alone names no container: the engine picks its latest.
  if (!services.empty())
    append_all(words, replica_names(co_await list_replicas(*compose.zorvan, compose, services)));
  std::vector<std::string> leading;
  co_await compose.zorvan->run(std::move(leading), "logs", std::move(words));
  co_return std::nullopt;
}

HandlerResult compose_stats(CommandContext& compose, Options& args) {
  std::vector<std::string> services = opt_list(args, "services");
  if (services.empty()) services = compose.service_names();
  // An unknown name would otherwise only show as an engine error about a
  // container name the user never typed.
  compose.assert_services(services);

  std::vector<std::string> words;
  if (auto interval = opt_int(args, "interval"); interval && *interval != 0) {
    words.push_back("--interval");
    words.push_back(std::to_string(*interval));
  }
  if (auto format = opt_str(args, "format")) {
    words.push_back("--format");
    words.push_back(*format);
  }
  if (opt_bool(args, "no_reset")) words.push_back("--no-reset");
  if (opt_bool(args, "no_stream")) words.push_back("--no-stream");
  append_all(words, replica_names(co_await list_replicas(*compose.zorvan, compose, services)));

  std::vector<std::string> leading;
  auto call =
      async::spawn(compose.zorvan->run(std::move(leading), "stats", std::move(words)), "stats");
  // Ctrl-C is how a streaming stats is meant to end: the call's cancellation
  // takes the engine process down, and the command ends normally.
  async::InterruptScope interrupts(SIGINT, [call](int) mutable {
    if (!call.done()) call.cancel("interrupt");
  });
  try {
    co_await call.join();
  } catch (const async::Cancelled&) {
    // Interrupted before the engine process started: nothing to take down.
    if (!call.cancelled()) throw;
  }
  co_return std::nullopt;
}

HandlerResult compose_images(CommandContext& compose, Options& args) {
  const bool quiet = opt_bool(args, "quiet");
  std::vector<TableRow> rows;
  if (!quiet) {
    TableRow header;
    for (const char* cell : {"CONTAINER", "REPOSITORY", "TAG", "IMAGE ID", "SIZE", ""})
      header.emplace_back(cell);
    rows.push_back(std::move(header));
  }
  for (const auto& record : compose.containers) {
    const std::optional<std::string> image = record_image(record);
    if (!image) continue;
    std::vector<std::string> words;
    if (quiet) {
      words.push_back("--quiet");
    } else {
      words.push_back("--format");
      words.push_back("table " + record_name(record) +
                      " {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}");
      words.push_back("-n");
    }
    words.push_back(*image);
    std::vector<std::string> leading;
    std::string output =
        co_await compose.zorvan->output(std::move(leading), "images", std::move(words));
    for (auto& row : image_rows(output)) rows.push_back(std::move(row));
  }
  print_out(image_table_text(rows));
  co_return std::nullopt;
}

HandlerResult compose_port(CommandContext& compose, Options& args) {
  const std::string service = opt_str(args, "service").value_or("");
  std::vector<std::string> one{service};
  compose.assert_services(one);

  const Replica replica =
      co_await find_replica(*compose.zorvan, compose, service, opt_int(args, "index").value_or(1));
  const Value* ports = replica.record ? replica.record->find("ports") : nullptr;
  const std::vector<std::string> port_texts =
      ports ? norm_ports(*ports) : std::vector<std::string>{};
  const bool udp = opt_str(args, "protocol") == "udp";
  if (auto published =
          find_published_port(port_texts, opt_int(args, "private_port").value_or(0), udp))
    print_out(std::to_string(*published) + "\n");
  co_return std::nullopt;
}

}  // namespace zc
