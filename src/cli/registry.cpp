/*
 * Keeps one table that ties each command name to its help text, the functions that register its
 * options, its handler, and what it needs before that handler runs. The registrars fill an
 * argument parser, and the handler later reads the parsed values by option name, so a row must
 * list the registrars whose options its handler reads. The engine and project columns say whether
 * the command calls the engine and whether a project is loaded for it. A row may also carry a
 * scale rule, which project loading calls with the parsed options before it plans the containers.
 * The table itself parses and runs nothing.
 */
#include "cli/registry.h"

#include <vector>

#include "cli/completion.h"
#include "commands/commands.h"
#include "commands/up.h"

namespace zc {

namespace {

// A description taken from a handler's help text starts with its indentation.
std::string description(std::string_view help) {
  // For text made only of blanks the search returns npos, the largest size_t, and the minimum cuts
  // that down to the text's length, so the result is empty; remove_prefix past the end would be
  // undefined. For "\n  Write units" the search gives 3, and the description starts at "Write".
  // Blanks at the end stay.
  help.remove_prefix(std::min(help.size(), help.find_first_not_of(" \t\r\n")));
  return std::string(help);
}

// Short names keep each row of the table on one line. They also tell apart the two "none" values,
// that of the engine column and that of the project column, which stand side by side in a row.
constexpr EngineUse calls = EngineUse::calls;
constexpr EngineUse no_engine = EngineUse::none;
// ProjectUse::shows has no short name because the config row alone uses it. With that value
// parse_compose_file keeps the merged model as text for printing and asks for service hashes only
// when they are to be listed; with this one it keeps no text and has the services hashed.
constexpr ProjectUse loads = ProjectUse::loads;
constexpr ProjectUse no_project = ProjectUse::none;
// For commands whose handlers report object states as they work, as the build and pull handlers
// do. The push handler reports none, and its row leaves this column out.
constexpr ProgressUse steps = ProgressUse::steps;

// The compiler joins these pieces with nothing between them, so a piece that ends in the middle of
// a sentence needs its own space at the end, and lines break only at the written "\n".
constexpr const char* k_kube_help =
    "Write the stack as Kubernetes manifests\n\n"
    "With -o DIR/ (or an existing directory) each object is a file of its own and "
    "kustomization.yaml lists them: deploy them with kubectl apply -k DIR.\n\n"
    "The engine's player (zorvan kube play FILE) runs the workloads, claims, Secrets and "
    "ConfigMaps on one host, but leaves out Services, health probes and subPath.";

}  // namespace

// The rows are built on the first call and kept until the program ends, so the returned span and
// pointers to its rows stay valid between calls. Columns are filled by position: a row that sets a
// late one, such as the scale rule of "up", must write nullptr for the unused one before it.
std::span<const CommandRow> command_registry() {
  // The registrars of a row run in their order: that is the order of the
  // command's options in its help, its completion and the manual page. One
  // row a line, to be read as a table.
  // clang-format off
  static const std::vector<CommandRow> rows = {
      {"version", "show version", {compose_version_parse}, compose_version, calls, no_project},
      {"wait", "wait running containers to stop", {}, compose_wait, calls, loads},
      {"systemd", description(k_systemd_help), {compose_systemd_parse}, compose_systemd, no_engine, loads, systemd_project_use},
      {"pull", "pull stack images", {compose_pull_parse}, compose_pull, calls, loads, nullptr, nullptr, steps},
      {"push", "push stack images", {compose_push_parse}, compose_push, calls, loads},
      {"build", "build stack images", {compose_image_build_parse, compose_services_parse}, compose_build, calls, loads, nullptr, nullptr, steps},
      {"up", "Create and start the entire stack or some of its services", {compose_up_parse, compose_image_build_parse, compose_services_parse}, compose_up, calls, loads, nullptr, up_scale, steps},
      {"down", "tear down entire stack", {compose_down_parse, compose_timeout_parse, compose_services_parse}, compose_down, calls, loads, nullptr, nullptr, steps},
      {"ps", "show status of containers", {compose_ps_parse, compose_format_parse}, compose_ps, calls, loads},
      {"run", "create a container similar to a service to run a one-off command", {compose_run_parse}, compose_run, calls, loads},
      {"exec", "execute a command in a running container", {compose_exec_parse}, compose_exec, calls, loads},
      {"start", "start specific services", {compose_services_parse}, compose_start, calls, loads, nullptr, nullptr, steps},
      {"stop", "stop specific services", {compose_timeout_parse, compose_services_parse}, compose_stop, calls, loads, nullptr, nullptr, steps},
      {"restart", "restart specific services", {compose_timeout_parse, compose_services_parse}, compose_restart, calls, loads, nullptr, nullptr, steps},
      {"logs", "show logs from services", {compose_logs_parse}, compose_logs, calls, loads},
      {"config", "displays the compose file", {compose_config_parse}, compose_config, no_engine, ProjectUse::shows},
      {"port", "Prints the public port for a port binding.", {compose_port_parse}, compose_port, calls, loads},
      {"pause", "Pause all running containers", {compose_pause_unpause_parse}, compose_pause, calls, loads},
      {"unpause", "Unpause all running containers", {compose_pause_unpause_parse}, compose_unpause, calls, loads},
      {"kill", "Kill one or more running containers with a specific signal", {compose_kill_parse}, compose_kill, calls, loads},
      {"stats", "Display percentage of CPU, memory, network I/O, block I/O and PIDs for services.", {compose_stats_parse, compose_format_parse}, compose_stats, calls, loads},
      {"images", "List images used by the created containers", {compose_images_parse}, compose_images, calls, loads},
      {"create", "Creates containers for a service", {compose_create_parse, compose_image_build_parse, compose_services_parse}, compose_create, calls, loads, nullptr, up_scale, steps},
      {"rm", "Removes stopped service containers", {compose_rm_parse}, compose_rm, calls, loads},
      {"scale", "Scale services", {compose_scale_parse}, compose_scale, calls, loads, nullptr, scale_command_scale, steps},
      {"cp", "Copy files/folders between a service container and the local filesystem", {compose_cp_parse}, compose_cp, calls, loads},
      {"top", "Display the running processes", {compose_top_parse}, compose_top, calls, loads},
      {"events", "Receive real time events from containers", {compose_events_parse}, compose_events, calls, loads},
      {"attach", "Attach local standard input, output, and error streams to a service's running container", {compose_attach_parse}, compose_attach, calls, loads},
      {"ls", "List running compose projects", {compose_ls_parse}, compose_ls, calls, no_project},
      {"completion", "print a shell completion script for bash, zsh or fish", {compose_completion_parse}, compose_completion, no_engine, no_project},
      {"kube", k_kube_help, {compose_kube_parse}, compose_kube, no_engine, loads},
      {"watch", "Watch the develop.watch paths of services and apply each change to their containers", {compose_watch_parse, compose_services_parse}, compose_watch, calls, loads},
      {"graph", "draw the services, their dependencies, networks and volumes as a DOT or Mermaid graph", {compose_graph_parse}, compose_graph, no_engine, loads},
  };
  // clang-format on
  return rows;
}

}  // namespace zc
