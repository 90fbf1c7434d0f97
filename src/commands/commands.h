// Every command handler and option registrar. Handlers take the command
// context and the parsed options record and yield an exit status or nothing (status 0);
// registrars add a command's options to its sub-parser. src/cli/registry.cpp
// puts them into the registry's rows in their fixed order.
#pragma once

#include <optional>

#include "args/argparse.h"
#include "async/task.h"
#include "commands/context.h"

namespace zc {

using HandlerResult = async::Task<std::optional<int>>;

// The optional SERVICE... operands that most commands take, alike in every
// command's usage, help and completion.
inline void add_service_names(ArgParser& p) {
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "service names"});
}

// version.cpp
HandlerResult compose_version(const CommandContext& compose, const Options& args);
void compose_version_parse(ArgParser& p);

// config.cpp
HandlerResult compose_config(const CommandContext& compose, const Options& args);
void compose_config_parse(ArgParser& p);

// kube.cpp
HandlerResult compose_kube(const CommandContext& compose, const Options& args);
void compose_kube_parse(ArgParser& p);

// graph.cpp
HandlerResult compose_graph(const CommandContext& compose, const Options& args);
void compose_graph_parse(ArgParser& p);

// up.cpp
HandlerResult compose_up(const CommandContext& compose, const Options& args);
void compose_up_parse(ArgParser& p);
HandlerResult compose_create(const CommandContext& compose, const Options& args);
void compose_create_parse(ArgParser& p);
HandlerResult compose_scale(const CommandContext& compose, const Options& args);
void compose_scale_parse(ArgParser& p);

// down.cpp
HandlerResult compose_down(const CommandContext& compose, const Options& args);
void compose_down_parse(ArgParser& p);
void compose_timeout_parse(ArgParser& p);  // down, stop, restart

// build.cpp
HandlerResult compose_build(const CommandContext& compose, const Options& args);
HandlerResult compose_pull(const CommandContext& compose, const Options& args);
HandlerResult compose_push(const CommandContext& compose, const Options& args);
void compose_pull_parse(ArgParser& p);
void compose_push_parse(ArgParser& p);
void compose_image_build_parse(ArgParser& p);  // build, up
void compose_services_parse(ArgParser& p);     // build, up, down, start, stop, restart

// run_exec.cpp
HandlerResult compose_run(const CommandContext& compose, const Options& args);
HandlerResult compose_exec(const CommandContext& compose, const Options& args);
void compose_run_parse(ArgParser& p);
void compose_exec_parse(ArgParser& p);

// state.cpp
HandlerResult compose_start(const CommandContext& compose, const Options& args);
HandlerResult compose_stop(const CommandContext& compose, const Options& args);
HandlerResult compose_restart(const CommandContext& compose, const Options& args);
HandlerResult compose_pause(const CommandContext& compose, const Options& args);
HandlerResult compose_unpause(const CommandContext& compose, const Options& args);
HandlerResult compose_kill(const CommandContext& compose, const Options& args);
HandlerResult compose_wait(const CommandContext& compose, const Options& args);
void compose_pause_unpause_parse(ArgParser& p);
void compose_kill_parse(ArgParser& p);

// inspect.cpp
HandlerResult compose_ps(const CommandContext& compose, const Options& args);
HandlerResult compose_logs(const CommandContext& compose, const Options& args);
HandlerResult compose_stats(const CommandContext& compose, const Options& args);
HandlerResult compose_images(const CommandContext& compose, const Options& args);
HandlerResult compose_port(const CommandContext& compose, const Options& args);
void compose_ps_parse(ArgParser& p);
void compose_logs_parse(ArgParser& p);
void compose_stats_parse(ArgParser& p);
void compose_format_parse(ArgParser& p);  // ps, stats
void compose_images_parse(ArgParser& p);
void compose_port_parse(ArgParser& p);
HandlerResult compose_top(const CommandContext& compose, const Options& args);
HandlerResult compose_events(const CommandContext& compose, const Options& args);
void compose_top_parse(ArgParser& p);
void compose_events_parse(ArgParser& p);

// container_io.cpp
HandlerResult compose_cp(const CommandContext& compose, const Options& args);
HandlerResult compose_attach(const CommandContext& compose, const Options& args);
void compose_cp_parse(ArgParser& p);
void compose_attach_parse(ArgParser& p);

// rm.cpp
HandlerResult compose_rm(const CommandContext& compose, const Options& args);
void compose_rm_parse(ArgParser& p);

// ls.cpp
HandlerResult compose_ls(const CommandContext& compose, const Options& args);
void compose_ls_parse(ArgParser& p);

// systemd/systemd.cpp
HandlerResult compose_systemd(const CommandContext& compose, const Options& args);
void compose_systemd_parse(ArgParser& p);
// The handler's own help text; its description in the list of commands.
extern const char* const k_systemd_help;
// Creating the unit file works where no compose file exists; the other
// actions are about the project.
ProjectUse systemd_project_use(const Options& args);

// watch.cpp
HandlerResult compose_watch(const CommandContext& compose, const Options& args);
void compose_watch_parse(ArgParser& p);

}  // namespace zc
