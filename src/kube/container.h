// One service as the container and pod settings of its workload: command,
// environment, ports, security, probe, resources and the pod-level keys
// (hostname, host aliases, DNS, sysctls, grace period). Storage is
// kube/storage.h. Keys and entries without a counterpart add a warning.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kube/build_state.h"
#include "model/value.h"

namespace zc {

// A port the service offers: `target` in the container, which other services
// reach; a published one (an entry of `ports`) also at `port` from outside,
// the published number or, when none is given, the target.
struct ServicePort {
  int64_t port;
  int64_t target;
  std::string protocol;  // "TCP", "UDP" or "SCTP"
  bool published;
  friend bool operator==(const ServicePort&, const ServicePort&) = default;
};

// The ports of `ports` (published or target number) and `expose` (target
// number), ranges expanded, duplicates dropped. ValueError naming the service
// for a text that is not a port.
std::vector<ServicePort> service_ports(BuildState& b, const std::string& service, const Map& svc);

// The container of the service, named `container_name`, without volume
// mounts: image, command, args, env, ports, security context, probe,
// resources, working directory, stdin, tty, pull policy.
Map container_of(BuildState& b, const std::string& service, const std::string& container_name,
                 const std::string& image, const Map& svc, const std::vector<ServicePort>& ports);

// Pod-level entries from service keys: hostname, hostAliases, dnsConfig,
// securityContext.sysctls, terminationGracePeriodSeconds.
void add_pod_settings(BuildState& b, const std::string& service, const Map& svc, Map& pod_spec);

// A command or entrypoint as a list of texts (a text split like the shell),
// written so that Kubernetes' own expansion of "$(NAME)", for NAME among
// `vars` (the container's variables), and of "$$" passes it on as it is.
List command_words(const std::string& service, const Map& svc, std::string_view key,
                   const std::set<std::string>& vars);

}  // namespace zc
