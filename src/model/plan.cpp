#include "model/plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/errors.h"
#include "base/log.h"
#include "base/version.h"
#include "model/deploy.h"
#include "model/deps.h"
#include "model/develop.h"
#include "model/duration.h"
#include "model/file_grants.h"
#include "model/labels.h"
#include "model/merge.h"
#include "model/mounts.h"
#include "model/ports.h"
#include "model/restart.h"
#include "model/service_hash.h"
#include "model/service_keys.h"
#include "model/service_networks.h"
#include "model/shapes.h"

namespace zc {

namespace {

// Names of services, networks and containers are map keys and engine words;
// the dependency and extends steps read them as texts.
void check_services_shape(const Map& services) {
  for (const auto& [name, body] : services) {
    if (!name.is_str())
      throw ValueError(fmt::format("service name {} must be a text, not {}", text_form(name),
                                   kind_name(name.kind())));
    if (!body.is_map())
      throw ValueError(
          fmt::format("service {} must be a map, not {}", name.as_str(), kind_name(body.kind())));
  }
}

// A top-level section that must be a map; absent or empty means none.
Map take_top_level_map(Map& model, std::string_view key) {
  Value* v = model.find(key);
  if (!v || is_empty(*v)) return Map();
  if (!v->is_map())
    throw ValueError(fmt::format("top-level {} must be a map, not {}", key, kind_name(v->kind())));
  for (const auto& [name, ignored] : v->as_map())
    if (!name.is_str())
      throw ValueError(fmt::format("top-level {}: name {} must be a text, not {}", key,
                                   text_form(name), kind_name(name.kind())));
  return std::move(v->as_map());
}

size_t deps_count(const Map& m) {
  const Value* deps = m.find("_deps");
  return deps && deps->is_set() ? deps->as_set().size() : 0;
}

// The engine is handed the period as it is; one past the bound is a mistake
// the engine would take as an endless wait.
void check_stop_grace_period(const std::string& service, const Map& svc) {
  const Value* grace = svc.find("stop_grace_period");
  if (!grace || is_empty(*grace) || !grace->is_scalar()) return;
  std::optional<Value> seconds = str_to_seconds(*grace);
  if (!seconds) return;
  if ((seconds->is_int() && seconds->as_int() > k_max_duration_seconds) ||
      (seconds->is_float() && !(seconds->as_float() <= double(k_max_duration_seconds))))
    throw ValueError(fmt::format("service {}: stop_grace_period must be at most {} seconds, not {}",
                                 service, k_max_duration_seconds, text_form(*grace)));
}

// A service key that names something and so must be a text when present.
const std::string* text_key(const std::string& service, const Map& svc, std::string_view key) {
  const Value* v = svc.find(key);
  if (!v) return nullptr;
  if (!v->is_str())
    throw ValueError(
        fmt::format("service {}: {} must be a text, not {}", service, key, kind_name(v->kind())));
  return &v->as_str();
}

// The networks a service joins, in the order it names them, each once.
void add_service_networks(const std::string& service, const Map& svc, const Value& default_net,
                          std::vector<std::string>& used, std::unordered_set<std::string>& seen) {
  for (ServiceNetwork& net : read_networks(service, svc, default_net))
    if (seen.insert(net.name).second) used.push_back(std::move(net.name));
}

// The `default` network exists whether or not the file declares it: a service
// may name it beside declared ones, and it is then planned like an undeclared
// network of its own (the project's "<project>_default"). Services that name
// no network keep `default_net`, which the declarations alone settle.
void check_networks(const Map& services, Map& networks, const Value& default_net) {
  std::vector<std::string> used;
  std::unordered_set<std::string> seen;
  for (const auto& [name, svc] : services)
    add_service_networks(name.as_str(), svc.as_map(), default_net, used, seen);
  if (seen.count("default") && !networks.contains("default")) networks.set("default", Value());

  std::string unused;
  for (const auto& [name, ignored] : networks) {
    const std::string& net = name.as_str();
    if (net == "default" || seen.count(net)) continue;
    if (!unused.empty()) unused += ',';
    unused += net;
  }
  if (!unused.empty()) log_warning("WARNING: unused networks: {}", unused);

  std::string missing;
  for (const auto& net : used) {
    if (networks.contains(net)) continue;
    if (!missing.empty()) missing += ',';
    missing += net;
  }
  if (!missing.empty()) throw RuntimeError("missing networks: " + missing);
}

List service_labels(const std::string& service, const Map& svc) {
  const Value* labels = svc.find("labels");
  List out = norm_as_list(labels ? *labels : Value());
  for (const Value& label : out)
    if (!label.is_str())
      throw ValueError(fmt::format("service {}: labels: a label must be a text, not {}", service,
                                   kind_name(label.kind())));
  return out;
}

void check_volumes_declared(const std::string& service, const Map& record, Map& vols,
                            const PlanInput& in) {
  const Value* volumes = record.find("volumes");
  if (!volumes || volumes->is_null()) return;
  if (!volumes->is_list())
    throw ValueError(fmt::format("service {}: volumes must be a list, not {}", service,
                                 kind_name(volumes->kind())));
  for (const Value& entry : volumes->as_list()) {
    Map mount = get_mnt_dict(vols, in.project_name, in.dirname, record, entry);
    const Value* type = mount.find("type");
    if (!type || !type->is_str() || type->as_str() != "volume") continue;
    const Value* source = mount.find("source");
    if (!source || is_empty(*source) || vols.find(*source)) continue;
    throw RuntimeError(fmt::format("volume [{}] not defined in top level", text_form(*source)));
  }
}

// The replica counts of the command line by service.
std::unordered_map<std::string, int64_t> scale_overrides(const std::vector<ReplicaOverride>& given,
                                                         const Map& services) {
  std::unordered_map<std::string, int64_t> out;
  for (const ReplicaOverride& entry : given) {
    if (!services.contains(entry.service))
      throw ValueError(fmt::format("--scale {}: no such service: {}", entry.given, entry.service));
    out[entry.service] = entry.replicas;
  }
  return out;
}

}  // namespace

ReplicaOverride parse_replica_override(const std::string& text) {
  size_t eq = text.find('=');
  std::optional<int64_t> n =
      eq == std::string::npos ? std::nullopt : try_int(Value(text.substr(eq + 1)));
  if (!n || *n < 0 || *n > k_max_replicas)
    throw ValueError(
        fmt::format("--scale {}: expected SERVICE=NUM with NUM a whole number from 0 to {}", text,
                    k_max_replicas));
  return {text, text.substr(0, eq), *n};
}

std::vector<std::string> project_labels(const std::string& project_name, const std::string& dirname,
                                        const std::vector<std::string>& config_files) {
  std::string files;
  for (size_t i = 0; i < config_files.size(); ++i) {
    if (i) files += ',';
    files += config_files[i];
  }
  return {
      project_label(project_name),
      std::string("io.zorvan.compose.version=") + k_version,
      "ZORVAN_SYSTEMD_UNIT=zorvan-compose@" + project_name + ".service",
      "com.docker.compose.project=" + project_name,
      "com.docker.compose.project.working_dir=" + dirname,
      "com.docker.compose.project.config_files=" + files,
  };
}

ContainerPlan plan_containers(Map model, const PlanInput& in) {
  ContainerPlan plan;
  if (Value* services = model.find("services"); services && !services->is_null()) {
    if (!services->is_map())
      throw ValueError(fmt::format("services must be a map, not {}", kind_name(services->kind())));
    plan.services = std::move(services->as_map());
  }
  check_services_shape(plan.services);

  // Bases first: in extends mode a service depends only on its base, so
  // sorting by the size of that set puts every base before its extenders.
  // Where no service has the key, that pass would compute exactly what the
  // plain pass below computes again (and raise the same first error), and
  // the order it gives serves nothing: on a project of many dependencies it
  // was a third of a `config` run.
  if (std::any_of(plan.services.begin(), plan.services.end(),
                  [](const Map::Item& s) { return s.second.as_map().contains("extends"); })) {
    flat_deps(plan.services, true);
    std::vector<std::pair<size_t, const std::string*>> by_deps;
    by_deps.reserve(plan.services.size());
    for (const auto& [name, svc] : plan.services)
      by_deps.emplace_back(deps_count(svc.as_map()), &name.as_str());
    std::sort(by_deps.begin(), by_deps.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    std::vector<std::string> order;
    order.reserve(by_deps.size());
    for (const auto& [ignored, name] : by_deps) order.push_back(*name);
    static const Map k_no_environ;
    static const std::vector<MergeTag> k_no_tags;
    resolve_extends(plan.services, order, in.environ ? *in.environ : k_no_environ,
                    in.service_tags ? *in.service_tags : k_no_tags);
  }
  flat_deps(plan.services);
  // After extends, so that a key a base brings is named once, on each service
  // that has it.
  warn_unhonoured_keys(plan.services);

  plan.networks = take_top_level_map(model, "networks");
  if (plan.networks.empty()) plan.networks.set("default", Value());
  if (plan.networks.size() == 1)
    plan.default_net = plan.networks.begin()->first;
  else if (plan.networks.contains("default"))
    plan.default_net = "default";
  check_networks(plan.services, plan.networks, plan.default_net);

  plan.vols = take_top_level_map(model, "volumes");
  plan.declared_secrets = take_top_level_map(model, "secrets");
  plan.declared_configs = take_top_level_map(model, "configs");

  static const Map k_none;
  const Value* configs = model.find("configs");
  const TopLevelSections top{plan.networks, plan.vols, plan.declared_secrets,
                             configs && configs->is_map() ? configs->as_map() : k_none};
  const std::vector<std::string> labels =
      project_labels(in.project_name, in.dirname, in.config_files);
  // Counted before any record is built, so that an oversized project is refused
  // before it takes the memory.
  std::vector<int64_t> counts;
  counts.reserve(plan.services.size());
  int64_t total = 0;
  const auto overrides = scale_overrides(in.scale, plan.services);
  for (const auto& [key, body] : plan.services) {
    auto forced = overrides.find(key.as_str());
    counts.push_back(forced != overrides.end() ? forced->second
                                               : read_deploy(key.as_str(), body.as_map()).replicas);
    total += counts.back();
    if (total > k_max_containers)
      throw ValueError(fmt::format("service {}: too many containers to plan, more than {} in all",
                                   key.as_str(), k_max_containers));
  }
  std::vector<Map> records;
  records.reserve(static_cast<size_t>(total));
  size_t index = 0;
  plan.container_names_by_service.reserve(plan.services.size());
  for (const auto& [key, body] : plan.services) {
    const std::string& service = key.as_str();
    const Map& svc = body.as_map();
    int64_t count = counts[index++];
    const std::string* container_name = text_key(service, svc, "container_name");
    text_key(service, svc, "image");
    check_stop_grace_period(service, svc);
    // A malformed watch rule is refused at load, as `config` shows the section.
    read_develop(service, svc);
    // Refused before any command calls the engine, whichever of them reads them.
    read_restart(service, svc);
    read_file_grants(service, svc, "secrets");
    read_file_grants(service, svc, "configs");
    const Value* rootfs = svc.find("x-zorvan.rootfs");
    bool gets_image = !svc.contains("image") && (!rootfs || rootfs->is_null());
    List names;
    names.reserve(static_cast<size_t>(count));
    if (count > 0) {
      List ports;
      for (PortMapping& port : read_ports(svc)) ports.emplace_back(std::move(port.text));
      List record_labels = service_labels(service, svc);
      record_labels.reserve(record_labels.size() + 1 + labels.size());
      // Each service carries its own hash, so that a change to one service
      // recreates its containers and no others.
      std::vector<std::string> joined;
      std::unordered_set<std::string> seen;
      add_service_networks(service, svc, plan.default_net, joined, seen);
      if (in.hashed)
        record_labels.emplace_back("io.zorvan.compose.config-hash=" +
                                   service_config_hash(svc, joined, top));
      for (const std::string& label : labels) record_labels.emplace_back(label);
      // Every record holds the service's keys and these: sized once, exactly.
      size_t record_size = svc.size();
      for (const char* own :
           {"name", "num", "service_name", "ports", "labels", "_service", "_project", "pod"})
        record_size += !svc.contains(own);
      record_size += gets_image;
      for (int64_t n = 1; n <= count; ++n) {
        std::string name = (n == 1 && container_name)
                               ? *container_name
                               : fmt::format("{}_{}_{}", in.project_name, service, n);
        names.emplace_back(name);
        Map record;
        record.reserve(record_size);
        record.set("name", std::move(name));
        record.set("num", n);
        record.set("service_name", service);
        for (const auto& [k, v] : svc) record.set(k, v);
        if (gets_image) record.set("image", in.project_name + "_" + service);
        // The last replica takes the lists the others copy.
        bool last = n == count;
        record.set("ports", last ? Value(std::move(ports)) : Value(ports));
        List these_labels = last ? std::move(record_labels) : record_labels;
        these_labels.reserve(these_labels.size() + 2);
        these_labels.emplace_back(fmt::format("com.docker.compose.container-number={}", n));
        these_labels.emplace_back("com.docker.compose.service=" + service);
        record.set("labels", std::move(these_labels));
        record.set("_service", service);
        record.set("_project", in.project_name);
        if (!record.find("name")->is_str())
          throw ValueError(fmt::format("service {}: name must be a text, not {}", service,
                                       kind_name(record.find("name")->kind())));
        records.push_back(std::move(record));
        check_volumes_declared(service, records.back(), plan.vols, in);
      }
    }
    plan.container_names_by_service.set(service, std::move(names));
    plan.all_services.insert(service);
  }

  // One record per name, the later one, where the first stood.
  std::vector<Map> unique;
  unique.reserve(records.size());
  {
    std::unordered_map<std::string, size_t> at;
    at.reserve(records.size());
    for (auto& record : records) {
      auto [it, added] = at.emplace(record.find("name")->as_str(), unique.size());
      if (added)
        unique.push_back(std::move(record));
      else
        unique[it->second] = std::move(record);
    }
  }
  std::stable_sort(unique.begin(), unique.end(),
                   [](const Map& a, const Map& b) { return deps_count(a) < deps_count(b); });

  plan.in_pod = resolve_in_pod(model, in.in_pod_option);
  auto [pods, containers] = transform(plan.in_pod, in.project_name, std::move(unique));
  plan.pods = std::move(pods);
  plan.containers = std::move(containers);
  plan.container_by_name.reserve(plan.containers.size());
  for (size_t i = 0; i < plan.containers.size(); ++i)
    plan.container_by_name.emplace(plan.containers[i].find("name")->as_str(), i);
  return plan;
}

Value resolve_in_pod(const Map& model, std::optional<bool> option) {
  if (option) return *option;
  Value decision = true;
  const Value* x = model.find("x-zorvan");
  if (x && !x->is_null()) {
    if (!x->is_map())
      throw ValueError(fmt::format("x-zorvan must be a map, not {}", kind_name(x->kind())));
    const Value* in_pod = x->get("in_pod");
    decision = in_pod ? *in_pod : Value();
  }
  return decision;
}

std::pair<std::vector<Map>, std::vector<Map>> transform(const Value& decision,
                                                        const std::string& project_name,
                                                        std::vector<Map> records) {
  Value pod;
  std::vector<Map> pods;
  if (is_true(decision)) {
    pod = "pod_" + project_name;
    pods.push_back(Map{{"name", pod}});
  }
  for (Map& record : records) record.set("pod", pod);
  return {std::move(pods), std::move(records)};
}

}  // namespace zc
