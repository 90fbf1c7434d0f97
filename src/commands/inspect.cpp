/*
 * Reports on the containers of a project through the engine: their listing, logs, statistics,
 * processes, events, images and published ports. For a command, a parse function declares its
 * options, and its handler turns the parsed record into a typed request with from_options before
 * it builds the words of the engine call. Handlers that take service names check them against the
 * project first, then resolve them to container names through the replica list or pass them on as
 * label filters. The stats and events streams go through one helper that turns Ctrl-C into a
 * normal end, while images collects the engine's output and prints it as one table.
 */
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "async/loop.h"
#include "async/primitives.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/engine_args.h"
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
  p.add({.names = {"-a", "--all"},
         .action = ArgAction::StoreTrue,
         .help = "Show all stopped containers (the listing always includes them)"});
  // The option has its own key because "services" already holds the list of service names, which
  // PsRequest reads beside this flag.
  p.add({.names = {"--services"},
         .dest = "list_services",
         .action = ArgAction::StoreTrue,
         .help = "Display the services that have containers, one per line"});
  p.add({.names = {"--status"},
         .action = ArgAction::Append,
         .choices = {"created", "running", "paused", "restarting", "removing", "exited", "dead"},
         .metavar = "STATUS",
         .help = "Filter containers by status"});
  add_service_names(p);
}

// Declares the "format" key that both PsRequest and StatsRequest read; the ps and stats parse
// functions above do not declare it themselves.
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
  // PsRequest and its siblings look options up by string, here "no_log_prefix" with underscores
  // for the dashes. An option renamed here has to be renamed in its from_options too, since the
  // compiler does not connect the two.
  p.add({.names = {"--no-log-prefix"},
         .action = ArgAction::StoreTrue,
         .help = "Don't print a prefix in logs (no container name, whatever -n says)"});
  p.add({.names = {"--since"}, .help = "Show logs since TIMESTAMP"});
  p.add({.names = {"-t", "--timestamps"},
         .action = ArgAction::StoreTrue,
         .help = "Show timestamps."});
  // The default "all" is recognised in compose_logs, which then passes no --tail to the engine.
  p.add({.names = {"--tail"},
         .default_value = "all",
         .help = "Number of lines to show from the end of the logs for each container."});
  p.add({.names = {"--until"}, .help = "Show logs until TIMESTAMP"});
  add_service_names(p);
}

void compose_stats_parse(ArgParser& p) {
  add_service_names(p);
  // Zero is accepted and means the same as leaving the option out: compose_stats adds --interval
  // only for another value.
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
  // Replicas are counted from 1, so the range starts there and the default asks for the first one.
  p.add({.names = {"--index"},
         .type = ArgType::Int,
         .default_value = 1,
         .help = "index of the container if there are multiple instances of a service",
         .range = {1, k_max_replicas}});
  // With just these two choices PortRequest can keep the protocol as one bool, udp or not.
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

void compose_top_parse(ArgParser& p) { add_service_names(p); }

void compose_events_parse(ArgParser& p) {
  p.add({.names = {"--json"},
         .action = ArgAction::StoreTrue,
         .help = "Output events as a stream of json objects"});
  add_service_names(p);
}

// ---------------------------------------------------------------- handlers

namespace {

// Takes the source by value so that its strings can be moved; a caller that passes a temporary
// list copies no text.
void append_all(std::vector<std::string>& to, std::vector<std::string> from) {
  for (auto& s : from) to.push_back(std::move(s));
}

// The typed options of each command; their from_options are the only
// readers of the commands' options records.

// The services a command names (none: every one).
struct ServicesRequest {
  std::vector<std::string> services;

  // An empty list stays empty here; chosen_services later replaces it with the project's services.
  static ServicesRequest from_options(const Options& args) { return {opt_list(args, "services")}; }
};

struct EventsRequest {
  std::vector<std::string> services;
  bool json = false;

  static EventsRequest from_options(const Options& args) {
    return {opt_list(args, "services"), opt_bool(args, "json")};
  }
};

struct LogsRequest {
  std::vector<std::string> services;
  bool latest = false;
  bool follow = false;
  bool names = false;
  bool no_log_prefix = false;
  bool timestamps = false;
  // These stay optional so that compose_logs can tell an option that was not given from one that
  // was, and add no word for the former.
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> tail;

  static LogsRequest from_options(const Options& args) {
    LogsRequest r;
    r.services = opt_list(args, "services");
    r.latest = opt_bool(args, "latest");
    r.follow = opt_bool(args, "follow");
    r.names = opt_bool(args, "names");
    r.no_log_prefix = opt_bool(args, "no_log_prefix");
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
    // The values are matched to the members by position. The two bools at the end have the same
    // type, so swapping them here or reordering the members would still compile and exchange the
    // two options.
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
    // An absent protocol compares unequal to "udp" and so counts as tcp.
    return {opt_str(args, "service").value_or(""), opt_int(args, "index").value_or(1),
            opt_str(args, "protocol") == "udp", opt_int(args, "private_port").value_or(0)};
  }
};

}  // namespace

namespace {

// The selected services, or all of them, after checking that the plan has them.
std::vector<std::string> chosen_services(const Project& project,
                                         std::vector<std::string> services) {
  // The project's own names need no check, so only names given by the user reach assert_services.
  if (services.empty()) return project.service_names();
  project.assert_services(services);
  return services;
}

// The engine's event templates. Service names pass the name rules at load,
// so the JSON form may quote the label as it is.
constexpr const char* k_event_line =
    "{{.Time}} {{.Type}} {{.Status}} {{.Name}} "
    "(service={{ index .Attributes \"com.docker.compose.service\"}})";
// The json function writes its own quotes around a string, so only the service label stands
// between quotes written in the template.
constexpr const char* k_event_json =
    "{\"time\":{{json .Time}},\"type\":{{json .Type}},\"action\":{{json .Status}},"
    "\"id\":{{json .ID}},\"container\":{{json .Name}},"
    "\"service\":\"{{ index .Attributes \"com.docker.compose.service\"}}\"}";

// Runs one streamed call until it ends or Ctrl-C ends it, which is how a
// stream of reports is meant to end: the command then ends normally.
async::Task<void> stream_until_interrupted(const CommandContext& compose, std::string cmd,
                                           std::vector<std::string> words) {
  std::vector<std::string> leading;
  // The call is spawned rather than awaited directly, because the signal handler needs a handle on
  // it to cancel.
  auto call = async::spawn(compose.zorvan.run(std::move(leading), cmd, std::move(words)), cmd);
  // The scope lives until this coroutine returns, so it covers the whole join. The handler holds
  // its own copy of the handle and leaves a call that has already finished alone.
  async::InterruptScope interrupts(SIGINT, [call](int) mutable {
    if (!call.done()) call.cancel("interrupt");
  });
  // Two cancellations can arrive here. If the call itself was cancelled, the interrupt is
  // swallowed and the command ends normally; if it was not, the cancellation was aimed at this
  // coroutine and must go on to the caller.
  try {
    co_await call.join();
  } catch (const async::Cancelled&) {
    // Interrupted before the engine process started: nothing to take down.
    if (!call.cancelled()) throw;
  }
}

}  // namespace

namespace {

// What `ps` is asked to do.
struct PsRequest {
  std::vector<std::string> services;  // none: the whole project
  std::vector<std::string> statuses;  // none: every state
  bool quiet = false;
  std::optional<std::string> format;
  bool service_names = false;  // --services

  static PsRequest from_options(const Options& args);
};

PsRequest PsRequest::from_options(const Options& args) {
  PsRequest request;
  request.services = opt_list(args, "services");
  request.statuses = opt_list(args, "status");
  request.quiet = opt_bool(args, "quiet");
  request.format = opt_str(args, "format");
  request.service_names = opt_bool(args, "list_services");
  return request;
}

// Builds the argument lists for `ps`, one for each engine call. For the services web and db with
// the status running, it gives two lists that share -a, the project filter and status=running, and
// differ in the service label; each ends with the same format words.
std::vector<std::vector<std::string>> ps_calls(const PsRequest& request,
                                               const std::string& project) {
  std::vector<std::string> words;
  // Stopped containers are listed whether or not --all was given.
  words.push_back("-a");
  words.push_back("--filter");
  words.push_back(project_filter(project));
  for (const auto& status : request.statuses) {
    words.push_back("--filter");
    words.push_back("status=" + status);
  }
  std::vector<std::string> format;
  // --quiet wins over --format: with both given, only the IDs are asked for.
  if (request.quiet) {
    format = {"--format", "{{.ID}}"};
  } else if (request.format) {
    format = {"--format", *request.format};
  }
  // The engine joins label filters with "and": one call a service.
  std::vector<std::vector<std::string>> calls;
  // Each call starts from a copy of the shared words, so they must be complete before this loop.
  for (const auto& service : request.services) {
    calls.push_back(words);
    calls.back().push_back("--filter");
    calls.back().push_back("label=com.docker.compose.service=" + service);
  }
  // Without named services there is still one call, limited by the project filter alone. Moving
  // the words is fine here because the loop above made no copy from them.
  if (calls.empty()) calls.push_back(std::move(words));
  for (auto& call : calls) call.insert(call.end(), format.begin(), format.end());
  return calls;
}

// The state words of `ps --status` that a listed state stands for.
bool has_status(const std::optional<RunState>& state, const std::vector<std::string>& statuses) {
  // This test comes before the one for an empty filter: a replica without a state is left out even
  // when no status was asked for.
  if (!state) return false;
  if (statuses.empty()) return true;
  // Several status words are alternatives, so one match is enough.
  for (const auto& status : statuses)
    if (run_state_of(status) == *state) return true;
  return false;
}

}  // namespace

HandlerResult compose_ps(const CommandContext& compose, const Options& args) {
  const PsRequest request = PsRequest::from_options(args);
  const Project& project = compose.project;
  // Runs ahead of both ways of listing, so an unknown name stops the command before any engine
  // call.
  project.assert_services(request.services);
  // This branch prints the names itself and returns, so --quiet and --format have no effect
  // together with --services.
  if (request.service_names) {
    const std::vector<std::string> services =
        request.services.empty() ? project.service_names() : request.services;
    std::vector<std::string> shown;
    for (const auto& replica : co_await list_replicas(compose.zorvan, project, services)) {
      if (!has_status(replica.state, request.statuses)) continue;
      // A service appears once, at the place of its first matching replica: two running replicas
      // of web give one line. The linear search keeps that order, which a set sorted by name would
      // lose.
      if (std::find(shown.begin(), shown.end(), replica.service) == shown.end())
        shown.push_back(replica.service);
    }
    std::string out;
    for (const auto& service : shown) out += service + "\n";
    print_out(out);
    co_return std::nullopt;
  }
  // The calls are awaited one after another, so the listings come in the order in which the
  // services were named and do not mix.
  for (auto& call : ps_calls(request, project.project_name)) {
    std::vector<std::string> leading;
    co_await compose.zorvan.run(std::move(leading), "ps", std::move(call));
  }
  co_return std::nullopt;
}

HandlerResult compose_logs(const CommandContext& compose, const Options& args) {
  const LogsRequest request = LogsRequest::from_options(args);
  std::vector<std::string> services = request.services;
  const bool latest = request.latest;
  // With --latest and no names the list stays empty on purpose; filling it here would add
  // container names to a request for the latest container.
  if (services.empty() && !latest) services = compose.project.service_names();
  compose.project.assert_services(services);

  std::vector<std::string> words;
  if (request.follow) words.push_back("-f");
  if (latest) words.push_back("-l");
  // --no-log-prefix overrides --names, whatever their order on the command line.
  if (request.names && !request.no_log_prefix) words.push_back("-n");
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
  // Awaited directly, without stream_until_interrupted, so this handler does not itself turn
  // Ctrl-C into a normal end, even with --follow.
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
  // Without the word the engine uses its own interval, which is also what a given 0 leads to.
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

  // The call's cancellation takes the engine process down.
  co_await stream_until_interrupted(compose, "stats", std::move(words));
  co_return std::nullopt;
}

HandlerResult compose_top(const CommandContext& compose, const Options& args) {
  const std::vector<std::string> services =
      chosen_services(compose.project, ServicesRequest::from_options(args).services);
  bool first = true;
  for (const auto& replica : co_await list_replicas(compose.zorvan, compose.project, services)) {
    // A replica without a state also compares unequal to Running and is skipped, so the engine is
    // asked only about containers listed as running.
    if (replica.state != RunState::Running) continue;
    // The container's name serves as a heading over its processes, with a blank line before each
    // one but the first. The flag is cleared only after a heading is printed, so skipped
    // containers leave no blank line at the top.
    print_out((first ? "" : "\n") + replica.name + "\n");
    first = false;
    co_await compose.zorvan.run({}, "top", engine_args(replica.name));
  }
  co_return std::nullopt;
}

HandlerResult compose_events(const CommandContext& compose, const Options& args) {
  const EventsRequest request = EventsRequest::from_options(args);
  std::vector<std::string> words;
  // Without names a single project filter is enough. With names, each replica gets its own
  // container filter: web with two replicas gives two, and an event of either passes.
  if (request.services.empty()) {
    words.push_back("--filter");
    words.push_back(project_filter(compose.project.project_name));
  } else {
    // The engine joins label filters with "and"; container filters with "or".
    for (auto& name : replica_names(
             co_await list_replicas(compose.zorvan, compose.project,
                                    chosen_services(compose.project, request.services)))) {
      words.push_back("--filter");
      words.push_back("container=" + name);
    }
  }
  words.push_back("--format");
  words.push_back(request.json ? k_event_json : k_event_line);
  co_await stream_until_interrupted(compose, "events", std::move(words));
  co_return std::nullopt;
}

HandlerResult compose_images(const CommandContext& compose, const Options& args) {
  const bool quiet = ImagesRequest::from_options(args).quiet;
  std::vector<TableRow> rows;
  if (!quiet) {
    TableRow header;
    // The empty sixth cell stands over the unit of the size. An answer such as "187 MB" is split
    // at the blank into two cells, so a row has six, and image_table_text joins the last two into
    // the one size column.
    for (const char* cell : {"CONTAINER", "REPOSITORY", "TAG", "IMAGE ID", "SIZE", ""})
      header.emplace_back(cell);
    rows.push_back(std::move(header));
  }
  for (const auto& record : compose.project.containers) {
    const std::optional<std::string> image = record_image(record);
    // A record that names no image has nothing to ask the engine about and gets no row.
    if (!image) continue;
    std::vector<std::string> words;
    if (quiet) {
      words.push_back("--quiet");
    } else {
      words.push_back("--format");
      // The container's name is written into the template as plain text, so the engine's answer
      // about an image starts with the container using it. The blanks between the fields matter,
      // because image_rows splits the answer into cells there.
      words.push_back("table " + record_name(record) +
                      " {{.Repository}} {{.Tag}} {{.ID}} {{.Size}}");
      // The header row was made above. A heading from the engine would become a row of its own for
      // each container, since image_rows keeps every line that holds a word.
      words.push_back("-n");
    }
    words.push_back(*image);
    std::vector<std::string> leading;
    // The answer is captured instead of going straight to the terminal, because its rows still
    // have to be aligned with those of the other containers.
    std::string output =
        co_await compose.zorvan.output(std::move(leading), "images", std::move(words));
    for (auto& row : image_rows(output)) rows.push_back(std::move(row));
  }
  // Printed once at the end, since a column's width depends on the longest cell of all rows. With
  // --quiet there is no header, and the rows hold just what the engine returned.
  print_out(image_table_text(rows));
  co_return std::nullopt;
}

HandlerResult compose_port(const CommandContext& compose, const Options& args) {
  const PortRequest request = PortRequest::from_options(args);
  const std::string& service = request.service;
  // The check takes a list, so the single name is wrapped in one.
  std::vector<std::string> one{service};
  compose.project.assert_services(one);

  const Replica replica =
      co_await find_replica(compose.zorvan, compose.project, service, request.index);
  // A replica without a container record has no ports to read. The empty list then finds no match
  // below, and nothing is printed.
  const std::vector<PortMapping> ports =
      replica.record ? read_ports(*replica.record) : std::vector<PortMapping>{};
  // A port that is not published prints nothing, and the command still ends normally; a script has
  // to look for empty output.
  if (auto published = find_published_port(ports, request.private_port, request.udp))
    print_out(std::to_string(*published) + "\n");
  co_return std::nullopt;
}

}  // namespace zc
