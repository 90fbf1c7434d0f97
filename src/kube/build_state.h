// What the translation of one project gathers as it walks the services: the
// objects several services may share (claims, Secrets, ConfigMaps, keyed by
// object name, so a second user finds the first one's object) and the
// warnings, in the order they arise.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kube/manifest.h"
#include "model/value.h"

namespace zc {

inline constexpr const char* k_label_name = "app.kubernetes.io/name";
inline constexpr const char* k_label_part_of = "app.kubernetes.io/part-of";
inline constexpr const char* k_label_managed_by = "app.kubernetes.io/managed-by";

struct BuildState {
  BuildState(const KubeProject& p, const KubeOptions& o) : project(p), options(o) {}

  const KubeProject& project;
  const KubeOptions& options;
  std::map<std::string, Value> config_maps;
  std::map<std::string, Value> secrets;
  std::map<std::string, Value> claims;
  std::vector<std::string> warnings;
  // Object name to the compose name it was made from: two compose names
  // that become one object name are an error.
  std::map<std::string, std::string> claim_owners, secret_owners, config_owners;

  // The two labels selectors use.
  Map selector_labels(const std::string& name) const;
  // The three labels every object carries.
  Map labels(const std::string& name) const;
  // name, labels, and the namespace when one is chosen.
  Map metadata(const std::string& object_name, const std::string& label_name) const;

  void warn(std::string message) { warnings.push_back(std::move(message)); }
};

// `service "<name>"`, as messages name a service.
std::string service_ref(const std::string& name);

// ValueError `service "<name>": <what>`.
[[noreturn]] void service_value_error(const std::string& service, std::string_view what);

// The value of `key`, or nothing when it is missing or null: a null in a
// compose file means the key is unset.
const Value* set_value(const Map& m, std::string_view key);

}  // namespace zc
