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

// version.cpp
HandlerResult compose_version(CommandContext& compose, Options& args);
void compose_version_parse(ArgParser& p);

// config.cpp
HandlerResult compose_config(CommandContext& compose, Options& args);
void compose_config_parse(ArgParser& p);

// kube.cpp
HandlerResult compose_kube(CommandContext& compose, Options& args);
void compose_kube_parse(ArgParser& p);

// graph.cpp
HandlerResult compose_graph(CommandContext& compose, Options& args);
void compose_graph_parse(ArgParser& p);

// up.cpp
HandlerResult compose_up(CommandContext& compose, Options& args);
void compose_up_parse(ArgParser& p);

// down.cpp
HandlerResult compose_down(CommandContext& compose, Options& args);
void compose_down_parse(ArgParser& p);
void compose_timeout_parse(ArgParser& p);  // down, stop, restart

// build.cpp
HandlerResult compose_build(CommandContext& compose, Options& args);
HandlerResult compose_pull(CommandContext& compose, Options& args);
HandlerResult compose_push(CommandContext& compose, Options& args);
void compose_pull_parse(ArgParser& p);
void compose_push_parse(ArgParser& p);
void compose_image_build_parse(ArgParser& p);  // build, up
void compose_services_parse(ArgParser& p);     // build, up, down, start, stop, restart

// run_exec.cpp
HandlerResult compose_run(CommandContext& compose, Options& args);
HandlerResult compose_exec(CommandContext& compose, Options& args);
void compose_run_parse(ArgParser& p);
void compose_exec_parse(ArgParser& p);

// state.cpp
HandlerResult compose_start(CommandContext& compose, Options& args);
HandlerResult compose_stop(CommandContext& compose, Options& args);
HandlerResult compose_restart(CommandContext& compose, Options& args);
HandlerResult compose_pause(CommandContext& compose, Options& args);
HandlerResult compose_unpause(CommandContext& compose, Options& args);
HandlerResult compose_kill(CommandContext& compose, Options& args);
HandlerResult compose_wait(CommandContext& compose, Options& args);
void compose_pause_unpause_parse(ArgParser& p);
void compose_kill_parse(ArgParser& p);

// inspect.cpp
HandlerResult compose_ps(CommandContext& compose, Options& args);
HandlerResult compose_logs(CommandContext& compose, Options& args);
HandlerResult compose_stats(CommandContext& compose, Options& args);
HandlerResult compose_images(CommandContext& compose, Options& args);
HandlerResult compose_port(CommandContext& compose, Options& args);
void compose_ps_parse(ArgParser& p);
void compose_logs_parse(ArgParser& p);
void compose_stats_parse(ArgParser& p);
void compose_format_parse(ArgParser& p);  // ps, stats
void compose_images_parse(ArgParser& p);
void compose_port_parse(ArgParser& p);

// systemd/systemd.cpp
HandlerResult compose_systemd(CommandContext& compose, Options& args);
void compose_systemd_parse(ArgParser& p);
// The handler's own help text; its description in the list of commands.
extern const char* const k_systemd_help;
// Creating the unit file works where no compose file exists; the other
// actions are about the project.
ProjectUse systemd_project_use(const Options& args);

}  // namespace zc
