#include "kube/manifest.h"

#include <fmt/format.h>

#include <map>

#include "base/errors.h"
#include "kube/build_state.h"
#include "kube/container.h"
#include "kube/names.h"
#include "kube/storage.h"
#include "model/depends_on.h"
#include "model/shapes.h"
#include "model/yaml.h"

namespace zc {

namespace {

// Service keys that the translation reads. Every other key gets a warning,
// except extension fields (x-...) other than the engine's own, and the keys
// that loading has already acted on.
constexpr std::string_view k_mapped_keys[] = {
    "image",
    "build",
    "command",
    "entrypoint",
    "environment",
    "env_file",
    "ports",
    "expose",
    "working_dir",
    "hostname",
    "stdin_open",
    "tty",
    "user",
    "privileged",
    "read_only",
    "cap_add",
    "cap_drop",
    "sysctls",
    "extra_hosts",
    "dns",
    "dns_search",
    "dns_opt",
    "healthcheck",
    "deploy",
    "scale",
    "mem_limit",
    "mem_reservation",
    "cpus",
    "labels",
    "annotations",
    "volumes",
    "tmpfs",
    "secrets",
    "configs",
    "restart",
    "depends_on",
    "stop_grace_period",
    "pull_policy",
    "profiles",
    "extends",
};

bool is_mapped(std::string_view key) {
  for (std::string_view k : k_mapped_keys)
    if (k == key) return true;
  return false;
}

bool is_silent(std::string_view key) {
  if (key.starts_with("_")) return true;
  return key.starts_with("x-") && !key.starts_with("x-zorvan");
}

void warn_unmapped(BuildState& b, const std::string& service, const Map& svc,
                   const std::string& image) {
  for (const auto& [key, value] : svc) {
    const std::string k = text_form(key);
    if (is_mapped(k) || is_silent(k)) continue;
    if (k == "networks")
      b.warn(
          fmt::format("WARNING: {}: \"networks\" has no Kubernetes counterpart: all services "
                      "share the namespace's network and reach each other by service name; "
                      "left out",
                      service_ref(service)));
    else
      b.warn(fmt::format("WARNING: {}: \"{}\" has no Kubernetes counterpart and is left out",
                         service_ref(service), k));
  }
  if (const Value* deploy = set_value(svc, "deploy"); deploy && deploy->is_map())
    for (const auto& [key, value] : deploy->as_map()) {
      const std::string k = text_form(key);
      if (k != "replicas" && k != "resources")
        b.warn(
            fmt::format("WARNING: {}: \"deploy.{}\" has no Kubernetes counterpart and is left out",
                        service_ref(service), k));
    }
  if (set_value(svc, "build"))
    b.warn(
        fmt::format("WARNING: {}: \"build\" has no Kubernetes counterpart: the image {} must "
                    "be pushed to a registry the cluster can pull from",
                    service_ref(service), image));
  // Dependencies without a condition need nothing: pods restart until what
  // they need answers. Conditions are another matter.
  std::string waited;
  for (const Dependency& dep : read_depends_on(service, svc))
    if (dep.condition != Dependency::Condition::started)
      waited += fmt::format("{}{} ({})", waited.empty() ? "" : ", ", dep.service,
                            condition_name(dep.condition));
  if (!waited.empty())
    b.warn(
        fmt::format("WARNING: {}: \"depends_on\" conditions have no Kubernetes counterpart "
                    "(pods restart until what they need answers); not waited for: {}",
                    service_ref(service), waited));
}

// The services that others wait for with service_completed_successfully:
// one-shot work, so Jobs.
NameSet awaited_services(const Map& services) {
  NameSet out;
  for (const auto& [name, svc] : services) {
    if (!svc.is_map()) continue;
    for (const Dependency& dep : read_depends_on(text_form(name), svc.as_map()))
      if (dep.condition == Dependency::Condition::completed_successfully) out.insert(dep.service);
  }
  return out;
}

int64_t replicas_of(const std::string& service, const Map& svc) {
  const Value* v = nullptr;
  if (const Value* deploy = set_value(svc, "deploy"); deploy && deploy->is_map())
    v = set_value(deploy->as_map(), "replicas");
  std::string_view key = "deploy.replicas";
  if (!v) v = set_value(svc, "scale"), key = "scale";
  if (!v) return 1;
  std::optional<int64_t> n = try_int(*v);
  if (!n || *n < 0 || v->is_bool())
    service_value_error(
        service, fmt::format("{} \"{}\" is not a whole number of 0 or more", key, text_form(*v)));
  return *n;
}

// How the service's container restarts: empty for a Deployment, else the
// Job's restartPolicy, with the backoff limit of "on-failure:N".
struct RestartMode {
  std::string job_policy;
  std::optional<int64_t> backoff_limit;
};

RestartMode restart_mode(const std::string& service, const Map& svc, bool awaited) {
  const Value* v = set_value(svc, "restart");
  // YAML 1.1 reads an unquoted `no` as false.
  std::string r = !v ? "" : v->is_bool() && !v->as_bool() ? "no" : text_form(*v);
  if (r == "no") return {"Never", {}};
  if (r.starts_with("on-failure")) {
    RestartMode m{"OnFailure", {}};
    if (r.size() > 10) {
      std::optional<int64_t> n = r[10] == ':' ? try_int(Value(r.substr(11))) : std::nullopt;
      if (!n || *n < 0)
        service_value_error(service, fmt::format("restart \"{}\" is not on-failure[:N]", r));
      m.backoff_limit = *n;
    }
    return m;
  }
  if (!r.empty() && r != "always" && r != "unless-stopped")
    service_value_error(
        service, fmt::format("restart \"{}\" is not no, always, on-failure or unless-stopped", r));
  if (!awaited) return {};
  // Awaited one-shot work: the compose default is not to restart.
  return {r.empty() ? "Never" : "OnFailure", {}};
}

Map annotations_of(const std::string& service, const Map& svc) {
  Map out;
  for (const char* key : {"labels", "annotations"}) {
    const Value* v = set_value(svc, key);
    if (!v) continue;
    Map entries = norm_as_dict(*v);
    for (const auto& [k, value] : entries)
      out.set(text_form(k), value.is_null() ? "" : text_form(value));
  }
  return out;
}

class ManifestBuilder {
 public:
  ManifestBuilder(const KubeProject& project, const KubeOptions& options) : m_b(project, options) {}

  Manifest build() {
    const KubeProject& p = m_b.project;
    if (m_b.options.name_space && !is_dns_label(*m_b.options.name_space))
      throw ValueError(
          fmt::format("--namespace \"{}\" is not a DNS label (lower-case letters, "
                      "digits and \"-\", at most 63)",
                      *m_b.options.name_space));
    if (!is_label_value(p.project_name))
      throw ValueError(
          fmt::format("project name \"{}\" cannot be a Kubernetes label value (at most "
                      "63 letters, digits, \"-\", \"_\" or \".\", starting and ending "
                      "with a letter or digit)",
                      p.project_name));
    const NameSet awaited = awaited_services(*p.services);
    for (const auto& [key, svc] : *p.services) {
      const std::string service = text_form(key);
      if (p.excluded.contains(service)) continue;
      if (!svc.is_map()) service_value_error(service, "must be a mapping");
      add_service(service, svc.as_map(), awaited.contains(service));
    }
    Manifest out;
    for (auto* kind : {&m_b.config_maps, &m_b.secrets, &m_b.claims})
      for (auto& [name, object] : *kind) out.documents.push_back(write_yaml(object));
    for (auto* kind : {&m_deployments, &m_jobs, &m_services})
      for (auto& [name, text] : *kind) out.documents.push_back(std::move(text));
    out.warnings = std::move(m_b.warnings);
    return out;
  }

 private:
  void add_service(const std::string& service, const Map& svc, bool awaited) {
    const std::string name = dns_label_of(service, service_ref(service));
    auto [it, fresh] = m_service_owners.emplace(name, service);
    if (!fresh)
      throw ValueError(
          fmt::format("services \"{}\" and \"{}\" collide as the Kubernetes name \"{}\"",
                      it->second, service, name));
    std::string image;
    if (const Value* v = set_value(svc, "image"); v && is_true(*v))
      image = text_form(*v);
    else if (set_value(svc, "build"))
      image = m_b.project.project_name + "_" + service;  // the name `build` gives the image
    else
      service_value_error(service,
                          "cannot be expressed in Kubernetes: it has neither image nor build");
    warn_unmapped(m_b, service, svc, image);

    std::vector<ServicePort> ports = service_ports(m_b, service, svc);
    Map container = container_of(m_b, service, name, image, svc, ports);
    PodStorage storage = storage_of(m_b, service, svc);
    if (!storage.mounts.empty()) container.set("volumeMounts", std::move(storage.mounts));

    Map pod_spec{{"containers", List{std::move(container)}}};
    if (!storage.volumes.empty()) pod_spec.set("volumes", std::move(storage.volumes));
    add_pod_settings(m_b, service, svc, pod_spec);

    Map template_meta{{"labels", m_b.labels(service)}};
    if (Map annotations = annotations_of(service, svc); !annotations.empty())
      template_meta.set("annotations", std::move(annotations));

    const int64_t replicas = replicas_of(service, svc);
    RestartMode restart = restart_mode(service, svc, awaited);
    if (restart.job_policy.empty()) {
      Map workload{
          {"replicas", replicas},
          {"selector", Map{{"matchLabels", m_b.selector_labels(service)}}},
          {"template", Map{{"metadata", std::move(template_meta)}, {"spec", std::move(pod_spec)}}}};
      m_deployments.emplace(name, write_yaml(Map{{"apiVersion", "apps/v1"},
                                                 {"kind", "Deployment"},
                                                 {"metadata", m_b.metadata(name, service)},
                                                 {"spec", std::move(workload)}}));
    } else {
      pod_spec.set("restartPolicy", restart.job_policy);
      Map workload{
          {"template", Map{{"metadata", std::move(template_meta)}, {"spec", std::move(pod_spec)}}}};
      if (restart.backoff_limit) workload.set("backoffLimit", *restart.backoff_limit);
      if (replicas != 1) {
        workload.set("completions", replicas);
        workload.set("parallelism", replicas);
      }
      m_jobs.emplace(name, write_yaml(Map{{"apiVersion", "batch/v1"},
                                          {"kind", "Job"},
                                          {"metadata", m_b.metadata(name, service)},
                                          {"spec", std::move(workload)}}));
    }
    if (!ports.empty()) add_network_service(service, name, ports);
  }

  void add_network_service(const std::string& service, const std::string& name,
                           const std::vector<ServicePort>& ports) {
    if (name.front() >= '0' && name.front() <= '9')
      service_value_error(
          service,
          fmt::format("publishes ports, and the Kubernetes Service \"{}\" would need a name "
                      "that starts with a letter",
                      name));
    List out;
    std::vector<std::pair<int64_t, std::string>> seen;
    for (const ServicePort& p : ports) {
      std::pair<int64_t, std::string> key{p.port, p.protocol};
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        m_b.warn(fmt::format("WARNING: {}: port {}/{} is given twice; the first target is kept",
                             service_ref(service), p.port, p.protocol));
        continue;
      }
      seen.push_back(key);
      std::string port_name = p.protocol == "TCP" ? "tcp" : p.protocol == "UDP" ? "udp" : "sctp";
      out.emplace_back(Map{{"name", fmt::format("{}-{}", port_name, p.port)},
                           {"port", p.port},
                           {"targetPort", p.target},
                           {"protocol", p.protocol}});
    }
    m_services.emplace(name, write_yaml(Map{{"apiVersion", "v1"},
                                            {"kind", "Service"},
                                            {"metadata", m_b.metadata(name, service)},
                                            {"spec", Map{{"type", m_b.options.service_type},
                                                         {"selector", m_b.selector_labels(service)},
                                                         {"ports", std::move(out)}}}}));
  }

  BuildState m_b;
  std::map<std::string, std::string> m_service_owners;
  // Workloads and Services as YAML text, by object name.
  std::map<std::string, std::string> m_deployments, m_jobs, m_services;
};

}  // namespace

Manifest kube_manifest(const KubeProject& project, const KubeOptions& options) {
  return ManifestBuilder(project, options).build();
}

void write_manifest(const Manifest& manifest, const std::function<void(std::string_view)>& sink) {
  // Pieces of about this size: few writes, and no copy of the whole stream.
  constexpr size_t k_piece = 64 * 1024;
  std::string piece;
  for (size_t i = 0; i < manifest.documents.size(); ++i) {
    if (i) piece += "---\n";
    piece += manifest.documents[i];
    if (piece.size() >= k_piece) {
      sink(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) sink(piece);
}

}  // namespace zc
