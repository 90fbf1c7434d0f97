// The container plan: from the merged, profile-filtered model to the resolved
// services, the project's networks, volumes and secrets, and one container
// record per replica of each service, in start order, with the pod decision.
//
// Planning reads the model's shapes before it relies on them: a value of the
// wrong kind is a ValueError naming the service and key, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/deploy.h"
#include "model/value.h"
#include "model/yaml.h"

namespace zc {

// A project with more containers than this in all.
inline constexpr int64_t k_max_containers = 100000;

// A replica count the command line asks for (`up --scale SERVICE=NUM`); the
// text as given names it in messages.
struct ReplicaOverride {
  std::string given;
  std::string service;
  int64_t replicas = 0;
};

// Reads "SERVICE=NUM"; throws ValueError when NUM is not a whole number from 0
// to k_max_replicas.
ReplicaOverride parse_replica_override(const std::string& text);

struct PlanInput {
  std::string project_name;
  std::string dirname;
  std::vector<std::string> config_files;  // as the user gave them, included files left out
  const Map* environ = nullptr;           // for `extends` that names a file
  const std::vector<MergeTag>* service_tags = nullptr;  // honoured by `extends`
  std::optional<bool> in_pod_option;                    // --in-pod; none when not given
  // False for a command that makes no container (`config`): the records then
  // carry no config-hash label, and no service is hashed.
  bool hashed = true;
  // Replica counts that win over the services' own; a service the model
  // lacks is a ValueError.
  std::vector<ReplicaOverride> scale;
};

struct ContainerPlan {
  Map services;
  Map networks;
  Value default_net;
  Map vols;
  Map declared_secrets;
  Map declared_configs;
  Map container_names_by_service;  // service -> list of names, replica 1 first
  NameSet all_services;
  std::vector<Map> containers;                                // start order
  std::unordered_map<std::string, size_t> container_by_name;  // index into containers
  std::vector<Map> pods;
  Value in_pod;  // the pod decision: true-ish when the containers share a pod
};

// The labels every container of the project carries after its service's
// config hash, in order.
std::vector<std::string> project_labels(const std::string& project_name, const std::string& dirname,
                                        const std::vector<std::string>& config_files);

// Plans the project. Throws RuntimeError for undeclared networks or volumes
// and ValueError for shapes it cannot plan.
ContainerPlan plan_containers(Map model, const PlanInput& in);

// The pod decision: `option` (--in-pod) when given, else `in_pod` of a
// top-level "x-zorvan" map (null, meaning no pod, when that map lacks it),
// else true.
Value resolve_in_pod(const Map& model, std::optional<bool> option);

// The pods and the records with `pod` set, from the pod decision.
std::pair<std::vector<Map>, std::vector<Map>> transform(const Value& decision,
                                                        const std::string& project_name,
                                                        std::vector<Map> records);

}  // namespace zc
