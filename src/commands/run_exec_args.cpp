/*
 * Reads the parsed options into plain request values and turns those into what the engine call
 * needs. For run, the request is written over a copy of a service's record, from which the caller
 * then derives the arguments; for exec, the argument list is built here directly. Both put -e
 * entries through merged_environment, so they follow the same rules in the two commands. Steps on
 * the record are ordered: the service's ports are dropped before published ones are added.
 */
#include "commands/run_exec_args.h"

#include <fmt/format.h>

#include <random>

#include "model/shapes.h"

namespace zc {

namespace {

// The one-off name needs only to differ between runs, not to be secret.
int temporary_number() {
  std::random_device seed;
  // Seeded anew on each call; a fixed seed would give every run the same number and so the same
  // name.
  std::mt19937 engine(seed());
  return std::uniform_int_distribution<int>(0, 65535)(engine);
}

// An option not given leaves the record's value, or its absence, as it was. An option given as an
// empty text has the same effect.
void replace_when_given(Map& cnt, std::string_view key, const std::string& value) {
  if (!value.empty()) cnt.set(key, value);
}

}  // namespace

RunRequest RunRequest::from_options(const Options& args) {
  RunRequest r;
  r.service = opt_str(args, "service").value_or("");
  r.name = opt_str(args, "name").value_or("");
  r.entrypoint = opt_str(args, "entrypoint").value_or("");
  r.user = opt_str(args, "user").value_or("");
  r.workdir = opt_str(args, "workdir").value_or("");
  r.env = opt_list(args, "env");
  r.publish = opt_list(args, "publish");
  r.volume = opt_list(args, "volume");
  r.command = opt_list(args, "cnt_command");
  r.service_ports = opt_bool(args, "service_ports");
  r.no_tty = opt_bool(args, "T");
  r.rm = opt_bool(args, "rm");
  r.detach = opt_bool(args, "detach");
  r.no_deps = opt_bool(args, "no_deps");
  r.build = opt_bool(args, "build");
  return r;
}

ExecRequest ExecRequest::from_options(const Options& args) {
  ExecRequest r;
  r.service = opt_str(args, "service").value_or("");
  r.index = opt_int(args, "index").value_or(1);
  r.privileged = opt_bool(args, "privileged");
  r.user = opt_str(args, "user").value_or("");
  r.workdir = opt_str(args, "workdir").value_or("");
  r.no_tty = opt_bool(args, "T");
  r.env = opt_list(args, "env");
  r.command = opt_list(args, "cnt_command");
  return r;
}

Map merged_environment(const Value* environment, const std::vector<std::string>& entries) {
  Map env = environment ? norm_as_dict(*environment) : Map();
  for (const auto& entry : entries) {
    // "A=b=c" sets A to "b=c", "A=" sets it to an empty text, and "A" alone sets it to null.
    size_t eq = entry.find('=');
    if (eq == std::string::npos)
      env.set(entry, nullptr);
    else
      env.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

void compose_run_update_container_from_args(const Project& compose, Map& cnt,
                                            const RunRequest& request) {
  if (!request.name.empty())
    cnt.set("name", request.name);
  else
    cnt.set("name",
            fmt::format("{}_{}_tmp{}", compose.project_name, request.service, temporary_number()));

  replace_when_given(cnt, "entrypoint", request.entrypoint);
  replace_when_given(cnt, "user", request.user);
  replace_when_given(cnt, "working_dir", request.workdir);

  // Skipped without entries, so that a record with no environment does not gain an empty one.
  if (!request.env.empty())
    cnt.set("environment", merged_environment(cnt.find("environment"), request.env));

  // A one-off container beside the service's running one would otherwise ask for the same host
  // ports. With "80:80" in the record and -p 8080:80, only 8080:80 remains; with --service-ports
  // both do.
  if (!request.service_ports) {
    cnt.erase("expose");
    cnt.erase("publishall");
    cnt.erase("ports");
  }

  if (const std::vector<std::string>& published = request.publish; !published.empty()) {
    const Value* current = cnt.find("ports");
    List ports = current ? norm_as_list(*current) : List();
    List given;
    given.reserve(published.size());
    for (const auto& p : published) given.emplace_back(p);
    // The given texts are normalised before they join the record's list, so that it does not mix
    // in raw command-line forms.
    for (auto& p : norm_ports(Value(std::move(given)))) ports.emplace_back(std::move(p));
    cnt.set("ports", std::move(ports));
  }

  if (const std::vector<std::string>& mounts = request.volume; !mounts.empty()) {
    const Value* current = cnt.find("volumes");
    List volumes = current ? norm_as_list(*current) : List();
    // Mounts from the command line go after the service's own and replace none of them here.
    for (const auto& m : mounts) volumes.emplace_back(m);
    cnt.set("volumes", std::move(volumes));
  }

  // Set either way, so the service's own tty setting never decides: -T gives false, its absence
  // true.
  cnt.set("tty", !request.no_tty);

  // Given words replace the record's command as a whole; with none, the record's command stays.
  if (const std::vector<std::string>& command = request.command; !command.empty()) {
    List words;
    words.reserve(command.size());
    for (const auto& w : command) words.emplace_back(w);
    cnt.set("command", std::move(words));
  }

  // A container that is to be removed when it ends cannot also be restarted when it ends.
  if (request.rm) cnt.erase("restart");
}

std::vector<std::string> compose_exec_args(const Map& cnt, const std::string& container_name,
                                           const ExecRequest& request) {
  std::vector<std::string> out{"--interactive"};
  if (request.privileged) out.emplace_back("--privileged");
  if (!request.user.empty()) {
    out.emplace_back("--user");
    out.push_back(request.user);
  }
  if (!request.workdir.empty()) {
    out.emplace_back("--workdir");
    out.push_back(request.workdir);
  }
  if (!request.no_tty) out.emplace_back("--tty");
  // With A=1 and a null B in the record, -e A=2 gives "--env A=2 --env B".
  for (const auto& [name, value] : merged_environment(cnt.find("environment"), request.env)) {
    out.emplace_back("--env");
    out.push_back(value.is_null() ? text_form(name) : text_form(name) + "=" + text_form(value));
  }
  // The name closes the options: the engine reads what follows it as the command, so no option may
  // be added after this point.
  out.push_back(container_name);
  for (const auto& word : request.command) out.push_back(word);
  return out;
}

}  // namespace zc
