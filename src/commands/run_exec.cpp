// run and exec: a one-off container modelled on a service, and a command in a
// service's running container; both end the process with the engine's status.
#include <fmt/format.h>

#include "base/errors.h"
#include "commands/build.h"
#include "commands/commands.h"
#include "commands/project_containers.h"
#include "commands/provision.h"
#include "commands/run_exec_args.h"
#include "commands/up.h"
#include "engine/engine.h"
#include "model/container_record.h"
#include "model/plan.h"
#include "model/shapes.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_run_parse(ArgParser& p) {
  // An option given here reaches the handler only through RunRequest::from_options, which looks it
  // up by its long name with underscores, as in "no_deps" for --no-deps; a new option needs a line
  // in both places.
  p.add({.names = {"--build"},
         .action = ArgAction::StoreTrue,
         .help = "Build images before starting containers."});
  p.add({.names = {"-d", "--detach"},
         .action = ArgAction::StoreTrue,
         .help = "Detached mode: Run container in the background, print new container name."});
  p.add({.names = {"--name"}, .help = "Assign a name to the container"});
  p.add({.names = {"--entrypoint"}, .help = "Override the entrypoint of the image."});
  p.add({.names = {"-e", "--env"},
         .action = ArgAction::Append,
         .metavar = "KEY=VAL",
         .help = "Set an environment variable (can be used multiple times)"});
  p.add({.names = {"-l", "--label"},
         .action = ArgAction::Append,
         .metavar = "KEY=VAL",
         .help = "Add or override a label (can be used multiple times)"});
  p.add({.names = {"-u", "--user"}, .help = "Run as specified username or uid"});
  p.add({.names = {"--no-deps"},
         .action = ArgAction::StoreTrue,
         .help = "Don't start linked services"});
  p.add({.names = {"--rm"},
         .action = ArgAction::StoreTrue,
         .help = "Remove container after run. Ignored in detached mode."});
  p.add({.names = {"-p", "--publish"},
         .action = ArgAction::Append,
         .help = "Publish a container's port(s) to the host (can be used multiple times)"});
  p.add({.names = {"--service-ports"},
         .action = ArgAction::StoreTrue,
         .help = "Run command with the service's ports enabled and mapped to the host."});
  p.add({.names = {"-v", "--volume"},
         .action = ArgAction::Append,
         .help = "Bind mount a volume (can be used multiple times)"});
  p.add(
      {.names = {"-T"},
       .action = ArgAction::StoreTrue,
       .help = "Disable pseudo-tty allocation. By default `zorvan-compose run` allocates a TTY."});
  p.add({.names = {"-w", "--workdir"}, .help = "Working directory inside the container"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  // The remainder takes all that follows the service name, so in "run web ls -l" the -l belongs to
  // ls and is not read as a label option.
  p.add({.names = {"cnt_command"},
         .nargs = Nargs::Remainder,
         .metavar = "command",
         .help = "command and its arguments"});
}

void compose_exec_parse(ArgParser& p) {
  p.add({.names = {"-d", "--detach"},
         .action = ArgAction::StoreTrue,
         .help = "Detached mode: Run container in the background, print new container name."});
  p.add({.names = {"--privileged"},
         .action = ArgAction::StoreTrue,
         .help = "Give the process extended Linux capabilities inside the container"});
  p.add({.names = {"-u", "--user"}, .help = "Run as specified username or uid"});
  p.add(
      {.names = {"-T"},
       .action = ArgAction::StoreTrue,
       .help = "Disable pseudo-tty allocation. By default `zorvan-compose run` allocates a TTY."});
  // Replicas are counted from 1, which is both the default and the lower bound.
  p.add({.names = {"--index"},
         .type = ArgType::Int,
         .default_value = 1,
         .help = "Index of the container if there are multiple instances of a service",
         .range = {1, k_max_replicas}});
  p.add({.names = {"-e", "--env"},
         .action = ArgAction::Append,
         .metavar = "KEY=VAL",
         .help = "Set an environment variable (can be used multiple times)"});
  p.add({.names = {"-w", "--workdir"}, .help = "Working directory inside the container"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
  p.add({.names = {"cnt_command"},
         .nargs = Nargs::Remainder,
         .metavar = "command",
         .help = "command and its arguments"});
}

// ---------------------------------------------------------------- handlers

namespace {

// The engine's status is the tool's; a dry run, where the call is only
// printed, succeeds.
[[noreturn]] void end_with(std::optional<int> status) { throw ExitRequest{status.value_or(0)}; }

// The static empty list lets this return a reference even when the service has no entry or its
// entry is not a list; the caller sees both as a service without containers.
const List& container_names(const CommandContext& compose, const std::string& service) {
  static const List k_none;
  const Value* names = compose.project.container_names_by_service.find(service);
  return names && names->is_list() ? names->as_list() : k_none;
}

}  // namespace

// Works in a fixed order: check the service, make the pods, bring up dependencies, build the
// image, write the options into a copy of the record, and turn that copy into one engine call.
// Whatever can be refused from the plan alone is refused before the engine is asked to change
// anything.
HandlerResult compose_run(const CommandContext& compose, const Options& args) {
  const RunRequest request = RunRequest::from_options(args);
  const std::string& service = request.service;
  compose.project.assert_services(std::vector<std::string>(1, service));

  const List& names = container_names(compose, service);
  const Map* first = names.empty() ? nullptr : compose.project.container(names.front().as_str());
  // With no replica planned there is no record to model the container on.
  if (!first)
    throw RuntimeError("service " + service + " has no container to run: its replicas are 0");
  // A copy, because this run's options are written into it, while the project's own record is
  // still the plan that up_stack works from.
  Map cnt = *first;
  // Only now, with the service known to have a container to run, may anything change.
  co_await create_pods(compose, compose.global.pod_args);

  std::vector<std::string> deps = record_deps(cnt).names();
  if (!deps.empty() && !request.no_deps) {
    // What the one-off container needs runs in the background, built only
    // where its image is missing; containers of services gone from the
    // project go.
    UpRequest up;
    // Copied here because the build request below takes the same names by move; deps must not be
    // read after that.
    up.services = deps;
    // Without a build request up_stack skips building altogether, and a dependency with no image
    // could not start.
    up.build.emplace();
    up.build->services = std::move(deps);
    up.build->if_not_exists = true;
    // Attached, up_stack would follow the dependencies' output until they end, and the one-off
    // container would wait for that. Detached, it returns once they are brought up.
    up.detach = true;
    up.remove_orphans = true;
    co_await up_stack(compose, std::move(up));
  }

  BuildRequest build;
  build.services.push_back(service);
  // With --build the image is built even if it exists; otherwise only a missing one is.
  build.if_not_exists = !request.build;
  co_await build_images(compose, std::move(build));

  // Has to come before the arguments are made, as they are derived from cnt.
  compose_run_update_container_from_args(compose.project, cnt, request);
  const bool detach = request.detach;
  std::vector<std::string> run_args =
      co_await provisioned_args(compose.zorvan, compose.project, cnt, detach);
  if (!detach) {
    // Both inserts go to index 1, behind the first argument, so the list must hold at least one.
    // The later insert lands in front: "a b" becomes "a -i b" and then, with --rm, "a --rm -i b".
    run_args.insert(run_args.begin() + 1, "-i");
    if (request.rm) run_args.insert(run_args.begin() + 1, "--rm");
  }
  // end_with throws ExitRequest, which is why no co_return follows. A status of 3 from the engine
  // ends the process with 3.
  end_with(co_await compose.zorvan.run({}, "run", std::move(run_args)));
}

// Builds nothing and starts nothing: it finds the replica, makes the argument list from its record
// and the options, and ends with the status of the engine's exec.
HandlerResult compose_exec(const CommandContext& compose, const Options& args) {
  const ExecRequest request = ExecRequest::from_options(args);
  const std::string& service = request.service;
  compose.project.assert_services(std::vector<std::string>(1, service));
  const Replica replica =
      co_await find_replica(compose.zorvan, compose.project, service, request.index);
  // A replica without a record is given an empty map, so the environment then consists of the -e
  // entries alone.
  std::vector<std::string> exec_args =
      compose_exec_args(replica.record ? *replica.record : Map(), replica.name, request);
  end_with(co_await compose.zorvan.run({}, "exec", std::move(exec_args)));
}

}  // namespace zc
