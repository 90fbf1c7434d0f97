/*
 * Reads a service's deploy section into a Deploy, checking the shape of each part on the way. An
 * absent or null section becomes an empty map, so the replica count, key lists and resource maps
 * follow the same path either way. The helpers hand back references, and read_deploy copies the
 * maps into its result.
 */
#include "model/deploy.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "base/errors.h"
#include "model/shapes.h"

namespace zc {

namespace {

// How a refused value is shown in a message: scalars as written, containers by kind.
std::string shown(const Value& v) {
  // The quotes tell the text '2.5' from the number 2.5 in a message.
  if (v.is_str()) return "'" + v.as_str() + "'";
  if (v.is_scalar()) return text_form(v);
  return kind_name(v.kind());
}

int64_t replica_count(const std::string& service, const Map& svc, const Map& deploy) {
  const Value* replicas = deploy.find("replicas");
  std::string key = "deploy.replicas";
  // A null deploy.replicas falls through to scale as well; key changes with it so that the message
  // names the setting actually read.
  if (!replicas || replicas->is_null()) {
    replicas = svc.find("scale");
    key = "scale";
  }
  if (!replicas || replicas->is_null()) return 1;
  std::optional<int64_t> n;
  if (replicas->is_int()) {
    n = replicas->as_int();
  } else if (replicas->is_str()) {
    n = try_int(*replicas);
  } else if (replicas->is_float()) {
    double d = replicas->as_float();
    // A float must be whole: 3.0 gives 3, while 2.5 leaves n empty and is refused below. The size
    // test comes before the cast, which is undefined for values int64_t cannot hold.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= double(k_max_replicas) + 1)
      n = static_cast<int64_t>(d);
  }
  if (!n || *n < 0 || *n > k_max_replicas)
    throw ValueError(fmt::format("service {}: {} must be a whole number from 0 to {}, not {}",
                                 service, key, k_max_replicas, shown(*replicas)));
  return *n;
}

// The result refers into m or to the static empty map, so m must outlive it. The path is used only
// in the message.
const Map& mapping_at(const std::string& service, const Map& m, std::string_view key,
                      std::string_view path) {
  static const Map k_empty;
  const Value* v = m.find(key);
  if (!v || v->is_null()) return k_empty;
  if (!v->is_map())
    throw ValueError(fmt::format("service \"{}\": {} must be a mapping", service, path));
  return v->as_map();
}

std::vector<std::string> keys_of(const Map& m) {
  std::vector<std::string> keys;
  for (const auto& [key, ignored] : m) keys.push_back(text_form(key));
  return keys;
}

}  // namespace

Deploy read_deploy(const std::string& service, const Map& svc) {
  static const Map k_empty;
  const Value* value = svc.find("deploy");
  if (value && !value->is_null() && !value->is_map())
    throw ValueError(
        fmt::format("service {}: deploy must be a map, not {}", service, kind_name(value->kind())));
  const Map& deploy = value && value->is_map() ? value->as_map() : k_empty;
  Deploy out;
  out.replicas = replica_count(service, svc, deploy);
  out.keys = keys_of(deploy);
  const Map& resources = mapping_at(service, deploy, "resources", "deploy.resources");
  out.resources.keys = keys_of(resources);
  out.resources.limits = mapping_at(service, resources, "limits", "deploy.resources.limits");
  out.resources.reservations =
      mapping_at(service, resources, "reservations", "deploy.resources.reservations");
  return out;
}

}  // namespace zc
