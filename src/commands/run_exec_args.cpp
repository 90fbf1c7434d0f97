#include "commands/run_exec_args.h"

#include <fmt/format.h>

#include <random>

#include "model/shapes.h"

namespace zc {

namespace {

// The one-off name needs only to differ between runs, not to be secret.
int temporary_number() {
  std::random_device seed;
  std::mt19937 engine(seed());
  return std::uniform_int_distribution<int>(0, 65535)(engine);
}

void replace_when_given(Map& cnt, std::string_view key, const Options& args,
                        std::string_view option) {
  if (auto value = opt_str(args, option); value && !value->empty()) cnt.set(key, *value);
}

}  // namespace

Map merged_environment(const Value* environment, const std::vector<std::string>& entries) {
  Map env = environment ? norm_as_dict(*environment) : Map();
  for (const auto& entry : entries) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos)
      env.set(entry, nullptr);
    else
      env.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

void compose_run_update_container_from_args(const Project& compose, Map& cnt, const Options& args) {
  const std::string service = opt_str(args, "service").value_or("");
  if (auto name = opt_str(args, "name"); name && !name->empty())
    cnt.set("name", *name);
  else
    cnt.set("name", fmt::format("{}_{}_tmp{}", compose.project_name, service, temporary_number()));

  replace_when_given(cnt, "entrypoint", args, "entrypoint");
  replace_when_given(cnt, "user", args, "user");
  replace_when_given(cnt, "working_dir", args, "workdir");

  if (std::vector<std::string> env = opt_list(args, "env"); !env.empty())
    cnt.set("environment", merged_environment(cnt.find("environment"), env));

  if (!opt_bool(args, "service_ports")) {
    cnt.erase("expose");
    cnt.erase("publishall");
    cnt.erase("ports");
  }

  if (std::vector<std::string> published = opt_list(args, "publish"); !published.empty()) {
    const Value* current = cnt.find("ports");
    List ports = current ? norm_as_list(*current) : List();
    List given;
    given.reserve(published.size());
    for (auto& p : published) given.emplace_back(std::move(p));
    for (auto& p : norm_ports(Value(std::move(given)))) ports.emplace_back(std::move(p));
    cnt.set("ports", std::move(ports));
  }

  if (std::vector<std::string> mounts = opt_list(args, "volume"); !mounts.empty()) {
    const Value* current = cnt.find("volumes");
    List volumes = current ? norm_as_list(*current) : List();
    for (auto& m : mounts) volumes.emplace_back(std::move(m));
    cnt.set("volumes", std::move(volumes));
  }

  cnt.set("tty", !opt_bool(args, "T"));

  if (std::vector<std::string> command = opt_list(args, "cnt_command"); !command.empty()) {
    List words;
    words.reserve(command.size());
    for (auto& w : command) words.emplace_back(std::move(w));
    cnt.set("command", std::move(words));
  }

  if (opt_bool(args, "rm")) cnt.erase("restart");
}

std::vector<std::string> compose_exec_args(const Map& cnt, const std::string& container_name,
                                           const Options& args) {
  std::vector<std::string> out{"--interactive"};
  if (opt_bool(args, "privileged")) out.emplace_back("--privileged");
  if (auto user = opt_str(args, "user"); user && !user->empty()) {
    out.emplace_back("--user");
    out.push_back(*user);
  }
  if (auto workdir = opt_str(args, "workdir"); workdir && !workdir->empty()) {
    out.emplace_back("--workdir");
    out.push_back(*workdir);
  }
  if (!opt_bool(args, "T")) out.emplace_back("--tty");
  for (const auto& [name, value] :
       merged_environment(cnt.find("environment"), opt_list(args, "env"))) {
    out.emplace_back("--env");
    out.push_back(value.is_null() ? text_form(name) : text_form(name) + "=" + text_form(value));
  }
  out.push_back(container_name);
  for (auto& word : opt_list(args, "cnt_command")) out.push_back(std::move(word));
  return out;
}

}  // namespace zc
