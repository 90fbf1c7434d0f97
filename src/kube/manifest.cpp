/*
 * Turns a project's services into Kubernetes objects, keeps each one as YAML text with a file
 * name, and can join them into one stream or list them for Kustomize. A single builder goes
 * through the services in model order; each becomes a Deployment or a Job, plus up to two Services
 * when it has ports. Storage objects and warnings gather in the shared build state, while the
 * finished texts gather in maps keyed by object name. Which services are awaited must be known
 * before the loop, and the check for unreachable names can run only after it. Bad names and
 * collisions throw, so a caller gets either a complete manifest or none.
 */
#include "kube/manifest.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "base/errors.h"
#include "kube/build_state.h"
#include "kube/container.h"
#include "kube/names.h"
#include "kube/storage.h"
#include "model/depends_on.h"
#include "model/deploy.h"
#include "model/restart.h"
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
    "platform",
    "runtime",
    "network_mode",
    "networks",
};

bool is_mapped(std::string_view key) {
  for (std::string_view k : k_mapped_keys)
    if (k == key) return true;
  return false;
}

// Plain extension fields such as "x-notes" pass without a word, but "x-zorvan-..." is not silent,
// so a key of that form outside the mapped list still gets a warning.
bool is_silent(std::string_view key) {
  // The watch rules follow files on the developer's own machine: a cluster
  // has nothing of them to leave out.
  if (key.starts_with("_") || key == "develop") return true;
  return key.starts_with("x-") && !key.starts_with("x-zorvan");
}

// Only adds warnings and never changes the output. `image` serves just the "build" message, which
// has to name what must be pushed.
void warn_unmapped(BuildState& b, const std::string& service, const Map& svc,
                   const std::string& image) {
  for (const auto& [key, value] : svc) {
    // Keys are values rather than strings, so each is turned into text before it is compared.
    const std::string k = text_form(key);
    if (is_mapped(k) || is_silent(k)) continue;
    b.warn(fmt::format("{}: \"{}\" has no Kubernetes counterpart and is left out",
                       service_ref(service), k));
  }
  // "deploy" itself counts as mapped, so its inner keys are checked separately here; only replicas
  // and resources are carried over.
  const Deploy deploy = read_deploy(service, svc);
  for (const std::string& k : deploy.keys)
    if (k != "replicas" && k != "resources")
      b.warn(fmt::format("{}: \"deploy.{}\" has no Kubernetes counterpart and is left out",
                         service_ref(service), k));
  if (set_value(svc, "build"))
    b.warn(
        fmt::format("{}: \"build\" has no Kubernetes counterpart: the image {} must "
                    "be pushed to a registry the cluster can pull from",
                    service_ref(service), image));
  // Dependencies without a condition need nothing: pods restart until what
  // they need answers. Conditions are another matter.
  std::string waited;
  // Builds one comma-separated list, so a service with several conditions gets a single warning.
  // Plain "started" dependencies add nothing, and an empty list means no warning.
  for (const Dependency& dep : read_depends_on(service, svc))
    if (dep.condition != Dependency::Condition::started)
      waited += fmt::format("{}{} ({})", waited.empty() ? "" : ", ", dep.service,
                            condition_name(dep.condition));
  if (!waited.empty())
    b.warn(
        fmt::format("{}: \"depends_on\" conditions have no Kubernetes counterpart "
                    "(pods restart until what they need answers); not waited for: {}",
                    service_ref(service), waited));
}

// The services that others wait for with service_completed_successfully:
// one-shot work, so Jobs.
NameSet awaited_services(const Map& services) {
  // Collects names over the whole model, because a service cannot tell from its own keys that
  // another one waits for it. Entries that are not mappings are skipped here; build() reports them
  // when it reaches them, unless they are excluded.
  NameSet out;
  for (const auto& [name, svc] : services) {
    if (!svc.is_map()) continue;
    for (const Dependency& dep : read_depends_on(text_form(name), svc.as_map()))
      if (dep.condition == Dependency::Condition::completed_successfully) out.insert(dep.service);
  }
  return out;
}

// The words of a service's environment values, command and entrypoint that
// could be host names: runs of letters, digits, "_", "-" and ".", as in
// "db", "http://backend:8080" or "postgres://u@db:5432/app".
std::set<std::string> words_naming_hosts(const Map& svc) {
  std::set<std::string> out;
  auto add_words = [&](std::string_view text) {
    auto is_word = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '-' || c == '.';
    };
    // The loop header has no increment: one branch steps over a separator, the other consumes a
    // run of at least one character, so every pass moves forward.
    for (size_t i = 0; i < text.size();) {
      if (!is_word(text[i])) {
        ++i;
        continue;
      }
      size_t start = i;
      while (i < text.size() && is_word(text[i])) ++i;
      out.emplace(text.substr(start, i - start));
    }
  };
  if (const Value* env = set_value(svc, "environment"))
    for (const auto& [key, value] : norm_as_dict(*env))
      if (!value.is_null()) add_words(text_form(value));
  // Both keys may be a list of words or one text; a value of another type names no host and is
  // passed over.
  for (const char* key : {"command", "entrypoint"})
    if (const Value* v = set_value(svc, key)) {
      if (v->is_list())
        for (const Value& w : v->as_list()) add_words(text_form(w));
      else if (v->is_str())
        add_words(v->as_str());
    }
  return out;
}

// How the service's container restarts: empty for a Deployment, else the
// Job's restartPolicy, with the backoff limit of "on-failure:N".
struct RestartMode {
  // The policy doubles as the choice of workload: add_service() makes a Deployment when it is
  // empty and a Job otherwise.
  std::string job_policy;
  std::optional<int64_t> backoff_limit;
};

// Only a service that another waits for to complete is one-shot work: any
// other, whatever its `restart`, serves as long as the stack runs.
RestartMode restart_mode(BuildState& b, const std::string& service, const Map& svc, bool awaited) {
  // For an awaited service, "no" gives Never, "on-failure:3" gives OnFailure with a limit of 3,
  // and a missing policy gives Never. Any other policy becomes OnFailure, because the pods of a
  // Job accept only Never and OnFailure.
  const std::optional<RestartPolicy> policy = read_restart(service, svc);
  const std::string r = policy ? policy->text : "";
  RestartMode m;
  if (policy && policy->mode == RestartPolicy::Mode::no) {
    m.job_policy = "Never";
  } else if (policy && policy->mode == RestartPolicy::Mode::on_failure) {
    m.job_policy = "OnFailure";
    m.backoff_limit = policy->max_retries;
  } else if (awaited) {
    // Awaited one-shot work: the compose default is not to restart.
    m.job_policy = policy ? "OnFailure" : "Never";
  }
  // Runs after the mapping above so that "no" and "on-failure" on a service nobody awaits are
  // noticed and warned about. The returned empty mode drops the backoff limit too and makes the
  // service a Deployment.
  if (!awaited && !m.job_policy.empty()) {
    b.warn(
        fmt::format("{}: \"restart: {}\" has no counterpart in a Deployment, which restarts "
                    "its pods whenever they end; only a service that another waits for with "
                    "service_completed_successfully becomes a Job",
                    service_ref(service), r));
    return {};
  }
  return m;
}

// Compose labels end up as annotations, since Kubernetes restricts label values to 63 characters
// of a small set while annotations take free text. "annotations" is read second, so its value is
// set last where both name a key. Annotation values must be strings, hence "" for null.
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

// Good for one build() call: that call moves the warnings and the workload and Service texts out
// of the members. kube_manifest() makes a new builder each time, so nothing carries over between
// projects.
class ManifestBuilder {
 public:
  ManifestBuilder(const KubeProject& project, const KubeOptions& options) : m_b(project, options) {}

  Manifest build() {
    const KubeProject& p = m_b.project;
    // The namespace and the project name are checked before any service is translated; a namespace
    // that was not given is not checked.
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
    // Computed up front because the service that waits may come later in the model than the one it
    // waits for, whose kind must already be settled by then.
    const NameSet awaited = awaited_services(*p.services);
    for (const auto& [key, svc] : *p.services) {
      const std::string service = text_form(key);
      if (p.excluded.contains(service)) continue;
      if (!svc.is_map()) service_value_error(service, "must be a mapping");
      add_service(service, svc.as_map(), awaited.contains(service));
    }
    // Needs the names used by all services, so it must follow the loop, and it must come before
    // the warnings are moved into the result.
    warn_unreachable();
    Manifest out;
    // Object names are DNS labels, so a file name is one plain component.
    auto add = [&](std::string_view kind, const std::string& name, std::string text) {
      // The two lists run in parallel: the text at an index belongs in the file named at the same
      // index.
      out.documents.push_back(std::move(text));
      out.file_names.push_back(fmt::format("{}-{}.yaml", kind, name));
    };
    // Configuration, secrets and claims come before the workloads that may refer to them.
    // Deployments, Jobs and Services each come out sorted by object name, whatever the order of
    // the model.
    for (auto& [name, object] : m_b.config_maps) add("configmap", name, write_yaml(object));
    for (auto& [name, object] : m_b.secrets) add("secret", name, write_yaml(object));
    for (auto& [name, object] : m_b.claims) add("persistentvolumeclaim", name, write_yaml(object));
    for (auto& [name, text] : m_deployments) add("deployment", name, std::move(text));
    for (auto& [name, text] : m_jobs) add("job", name, std::move(text));
    for (auto& [name, text] : m_services) add("service", name, std::move(text));
    out.warnings = std::move(m_b.warnings);
    return out;
  }

 private:
  // Translates one service completely: claims its name, picks the image, assembles container and
  // pod, then wraps the pod in a Deployment or a Job. Ports come early because both the container
  // and the Services need them.
  void add_service(const std::string& service, const Map& svc, bool awaited) {
    const std::string name = dns_label_of(service, service_ref(service));
    // Different service names can end up as the same label. emplace() keeps the first owner, so
    // the error can name both services.
    auto [it, fresh] = m_service_owners.emplace(name, service);
    if (!fresh)
      throw ValueError(
          fmt::format("services \"{}\" and \"{}\" collide as the Kubernetes name \"{}\"",
                      it->second, service, name));
    std::string image;
    // An empty image counts as absent and falls through to "build". With project "shop" and
    // service "web", the built image is "shop_web".
    if (const Value* v = set_value(svc, "image"); v && is_true(*v))
      image = text_form(*v);
    else if (set_value(svc, "build"))
      image = m_b.project.project_name + "_" + service;  // the name `build` gives the image
    else
      service_value_error(service,
                          "cannot be expressed in Kubernetes: it has neither image nor build");
    warn_unmapped(m_b, service, svc, image);
    // Said once for the whole project rather than per service; "networks" is in the mapped list,
    // so warn_unmapped() stays quiet about it.
    if (!m_warned_networks && set_value(svc, "networks")) {
      m_warned_networks = true;
      m_b.warn(
          "\"networks\" has no Kubernetes counterpart: all services share the namespace's "
          "network and reach each other by service name, not by network aliases; left out");
    }

    std::vector<ServicePort> ports = service_ports(m_b, service, svc);
    Map container = container_of(m_b, service, name, image, svc, ports);
    PodStorage storage = storage_of(m_b, service, svc);
    // Must happen before the container is moved into the pod spec below. Empty mounts and volumes
    // leave their keys out.
    if (!storage.mounts.empty()) container.set("volumeMounts", std::move(storage.mounts));

    Map pod_spec{{"containers", List{std::move(container)}}};
    if (!storage.volumes.empty()) pod_spec.set("volumes", std::move(storage.volumes));
    add_pod_settings(m_b, service, svc, pod_spec);

    // Kubernetes rejects a Deployment whose selector does not match its pod template, so these
    // labels have to include everything selector_labels() returns.
    Map template_meta{{"labels", m_b.labels(service)}};
    if (Map annotations = annotations_of(service, svc); !annotations.empty())
      template_meta.set("annotations", std::move(annotations));

    const int64_t replicas = read_deploy(service, svc).replicas;
    RestartMode restart = restart_mode(m_b, service, svc, awaited);
    // No restartPolicy is written here: the pods of a Deployment allow only Always, which is the
    // default.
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
      // A Job must state its restartPolicy, and it has to be set before the pod spec is moved into
      // the template.
      pod_spec.set("restartPolicy", restart.job_policy);
      Map workload{
          {"template", Map{{"metadata", std::move(template_meta)}, {"spec", std::move(pod_spec)}}}};
      // Without a number, as in plain "on-failure", the key is left out and the cluster's own
      // default applies.
      if (restart.backoff_limit) workload.set("backoffLimit", *restart.backoff_limit);
      // Three replicas become three completions run three at a time, so each pod does the work
      // once. One is the Kubernetes default for both keys and needs no entry.
      if (replicas != 1) {
        workload.set("completions", replicas);
        workload.set("parallelism", replicas);
      }
      m_jobs.emplace(name, write_yaml(Map{{"apiVersion", "batch/v1"},
                                          {"kind", "Job"},
                                          {"metadata", m_b.metadata(name, service)},
                                          {"spec", std::move(workload)}}));
    }
    if (ports.empty())
      m_portless.push_back(service);
    else
      add_network_services(service, name, ports);
    // Recorded for services with ports as well, since any service may be the one that reaches a
    // portless one.
    for (const std::string& word : words_naming_hosts(svc)) m_named_by[word].insert(service);
  }

  // In compose a service reaches another by its name on the port the other
  // listens on, which nothing but `ports` and `expose` tells on a cluster.
  void warn_unreachable() {
    for (const std::string& service : m_portless) {
      auto it = m_named_by.find(service);
      if (it == m_named_by.end()) continue;
      // A copy, so that dropping the service's mention of itself leaves the shared map as it was.
      std::set<std::string> users = it->second;
      users.erase(service);
      if (users.empty()) continue;
      std::string names;
      for (const std::string& user : users) names += (names.empty() ? "\"" : ", \"") + user + "\"";
      m_b.warn(fmt::format(
          "{}: {} {} it by name, but it has neither ports nor expose, so it gets no Kubernetes "
          "Service and its name does not resolve on a cluster: add \"expose\" with the port it "
          "listens on",
          service_ref(service), users.size() == 1 ? "service " + names : "services " + names,
          users.size() == 1 ? "reaches" : "reach"));
    }
  }

  // A ClusterIP Service named after the service on the container ports, as
  // other services reach it; for published ports also "<name>-published", of
  // the chosen type, on the published ports.
  void add_network_services(const std::string& service, const std::string& name,
                            const std::vector<ServicePort>& ports) {
    // Service names must start with a letter, while Deployment and Job names may start with a
    // digit. That is why the check sits here and a service without ports may be called "1st".
    if (name.front() >= '0' && name.front() <= '9')
      service_value_error(
          service, fmt::format("has ports, and the Kubernetes Service \"{}\" would need a name "
                               "that starts with a letter",
                               name));
    List internal, published;
    std::set<std::pair<int64_t, std::string>> targets, published_ports;
    // Mapping 8080 and 8081 both to 80 gives one internal port, 80, and two published ones.
    // Mapping 8080 to 80 and again to 90 keeps only the first as published, with a warning, yet
    // both 80 and 90 are internal, because the target is recorded before the published check. The
    // protocol is part of the key, so 53/TCP and 53/UDP coexist.
    for (const ServicePort& p : ports) {
      if (targets.emplace(p.target, p.protocol).second)
        internal.emplace_back(service_port(p.target, p.target, p.protocol));
      if (!p.published) continue;
      if (!published_ports.emplace(p.port, p.protocol).second) {
        m_b.warn(fmt::format("{}: port {}/{} is published twice; the first target is kept",
                             service_ref(service), p.port, p.protocol));
        continue;
      }
      published.emplace_back(service_port(p.port, p.target, p.protocol));
    }
    add_network_service(service, name, "ClusterIP", std::move(internal));
    // The suffix can push the name past the 63 characters of a DNS label, so it goes through
    // dns_label_of() again.
    if (!published.empty())
      add_network_service(service, dns_label_of(name + "-published", service_ref(service)),
                          m_b.options.service_type, std::move(published));
  }

  // Kubernetes demands unique port names once a Service has more than one port. Publishing 8080 to
  // target 80 gives the name "tcp-8080", port 8080 and targetPort 80; the callers' duplicate
  // checks keep these names distinct.
  static Map service_port(int64_t port, int64_t target, const std::string& protocol) {
    std::string port_name = protocol == "TCP" ? "tcp" : protocol == "UDP" ? "udp" : "sctp";
    return Map{{"name", fmt::format("{}-{}", port_name, port)},
               {"port", port},
               {"targetPort", target},
               {"protocol", protocol}};
  }

  void add_network_service(const std::string& service, const std::string& name,
                           const std::string& type, List ports) {
    // "web-published" of the service "web" may meet a service of that name.
    auto [it, fresh] = m_network_service_owners.emplace(name, service);
    // Happens, for example, when "web" publishes a port and another service with ports is itself
    // called "web-published".
    if (!fresh)
      throw ValueError(
          fmt::format("services \"{}\" and \"{}\" collide as the Kubernetes Service name \"{}\"",
                      it->second, service, name));
    // Uses the same selector labels as the Deployment, so the Service sends its traffic to that
    // service's pods.
    m_services.emplace(name, write_yaml(Map{{"apiVersion", "v1"},
                                            {"kind", "Service"},
                                            {"metadata", m_b.metadata(name, service)},
                                            {"spec", Map{{"type", type},
                                                         {"selector", m_b.selector_labels(service)},
                                                         {"ports", std::move(ports)}}}}));
  }

  // Handed to the helpers for each service; config maps, secrets, claims and warnings pile up in
  // it until build() reads them.
  BuildState m_b;
  // Object name to compose service. Two maps, because a workload and a Service are different kinds
  // and may share a name.
  std::map<std::string, std::string> m_service_owners, m_network_service_owners;
  // Workloads and Services as YAML text, by object name.
  std::map<std::string, std::string> m_deployments, m_jobs, m_services;
  bool m_warned_networks = false;
  // Services without ports, in model order, and the services that name a
  // host in their environment, command or entrypoint, by host name.
  std::vector<std::string> m_portless;
  std::map<std::string, std::set<std::string>> m_named_by;
};

}  // namespace

Manifest kube_manifest(const KubeProject& project, const KubeOptions& options) {
  return ManifestBuilder(project, options).build();
}

// The size is tested only after a whole document has been added, so a document is never split and
// a piece may exceed the limit. The text passed to `sink` is valid only during the call, as the
// buffer is then reused. An empty manifest never calls it.
void write_manifest(const Manifest& manifest, const std::function<void(std::string_view)>& sink) {
  // Pieces of about this size: few writes, and no copy of the whole stream.
  constexpr size_t k_piece = 64 * 1024;
  std::string piece;
  for (size_t i = 0; i < manifest.documents.size(); ++i) {
    // Goes before every document but the first. It has to start on a line of its own, so each
    // document must end with a newline.
    if (i) piece += "---\n";
    piece += manifest.documents[i];
    if (piece.size() >= k_piece) {
      sink(piece);
      piece.clear();
    }
  }
  if (!piece.empty()) sink(piece);
}

// Lists the bare file names in manifest order, so the result works only when stored in the same
// directory as those files.
std::string kustomization(const Manifest& manifest) {
  List resources;
  for (const std::string& name : manifest.file_names) resources.emplace_back(name);
  return write_yaml(Map{{"apiVersion", "kustomize.config.k8s.io/v1beta1"},
                        {"kind", "Kustomization"},
                        {"resources", std::move(resources)}});
}

}  // namespace zc
