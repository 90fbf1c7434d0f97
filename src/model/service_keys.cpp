/*
 * Compares the keys of a service, and those inside its build and deploy maps, with fixed sets of
 * known names and reports the rest. unhonoured_keys collects the names and warn_unhonoured_keys
 * logs them; neither changes the model or stops the run. The sets are separate from the code that
 * reads the keys, so the two have to be kept in step by hand.
 */
#include "model/service_keys.h"

#include <string_view>
#include <unordered_set>

#include "base/log.h"

namespace zc {

namespace {

using KeySet = std::unordered_set<std::string_view>;

// The sets are built when a project is first planned, not at every start of
// the program: most commands never read them.

// Every key some stage reads: planning, dependencies, container arguments,
// networks, mounts, secrets, configs, resources, builds and stopping.
const KeySet& service_keys() {
  // The elements are views of string literals, which live as long as the program, so the static
  // set owns no text. A key that a stage starts to read must be added here too, or users are told
  // it is ignored.
  static const KeySet keys = {
      "annotations",
      "build",
      "cap_add",
      "cap_drop",
      "command",
      "configs",
      "container_name",
      "cpu_shares",
      "cpus",
      "depends_on",
      "deploy",
      "develop",
      "devices",
      "dns",
      "dns_opt",
      "dns_search",
      "entrypoint",
      "env_file",
      "environment",
      "expose",
      "extends",
      "extra_hosts",
      "group_add",
      "healthcheck",
      "hostname",
      "http_proxy",
      "image",
      "init",
      "init-path",
      "ipc",
      "labels",
      "links",
      "logging",
      "mac_address",
      "mem_limit",
      "mem_reservation",
      "network_mode",
      "networks",
      "pid",
      "platform",
      "ports",
      "privileged",
      "profiles",
      "publishall",
      "pull_policy",
      "read_only",
      "restart",
      "runtime",
      "scale",
      "secrets",
      "security_opt",
      "shm_size",
      "stdin_open",
      "stop_grace_period",
      "stop_signal",
      "sysctls",
      "tmpfs",
      "tty",
      "ulimits",
      "user",
      "userns_mode",
      "volumes",
      "volumes_from",
      "working_dir",
  };
  return keys;
}

const KeySet& build_keys() {
  static const KeySet keys = {
      "context",
      "dockerfile",
      "dockerfile_inline",
      "args",
      "secrets",
      "tags",
      "additional_contexts",
      "target",
      "ulimits",
      "labels",
      "cache_from",
      "network",
      "extra_hosts",
      "shm_size",
      "ssh",
      "platforms",
      "no_cache",
      "pull",
  };
  return keys;
}

// Any other entry is reported with its prefix: a deploy map with "mode" gives "deploy.mode".
const KeySet& deploy_keys() {
  static const KeySet keys = {"replicas", "resources"};
  return keys;
}

bool is_own_or_extension(std::string_view key) {
  return key.starts_with("x-") || key.starts_with("_");
}

// Appends to what out already holds. An absent section, or one that is not a map, adds nothing.
void add_unknown(const Value* section, const KeySet& known, std::string_view prefix,
                 std::vector<std::string>& out) {
  if (!section || !section->is_map()) return;
  for (const auto& [key, ignored] : section->as_map()) {
    // YAML allows keys that are not texts, such as numbers; their text form is what gets compared
    // and reported.
    std::string name = key.is_str() ? key.as_str() : text_form(key);
    if (is_own_or_extension(name) || known.count(name)) continue;
    out.push_back(std::string(prefix) + name);
  }
}

}  // namespace

std::vector<std::string> unhonoured_keys(const Map& service) {
  std::vector<std::string> out;
  for (const auto& [key, ignored] : service) {
    std::string name = key.is_str() ? key.as_str() : text_form(key);
    if (is_own_or_extension(name) || service_keys().count(name)) continue;
    out.push_back(std::move(name));
  }
  // The words "build" and "deploy" are themselves known keys, so the loop above passes over them
  // and their contents are examined here. The result lists top-level names first, then build, then
  // deploy, each in map order.
  add_unknown(service.find("build"), build_keys(), "build.", out);
  add_unknown(service.find("deploy"), deploy_keys(), "deploy.", out);
  return out;
}

void warn_unhonoured_keys(const Map& services) {
  for (const auto& [name, service] : services) {
    // A service of another shape has no keys to examine and is skipped without a message.
    if (!service.is_map()) continue;
    for (const std::string& key : unhonoured_keys(service.as_map()))
      log_warning("WARNING: service [{}]: key [{}] is not supported and is ignored",
                  text_form(name), key);
  }
}

}  // namespace zc
