#include "cli/registry.h"

#include "cli/completion.h"
#include "commands/commands.h"

namespace zc {

void register_commands(ZorvanCompose& c) {
  c.cmd_run("version", compose_version, "show version", EngineUse::calls, ProjectUse::none);
  c.cmd_run("wait", compose_wait, "wait running containers to stop");
  c.cmd_run("systemd", compose_systemd, k_systemd_help, EngineUse::none);
  c.cmd_run("pull", compose_pull, "pull stack images");
  c.cmd_run("push", compose_push, "push stack images");
  c.cmd_run("build", compose_build, "build stack images");
  c.cmd_run("up", compose_up, "Create and start the entire stack or some of its services");
  c.cmd_run("down", compose_down, "tear down entire stack");
  c.cmd_run("ps", compose_ps, "show status of containers");
  c.cmd_run("run", compose_run, "create a container similar to a service to run a one-off command");
  c.cmd_run("exec", compose_exec, "execute a command in a running container");
  c.cmd_run("start", compose_start, "start specific services");
  c.cmd_run("stop", compose_stop, "stop specific services");
  c.cmd_run("restart", compose_restart, "restart specific services");
  c.cmd_run("logs", compose_logs, "show logs from services");
  c.cmd_run("config", compose_config, "displays the compose file", EngineUse::none);
  c.cmd_run("port", compose_port, "Prints the public port for a port binding.");
  c.cmd_run("pause", compose_pause, "Pause all running containers");
  c.cmd_run("unpause", compose_unpause, "Unpause all running containers");
  c.cmd_run("kill", compose_kill, "Kill one or more running containers with a specific signal");
  c.cmd_run("stats", compose_stats,
            "Display percentage of CPU, memory, network I/O, block I/O and PIDs for services.");
  c.cmd_run("images", compose_images, "List images used by the created containers");
  c.cmd_run("completion", compose_completion, "print a shell completion script for bash, zsh or fish",
            EngineUse::none, ProjectUse::none);
  c.cmd_run("kube", compose_kube, "Write the stack as Kubernetes manifests", EngineUse::none);

  // Registrar order fixes the order of each sub-parser's options.
  c.cmd_parse({"version"}, compose_version_parse);
  c.cmd_parse({"up"}, compose_up_parse);
  c.cmd_parse({"down"}, compose_down_parse);
  c.cmd_parse({"run"}, compose_run_parse);
  c.cmd_parse({"exec"}, compose_exec_parse);
  c.cmd_parse({"down", "stop", "restart"}, compose_parse_timeout);
  c.cmd_parse({"logs"}, compose_logs_parse);
  c.cmd_parse({"systemd"}, compose_systemd_parse);
  c.cmd_parse({"pull"}, compose_pull_parse);
  c.cmd_parse({"push"}, compose_push_parse);
  c.cmd_parse({"ps"}, compose_ps_parse);
  c.cmd_parse({"build", "up"}, compose_build_up_parse);
  c.cmd_parse({"build", "up", "down", "start", "stop", "restart"}, compose_build_parse);
  c.cmd_parse({"config"}, compose_config_parse);
  c.cmd_parse({"port"}, compose_port_parse);
  c.cmd_parse({"pause", "unpause"}, compose_pause_unpause_parse);
  c.cmd_parse({"kill"}, compose_kill_parse);
  c.cmd_parse({"images"}, compose_images_parse);
  c.cmd_parse({"stats"}, compose_stats_parse);
  c.cmd_parse({"ps", "stats"}, compose_format_parse);
  c.cmd_parse({"completion"}, compose_completion_parse);
  c.cmd_parse({"kube"}, compose_kube_parse);
}

}  // namespace zc
