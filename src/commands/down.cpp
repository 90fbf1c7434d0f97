// down: stop and remove the stack, its orphans, its volumes, its pod and its
// networks.
#include "commands/down.h"

#include <fmt/ranges.h>

#include <algorithm>

#include "async/primitives.h"
#include "base/log.h"
#include "commands/commands.h"
#include "commands/engine_args.h"
#include "commands/output_lines.h"
#include "engine/zorvan.h"
#include "model/deps.h"
#include "model/mounts.h"
#include "model/shapes.h"

namespace zc {

std::vector<std::string> stop_timeout_args(const Options& args, const Map& cnt) {
  if (auto timeout = opt_int(args, "timeout")) return {"-t", std::to_string(*timeout)};
  const Value* grace = cnt.find("stop_grace_period");
  std::optional<Value> seconds =
      str_to_seconds(grace && !is_empty(*grace) ? *grace : Value(k_stop_grace_period));
  if (!seconds) return {};
  return {"-t", text_form(*seconds)};
}

async::Task<std::optional<int>> compose_down(ZorvanCompose& compose, Options& args) {
  compose.assert_services(opt_list(args, "services"));
  NameSet excluded = get_excluded(compose.services, args);
  auto is_excluded = [&](const Map& cnt) {
    return excluded.contains(cnt.find("_service")->as_str());
  };
  std::vector<const Map*> targets;
  for (auto it = compose.containers.rbegin(); it != compose.containers.rend(); ++it)
    if (!is_excluded(*it)) targets.push_back(&*it);

  std::vector<async::TaskHandle<std::optional<int>>> stops;
  stops.reserve(targets.size());
  for (const Map* cnt : targets) {
    const std::string& name = cnt->find("name")->as_str();
    std::vector<std::string> stop_args = stop_timeout_args(args, *cnt);
    stop_args.push_back(name);
    stops.push_back(async::spawn(compose.zorvan->run({}, "stop", std::move(stop_args)), name));
  }
  co_await async::gather(std::move(stops));
  for (const Map* cnt : targets) co_await compose.zorvan->run({}, "rm", engine_args(cnt->find("name")->as_str()));

  if (opt_bool(args, "remove_orphans")) {
    // Asked after the removals, so it lists what the plan no longer accounts
    // for: containers of excluded services and of services since deleted.
    std::string names = co_await compose.zorvan->output(
        {}, "ps",
        engine_args("--filter", "label=io.zorvan.compose.project=" + compose.project_name, "-a",
                    "--format", "{{ .Names }}"));
    std::vector<std::string> orphans = non_empty_lines(names);
    for (const auto& name : orphans) co_await compose.zorvan->run({}, "stop", engine_args(name));
    for (const auto& name : orphans) co_await compose.zorvan->run({}, "rm", engine_args(name));
  }

  if (opt_bool(args, "volumes")) {
    NameSet keep;
    for (const auto& cnt : compose.containers)
      if (is_excluded(cnt))
        for (auto& name : get_volume_names(compose.vols, compose.project_name, compose.dirname, cnt)) keep.insert(name);
    log_debug("keep {}", fmt::join(keep.names(), ", "));
    for (const auto& name : co_await compose.zorvan->volume_ls(compose.project_name))
      if (!keep.contains(name)) co_await compose.zorvan->run({}, "volume", engine_args("rm", name));
  }

  if (!excluded.empty()) co_return std::nullopt;
  for (const auto& pod : compose.pods)
    co_await compose.zorvan->run({}, "pod", engine_args("rm", pod.find("name")->as_str()));
  // The networks the tool created carry the project label; external ones
  // never do, so they stay.
  std::string networks = co_await compose.zorvan->output(
      {}, "network",
      engine_args("ls", "--noheading", "--filter", "label=io.zorvan.compose.project=" + compose.project_name,
                  "--format", "{{.Name}}"));
  for (const auto& name : non_empty_lines(networks))
    co_await compose.zorvan->run({}, "network", engine_args("rm", name));
  co_return std::nullopt;
}

void compose_down_parse(ArgParser& p) {
  p.add({.names = {"-v", "--volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Remove named volumes declared in the `volumes` section of the Compose file and anonymous volumes "
                 "attached to containers."});
  p.add({.names = {"--remove-orphans"},
         .action = ArgAction::StoreTrue,
         .help = "Remove containers for services not defined in the Compose file."});
}

void compose_parse_timeout(ArgParser& p) {
  p.add({.names = {"-t", "--timeout"}, .type = ArgType::Int, .help = "Specify a shutdown timeout in seconds. "});
}

}  // namespace zc
