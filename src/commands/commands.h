// Every command handler and option registrar. Handlers take the project object
// and the parsed options record and yield an exit status or nothing (status 0);
// registrars add a command's options to its sub-parser. src/cli/registry.cpp
// puts them into the registry in their fixed order.
#pragma once

#include <optional>

#include "async/task.h"
#include "cli/argparse.h"
#include "cli/compose.h"

namespace zc {

using HandlerResult = async::Task<std::optional<int>>;

// version.cpp
HandlerResult compose_version(ZorvanCompose& compose, Options& args);
void compose_version_parse(ArgParser& p);

// config.cpp
HandlerResult compose_config(ZorvanCompose& compose, Options& args);
void compose_config_parse(ArgParser& p);

// kube.cpp
HandlerResult compose_kube(ZorvanCompose& compose, Options& args);
void compose_kube_parse(ArgParser& p);

// up.cpp
HandlerResult compose_up(ZorvanCompose& compose, Options& args);
void compose_up_parse(ArgParser& p);

// down.cpp
HandlerResult compose_down(ZorvanCompose& compose, Options& args);
void compose_down_parse(ArgParser& p);
void compose_parse_timeout(ArgParser& p);  // down, stop, restart

// build.cpp
HandlerResult compose_build(ZorvanCompose& compose, Options& args);
HandlerResult compose_pull(ZorvanCompose& compose, Options& args);
HandlerResult compose_push(ZorvanCompose& compose, Options& args);
void compose_pull_parse(ArgParser& p);
void compose_push_parse(ArgParser& p);
void compose_build_up_parse(ArgParser& p);  // build, up
void compose_build_parse(ArgParser& p);     // build, up, down, start, stop, restart

// run_exec.cpp
HandlerResult compose_run(ZorvanCompose& compose, Options& args);
HandlerResult compose_exec(ZorvanCompose& compose, Options& args);
void compose_run_parse(ArgParser& p);
void compose_exec_parse(ArgParser& p);

// state.cpp
HandlerResult compose_start(ZorvanCompose& compose, Options& args);
HandlerResult compose_stop(ZorvanCompose& compose, Options& args);
HandlerResult compose_restart(ZorvanCompose& compose, Options& args);
HandlerResult compose_pause(ZorvanCompose& compose, Options& args);
HandlerResult compose_unpause(ZorvanCompose& compose, Options& args);
HandlerResult compose_kill(ZorvanCompose& compose, Options& args);
HandlerResult compose_wait(ZorvanCompose& compose, Options& args);
void compose_pause_unpause_parse(ArgParser& p);
void compose_kill_parse(ArgParser& p);

// inspect.cpp
HandlerResult compose_ps(ZorvanCompose& compose, Options& args);
HandlerResult compose_logs(ZorvanCompose& compose, Options& args);
HandlerResult compose_stats(ZorvanCompose& compose, Options& args);
HandlerResult compose_images(ZorvanCompose& compose, Options& args);
HandlerResult compose_port(ZorvanCompose& compose, Options& args);
void compose_ps_parse(ArgParser& p);
void compose_logs_parse(ArgParser& p);
void compose_stats_parse(ArgParser& p);
void compose_format_parse(ArgParser& p);  // ps, stats
void compose_images_parse(ArgParser& p);
void compose_port_parse(ArgParser& p);

// completion.cpp
HandlerResult compose_completion(ZorvanCompose& compose, Options& args);
void compose_completion_parse(ArgParser& p);

// systemd/systemd.cpp
HandlerResult compose_systemd(ZorvanCompose& compose, Options& args);
void compose_systemd_parse(ArgParser& p);
// The handler's own help text; its description in the list of commands.
extern const char* const k_systemd_help;

}  // namespace zc
