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

// The typed options of each command; their from_options are the only
// readers of the commands' options records.

struct PsRequest {
  bool quiet = false;
  std::optional<std::string> format;

  static PsRequest from_options(const Options& args) {
    return {opt_bool(args, "quiet"), opt_str(args, "format")};
  }
};

struct LogsRequest {
  std::vector<std::string> services;
  bool latest = false;
  bool follow = false;
  bool names = false;
  bool timestamps = false;
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> tail;

  static LogsRequest from_options(const Options& args) {
    LogsRequest r;
    r.services = opt_list(args, "services");
    r.latest = opt_bool(args, "latest");
    r.follow = opt_bool(args, "follow");
    r.names = opt_bool(args, "names");
    r.timestamps = opt_bool(args, "timestamps");
    r.since = opt_str(args, "since");
    r.until = opt_str(args, "until");
    r.tail = opt_str(args, "tail");
    return r;
  }
};

struct StatsRequest {
  std::vector<std::string> services;
  std::optional<int64_t> interval;
  std::optional<std::string> format;
  bool no_reset = false;
  bool no_stream = false;

  static StatsRequest from_options(const Options& args) {
    return {opt_list(args, "services"), opt_int(args, "interval"), opt_str(args, "format"),
            opt_bool(args, "no_reset"), opt_bool(args, "no_stream")};
  }
};

struct ImagesRequest {
  bool quiet = false;  // only the image IDs

  static ImagesRequest from_options(const Options& args) { return {opt_bool(args, "quiet")}; }
};

struct PortRequest {
  std::string service;
  int64_t index = 1;
  bool udp = false;
  int64_t private_port = 0;

  static PortRequest from_options(const Options& args) {
    return {opt_str(args, "service").value_or(""), opt_int(args, "index").value_or(1),
            opt_str(args, "protocol") == "udp", opt_int(args, "private_port").value_or(0)};
  }
};

}  // namespace

HandlerResult compose_ps(const CommandContext& compose, const Options& args) {
  const PsRequest request = PsRequest::from_options(args);
  std::vector<std::string> words;
  words.push_back("-a");
  words.push_back("--filter");
  words.push_back(project_filter(compose.project.project_name));
  if (request.quiet) {
    words.push_back("--format");
    words.push_back("{{.ID}}");
  } else if (request.format) {
    words.push_back("--format");
    words.push_back(*request.format);
  }
  std::vector<std::string> leading;
  co_await compose.zorvan.run(std::move(leading), "ps", std::move(words));
  co_return std::nullopt;
}

HandlerResult compose_logs(const CommandContext& compose, const Options& args) {
  const LogsRequest request = LogsRequest::from_options(args);
  std::vector<std::string> services = request.services;
  const bool latest = request.latest;
  if (services.empty() && !latest) services = compose.project.service_names();
  compose.project.assert_services(services);

  std::vector<std::string> words;
  if (request.follow) words.push_back("-f");
  if (latest) words.push_back("-l");
  if (request.names) words.push_back("-n");
  if (request.since) {
    words.push_back("--since");
    words.push_back(*request.since);
  }
  // "all" is the engine's own default, so it is left to the engine.
  if (const auto& tail = request.tail; tail && !tail->empty() && *tail != "all") {
    words.push_back("--tail");
    words.push_back(*tail);
  }
  if (request.timestamps) words.push_back("-t");
  if (request.until) {
    words.push_back("--until");
    words.push_back(*request.until);
  }
  // -l alone names no container: the engine picks its latest.
  if (!services.empty())
    append_all(words,
               replica_names(co_await list_replicas(compose.zorvan, compose.project, services)));
  std::vector<std::string> leading;
  co_await compose.zorvan.run(std::move(leading), "logs", std::move(words));
  co_return std::nullopt;
}

HandlerResult compose_stats(const CommandContext& compose, const Options& args) {
  const StatsRequest request = StatsRequest::from_options(args);
  std::vector<std::string> services = request.services;
  if (services.empty()) services = compose.project.service_names();
  // An unknown name would otherwise only show as an engine error about a
  // container name the user never typed.
  compose.project.assert_services(services);

  std::vector<std::string> words;
  if (request.interval && *request.interval != 0) {
    words.push_back("--interval");
    words.push_back(std::to_string(*request.interval));
  }
  if (request.format) {
    words.push_back("--format");
    words.push_back(*request.format);
  }
  if (request.no_reset) words.push_back("--no-reset");
  if (request.no_stream) words.push_back("--no-stream");
  append_all(words,
             replica_names(co_await list_replicas(compose.zorvan, compose.project, services)));

  std::vector<std::string> leading;
  auto call =
      async::spawn(compose.zorvan.run(std::move(leading), "stats", std::move(words)), "stats");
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

HandlerResult compose_images(const CommandContext& compose, const Options& args) {
  const bool quiet = ImagesRequest::from_options(args).quiet;
  std::vector<TableRow> rows;
  if (!quiet) {
    TableRow header;
    for (const char* cell : {"CONTAINER", "REPOSITORY", "TAG", "IMAGE ID", "SIZE", ""})
      header.emplace_back(cell);
    rows.push_back(std::move(header));
  }
  for (const auto& record : compose.project.containers) {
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
        co_await compose.zorvan.output(std::move(leading), "images", std::move(words));
    for (auto& row : image_rows(output)) rows.push_back(std::move(row));
  }
  print_out(image_table_text(rows));
  co_return std::nullopt;
}

HandlerResult compose_port(const CommandContext& compose, const Options& args) {
  const PortRequest request = PortRequest::from_options(args);
  const std::string& service = request.service;
  std::vector<std::string> one{service};
  compose.project.assert_services(one);

  const Replica replica =
      co_await find_replica(compose.zorvan, compose.project, service, request.index);
  const Value* ports = replica.record ? replica.record->find("ports") : nullptr;
  const std::vector<std::string> port_texts =
      ports ? norm_ports(*ports) : std::vector<std::string>{};
  if (auto published = find_published_port(port_texts, request.private_port, request.udp))
    print_out(std::to_string(*published) + "\n");
  co_return std::nullopt;
}

}  // namespace zc
