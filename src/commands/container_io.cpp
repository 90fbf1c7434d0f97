// cp and attach: the engine's own commands, aimed at one replica of a service.
#include <fmt/format.h>

#include "base/errors.h"
#include "commands/commands.h"
#include "commands/project_containers.h"
#include "engine/engine.h"
#include "model/plan.h"

namespace zc {

namespace {

// One side of `cp`: SERVICE:PATH inside a container, else a host path.
struct CopySide {
  // Unset for a host path; `compose_cp` tells the two kinds of side apart by this alone.
  std::optional<std::string> service;
  // For a container side, the text after the first ":"; for a host side, the whole operand
  // unchanged.
  std::string path;
};

// What `cp` is asked to do.
struct CpRequest {
  CopySide source;
  CopySide destination;
  // Counts from 1 and applies to whichever side names the service.
  int64_t index = 1;
  bool archive = false;

  static CpRequest from_options(const Options& args, const Project& project);
};

// A side names a service when the text before its first ":" is a service of
// the project; any other text, "./a:b" included, is a host path.
CopySide copy_side(const std::string& text, const Project& project) {
  size_t colon = text.find(':');
  // Only the first ":" splits: with a service web, "web:/a:b" gives service "web" and path "/a:b".
  // Text such as ":/tmp" stays a host path without a lookup of an empty name. A host file called
  // "web:notes" has to be given as "./web:notes", so that "./web" is looked up instead.
  if (colon != std::string::npos && colon > 0 && project.services.contains(text.substr(0, colon)))
    return {text.substr(0, colon), text.substr(colon + 1)};
  return {std::nullopt, text};
}

CpRequest CpRequest::from_options(const Options& args, const Project& project) {
  CpRequest request;
  request.source = copy_side(opt_str(args, "source").value_or(""), project);
  request.destination = copy_side(opt_str(args, "destination").value_or(""), project);
  request.index = opt_int(args, "index").value_or(1);
  request.archive = opt_bool(args, "archive");
  return request;
}

// What `attach` is asked to do.
struct AttachRequest {
  std::string service;
  int64_t index = 1;
  bool no_stdin = false;
  // Stays unset when the option is not given, which leaves the choice to the engine.
  std::optional<std::string> sig_proxy;

  static AttachRequest from_options(const Options& args);
};

AttachRequest AttachRequest::from_options(const Options& args) {
  // The values fill the fields by position, so their order must match the declaration of
  // `AttachRequest`.
  return {opt_str(args, "service").value_or(""), opt_int(args, "index").value_or(1),
          opt_bool(args, "no_stdin"), opt_str(args, "sig_proxy")};
}

// Shared by `cp` and `attach`; the default of 1 here agrees with the `value_or(1)` in both
// `from_options`.
void add_index_option(ArgParser& p) {
  p.add({.names = {"--index"},
         .type = ArgType::Int,
         .default_value = 1,
         .help = "index of the container if there are multiple instances of a service",
         .range = {1, k_max_replicas}});
}

}  // namespace

void compose_cp_parse(ArgParser& p) {
  add_index_option(p);
  p.add({.names = {"-a", "--archive"},
         .action = ArgAction::StoreTrue,
         .help = "Archive mode (copy all uid/gid information)"});
  p.add({.names = {"source"},
         .metavar = "SRC",
         .help = "SERVICE:PATH in a container, or a host path"});
  p.add({.names = {"destination"},
         .metavar = "DEST",
         .help = "a host path, or SERVICE:PATH in a container"});
}

void compose_attach_parse(ArgParser& p) {
  add_index_option(p);
  p.add({.names = {"--no-stdin"}, .action = ArgAction::StoreTrue, .help = "Do not attach STDIN"});
  p.add({.names = {"--sig-proxy"},
         .choices = {"true", "false"},
         .help = "Proxy all received signals to the process (the engine's default: true)"});
  p.add({.names = {"service"}, .metavar = "service", .help = "service name"});
}

HandlerResult compose_cp(const CommandContext& compose, const Options& args) {
  const CpRequest request = CpRequest::from_options(args, compose.project);
  // Equal means two services or two host paths, and both are refused. A mistyped service name
  // counts as a host path, so "wbe:/x" with a host path beside it ends here too. Past this check
  // exactly one side has a service, which the dereference of `inside.service` below relies on.
  if (request.source.service.has_value() == request.destination.service.has_value())
    throw RuntimeError(
        "cp copies between a container and the host: write SERVICE:PATH for exactly one of "
        "SRC and DEST");
  const CopySide& inside = request.source.service ? request.source : request.destination;
  const Replica replica =
      co_await find_replica(compose.zorvan, compose.project, *inside.service, request.index);
  std::string in_container = replica.name + ":" + inside.path;
  std::vector<std::string> cp_args;
  if (request.archive) cp_args.push_back("-a");
  // The service side is replaced by the container's name and path, the host side goes through as
  // given, and the order stays source first. "web:/etc/hosts" and "." become the replica's name
  // with ":/etc/hosts", then ".".
  cp_args.push_back(request.source.service ? in_container : request.source.path);
  cp_args.push_back(request.destination.service ? in_container : request.destination.path);
  co_return co_await compose.zorvan.run({}, "cp", std::move(cp_args));
}

HandlerResult compose_attach(const CommandContext& compose, const Options& args) {
  const AttachRequest request = AttachRequest::from_options(args);
  std::vector<std::string> one{request.service};
  // `cp` has no such step because `copy_side` accepts only names it finds among the project's
  // services; here the name comes straight from the command line.
  compose.project.assert_services(one);
  const Replica replica =
      co_await find_replica(compose.zorvan, compose.project, request.service, request.index);
  std::vector<std::string> attach_args;
  if (request.no_stdin) attach_args.push_back("--no-stdin");
  // Option and value go as one argument, such as "--sig-proxy=false".
  if (request.sig_proxy) attach_args.push_back("--sig-proxy=" + *request.sig_proxy);
  attach_args.push_back(replica.name);
  co_return co_await compose.zorvan.run({}, "attach", std::move(attach_args));
}

}  // namespace zc
