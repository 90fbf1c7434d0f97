/*
 * Checks how the services, volumes, secrets and configs of a Compose project become Kubernetes
 * objects, and which warnings or errors come of what cannot be carried over. A Fixture holds the
 * project's maps; its run() calls kube_manifest and reads each document back from YAML, and the
 * helpers below it pick the workload, pod spec or container out of the result. Most tests are
 * tables whose rows are rendered independently, with a row text that names the failing case. The
 * last test looks at file names, the kustomization and the joined output instead of single
 * objects.
 */
#include "kube/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/value_printer.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The manifest read back, so that tests look at objects rather than text.
struct Parsed {
  // objects[i] is documents[i] read back, so one index serves both; the check that a secret's
  // value stays in its Secret relies on this.
  std::vector<std::string> documents;
  std::vector<Value> objects;
  std::vector<std::string> warnings;
};

// Holds the maps by value, with everything but the services empty by default. A test may change
// any member between construction and run(), which renders the project afresh on each call.
struct Fixture {
  Map services;
  Map vols = {};
  Map secrets = {};
  Map configs = {};
  Map environ = {};
  KubeOptions options = {};

  Parsed run() const {
    // The project only points at the fixture's maps, so they must stay alive and in place until
    // kube_manifest returns. The result is then copied into Parsed and no longer depends on them.
    KubeProject p{"proj", "/srv/proj", &services, &vols, &secrets, &configs, &environ, {}};
    Manifest m = kube_manifest(p, options);
    Parsed out{m.documents, {}, m.warnings};
    for (const std::string& d : m.documents) out.objects.push_back(read_yaml(d, "manifest"));
    return out;
  }
};

// The service is named "web", the name that workload() looks for and that the expected warnings
// quote.
Fixture one(Map service) { return Fixture{Map{{"web", std::move(service)}}}; }

// Returns a pointer into m, or nullptr if no object has this kind and name, so m must outlive its
// use. Each object needs a kind and a metadata.name, as both are read without a check.
const Map* object(const Parsed& m, std::string_view kind, std::string_view name) {
  for (const Value& o : m.objects)
    if (o.get("kind")->as_str() == kind && o.get("metadata")->get("name")->as_str() == name)
      return &o.as_map();
  return nullptr;
}

// A service becomes either a Deployment or a Job, so the caller need not know which. The reference
// points into m; keep the Parsed in a variable if the result is used beyond one expression.
const Map& workload(const Parsed& m) {
  const Map* w = object(m, "Deployment", "web");
  if (!w) w = object(m, "Job", "web");
  EXPECT_NE(nullptr, w);
  return *w;
}

// Deployments and Jobs both keep their pod under spec.template.spec, so one path serves either
// kind.
const Map& pod_spec(const Parsed& m) {
  return workload(m).find("spec")->get("template")->get("spec")->as_map();
}

// Takes the first container of the pod, the one made from the service itself.
const Map& container(const Parsed& m) {
  return pod_spec(m).find("containers")->as_list().front().as_map();
}

// An absent key gives a null Value, which is why a table writes nullptr for a field that must be
// left out. The result is a copy and stays valid after the map is gone.
Value field(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v ? *v : Value();
}

// One service in; one field of the part of its manifest that a table looks at.
struct FieldCase {
  const char* row;
  Map service;
  const char* key;
  Value expected;
};

// Each case's service, with the keys of `common` set over it, gives its
// expected field in `part` of the manifest.
void expect_fields(const std::vector<FieldCase>& cases, const Map& (*part)(const Parsed&),
                   const Map& common = {}) {
  // The service is copied because the rows are const and `common` is laid over it, replacing a key
  // that the row sets as well. The manifest is held in a variable since part(m) returns a
  // reference into it.
  for (const auto& c : cases) {
    Map service = c.service;
    for (const auto& [key, value] : common) service.set(key.as_str(), value);
    Parsed m = one(service).run();
    EXPECT_EQ(write_yaml(c.expected), write_yaml(field(part(m), c.key))) << c.row;
  }
}

// The two launch keys change names on the way: a Compose entrypoint becomes the container's
// command, and a Compose command becomes its args. Text is split into words by shell quoting, so
// /run.sh 'a b' gives two entries, while a list is kept entry by entry with numbers turned into
// text. A variable with a null value is dropped from env instead of being written empty.
TEST(KubeContainer, MapsServiceKeysToContainerFields) {
  expect_fields(
      {
          {"image", {{"image", "nginx:1"}}, "image", "nginx:1"},
          {"build only: planned name",
           {{"build", Map{{"context", "/srv/proj"}}}},
           "image",
           "proj_web"},
          {"entrypoint text split like the shell",
           {{"image", "a"}, {"entrypoint", "/run.sh 'a b'"}},
           "command",
           List{"/run.sh", "a b"}},
          {"command list as texts",
           {{"image", "a"}, {"command", List{"echo", 1, "$(x)"}}},
           "args",
           List{"echo", "1", "$(x)"}},
          {"environment, unset variable left out",
           {{"image", "a"}, {"environment", Map{{"A", "1"}, {"B", nullptr}, {"C", 2}}}},
           "env",
           List{Map{{"name", "A"}, {"value", "1"}}, Map{{"name", "C"}, {"value", "2"}}}},
          {"numeric user and group",
           {{"image", "a"}, {"user", "1000:50"}},
           "securityContext",
           Map{{"runAsUser", 1000}, {"runAsGroup", 50}}},
          {"integer user",
           {{"image", "a"}, {"user", 33}},
           "securityContext",
           Map{{"runAsUser", 33}}},
          {"privilege, read-only root, capabilities",
           {{"image", "a"},
            {"privileged", true},
            {"read_only", true},
            {"cap_add", List{"CAP_NET_ADMIN"}},
            {"cap_drop", List{"ALL"}}},
           "securityContext",
           Map{{"privileged", true},
               {"readOnlyRootFilesystem", true},
               {"capabilities", Map{{"add", List{"NET_ADMIN"}}, {"drop", List{"ALL"}}}}}},
          {"health check CMD-SHELL with timings",
           {{"image", "a"},
            {"healthcheck", Map{{"test", List{"CMD-SHELL", "curl -f x || exit 1"}},
                                {"interval", "1m"},
                                {"timeout", "500ms"},
                                {"retries", 2},
                                {"start_period", "15s"}}}},
           "readinessProbe",
           Map{{"exec", Map{{"command", List{"/bin/sh", "-c", "curl -f x || exit 1"}}}},
               {"periodSeconds", 60},
               {"timeoutSeconds", 1},
               {"failureThreshold", 2},
               {"initialDelaySeconds", 15}}},
          {"health check disabled",
           {{"image", "a"}, {"healthcheck", Map{{"test", List{"NONE"}}}}},
           "readinessProbe",
           nullptr},
          {"older resource keys",
           {{"image", "a"}, {"mem_limit", "1g"}, {"cpus", 0.25}, {"mem_reservation", "256m"}},
           "resources",
           Map{{"limits", Map{{"cpu", "250m"}, {"memory", "1Gi"}}},
               {"requests", Map{{"memory", "256Mi"}}}}},
          {"deploy section wins",
           {{"image", "a"},
            {"mem_limit", "1g"},
            {"deploy", Map{{"resources", Map{{"limits", Map{{"memory", "2g"}}},
                                             {"reservations", Map{{"cpus", "1"}}}}}}}},
           "resources",
           Map{{"limits", Map{{"memory", "2Gi"}}}, {"requests", Map{{"cpu", "1"}}}}},
          {"GPU count",
           {{"image", "a"},
            {"deploy", Map{{"resources",
                            Map{{"reservations",
                                 Map{{"devices", List{Map{{"driver", "nvidia"},
                                                          {"count", 2},
                                                          {"capabilities", List{"gpu"}}}}}}}}}}}},
           "resources",
           Map{{"limits", Map{{"nvidia.com/gpu", 2}}}}},
          {"working directory, stdin, tty, pull policy",
           {{"image", "a"},
            {"working_dir", "/app"},
            {"stdin_open", true},
            {"tty", true},
            {"pull_policy", "missing"}},
           "workingDir",
           "/app"},
          {"ports: target and protocol",
           {{"image", "a"}, {"ports", List{"8080:80", "53/udp", "127.0.0.1:9000:9000"}}},
           "ports",
           List{Map{{"containerPort", 80}, {"protocol", "TCP"}},
                Map{{"containerPort", 53}, {"protocol", "UDP"}},
                Map{{"containerPort", 9000}, {"protocol", "TCP"}}}},
      },
      container);
  // A table row checks one key, so the remaining fields of the stdin, tty and pull policy mapping
  // are checked here on a single manifest. The pull policy also changes case, from never to Never.
  Parsed m =
      one({{"image", "a"}, {"stdin_open", true}, {"tty", true}, {"pull_policy", "never"}}).run();
  EXPECT_EQ(Value(true), field(container(m), "stdin"));
  EXPECT_EQ(Value(true), field(container(m), "tty"));
  EXPECT_EQ(Value("Never"), field(container(m), "imagePullPolicy"));
}

// Each row gets an image through `common`, since a service with neither image nor build is an
// error.
TEST(KubePod, MapsServiceKeysToPodFields) {
  // Host entries split at the first ":" or "=", so "c.local:[::1]" gives the address ::1 without
  // its brackets, and names that share an address end up in one alias. A grace period of 1m30s is
  // 60 + 30 = 90 seconds. A platform's variant does not reach the node selector: linux/arm/v7
  // selects arm only. Bridge networking leaves hostNetwork out altogether.
  expect_fields(
      {
          {"hostname", {{"hostname", "cache"}}, "hostname", "cache"},
          {"extra hosts grouped by address",
           {{"extra_hosts", List{"a.local:10.0.0.1", "b.local=10.0.0.1", "c.local:[::1]"}}},
           "hostAliases",
           List{Map{{"ip", "10.0.0.1"}, {"hostnames", List{"a.local", "b.local"}}},
                Map{{"ip", "::1"}, {"hostnames", List{"c.local"}}}}},
          {"dns",
           {{"dns", "8.8.8.8"},
            {"dns_search", List{"corp"}},
            {"dns_opt", List{"ndots:2", "rotate"}}},
           "dnsConfig",
           Map{{"nameservers", List{"8.8.8.8"}},
               {"searches", List{"corp"}},
               {"options", List{Map{{"name", "ndots"}, {"value", "2"}}, Map{{"name", "rotate"}}}}}},
          {"sysctls as list",
           {{"sysctls", List{"net.core.somaxconn=1024"}}},
           "securityContext",
           Map{{"sysctls", List{Map{{"name", "net.core.somaxconn"}, {"value", "1024"}}}}}},
          {"grace period", {{"stop_grace_period", "1m30s"}}, "terminationGracePeriodSeconds", 90},
          {"platform",
           {{"platform", "linux/arm64"}},
           "nodeSelector",
           Map{{"kubernetes.io/os", "linux"}, {"kubernetes.io/arch", "arm64"}}},
          {"platform with variant",
           {{"platform", "linux/arm/v7"}},
           "nodeSelector",
           Map{{"kubernetes.io/os", "linux"}, {"kubernetes.io/arch", "arm"}}},
          {"platform os only",
           {{"platform", "windows"}},
           "nodeSelector",
           Map{{"kubernetes.io/os", "windows"}}},
          {"runtime", {{"runtime", "gvisor"}}, "runtimeClassName", "gvisor"},
          {"host network", {{"network_mode", "host"}}, "hostNetwork", true},
          {"bridge network is the pod's own", {{"network_mode", "bridge"}}, "hostNetwork", nullptr},
      },
      pod_spec, Map{{"image", "a"}});
}

// What decides the kind is whether another service waits for this one to complete, not its restart
// key: on-failure alone still gives a Deployment. Within a Job, a missing or negative restart
// gives Never and the others give OnFailure, because the pods of a Job cannot have the policy
// Always. The 5 of on-failure:5 becomes backoffLimit, which stays unset without a number.
TEST(KubeWorkload, RestartAndConditionsChooseDeploymentOrJob) {
  const struct {
    const char* row;
    Value restart;
    bool awaited;
    const char* kind;
    Value policy;
    Value backoff;
  } cases[] = {
      {"no restart key", nullptr, false, "Deployment", nullptr, nullptr},
      {"always", "always", false, "Deployment", nullptr, nullptr},
      {"unless-stopped", "unless-stopped", false, "Deployment", nullptr, nullptr},
      {"no: still a server", "no", false, "Deployment", nullptr, nullptr},
      {"unquoted no reads as false", false, false, "Deployment", nullptr, nullptr},
      {"on-failure: still a server", "on-failure", false, "Deployment", nullptr, nullptr},
      {"on-failure:5", "on-failure:5", false, "Deployment", nullptr, nullptr},
      {"awaited, no restart key", nullptr, true, "Job", "Never", nullptr},
      {"awaited, no", false, true, "Job", "Never", nullptr},
      {"awaited, on-failure:5", "on-failure:5", true, "Job", "OnFailure", 5},
      {"awaited, always", "always", true, "Job", "OnFailure", nullptr},
  };
  for (const auto& c : cases) {
    Map web{{"image", "a"}};
    // A null restart stands for a service without the key, which is a different input from
    // restart: no, read by YAML as false.
    if (!c.restart.is_null()) web.set("restart", c.restart);
    Fixture f{Map{{"web", web}}};
    // The second service is there only to wait for web with service_completed_successfully;
    // workload() still finds web by its name.
    if (c.awaited)
      f.services.set(
          "api",
          Map{{"image", "b"},
              {"depends_on", Map{{"web", Map{{"condition", "service_completed_successfully"}}}}}});
    Parsed m = f.run();
    const Map& w = workload(m);
    EXPECT_EQ(Value(c.kind), field(w, "kind")) << c.row;
    EXPECT_EQ(c.policy, field(pod_spec(m), "restartPolicy")) << c.row;
    // In a Deployment this must be null as well, since backoffLimit belongs to Jobs.
    EXPECT_EQ(c.backoff, field(w.find("spec")->as_map(), "backoffLimit")) << c.row;
  }
}

// deploy.replicas goes before scale, so 3 and "2" give 2, with the text turned into an integer. A
// count of 0 is kept as a real value and does not fall back to the default of 1.
TEST(KubeWorkload, ReplicasFromDeployOrScale) {
  const struct {
    Map service;
    int64_t replicas;
  } cases[] = {
      {{{"image", "a"}}, 1},
      {{{"image", "a"}, {"scale", 3}}, 3},
      {{{"image", "a"}, {"scale", 3}, {"deploy", Map{{"replicas", "2"}}}}, 2},
      {{{"image", "a"}, {"deploy", Map{{"replicas", 0}}}}, 0},
  };
  // The temporary Parsed lives until the end of the whole expression, and field() returns a copy,
  // so the references into it are used only while they are valid.
  for (const auto& c : cases)
    EXPECT_EQ(Value(c.replicas),
              field(workload(one(c.service).run()).find("spec")->as_map(), "replicas"));
}

// An extension key such as x-custom passes silently, but x-zorvan.rootfs is reported because it
// has a meaning that gets lost. A dependency with service_started is silent too, even though no
// service "db" is declared here. A GPU device without a count means all of them, which has no
// number to write and is therefore left out with a warning.
TEST(KubeWarnings, OneWarningPerKeyWithoutCounterpart) {
  const struct {
    const char* row;
    Map service;
    std::vector<std::string> warnings;
  } cases[] = {
      {"mapped keys, extensions and watch rules are silent",
       {{"image", "a"},
        {"x-custom", 1},
        {"develop", Map{{"watch", List{}}}},
        {"depends_on", Map{{"db", Map{{"condition", "service_started"}}}}}},
       {}},
      {"unknown keys",
       {{"image", "a"}, {"ulimits", Map{{"nofile", 1}}}, {"x-zorvan.rootfs", "/r"}},
       {"service \"web\": \"ulimits\" has no Kubernetes counterpart and is left out",
        "service \"web\": \"x-zorvan.rootfs\" has no Kubernetes counterpart and is left "
        "out"}},
      {"deploy keys",
       {{"image", "a"}, {"deploy", Map{{"placement", Map{}}, {"replicas", 1}}}},
       {"service \"web\": \"deploy.placement\" has no Kubernetes counterpart and is left "
        "out"}},
      {"user name",
       {{"image", "a"}, {"user", "www-data"}},
       {"service \"web\": user \"www-data\" is not numeric: runAsUser takes only user "
        "and group ids; left out"}},
      {"image and build",
       {{"image", "a"}, {"build", Map{{"context", "."}}}},
       {"service \"web\": \"build\" has no Kubernetes counterpart: the image a must be "
        "pushed to a registry the cluster can pull from"}},
      {"health check key",
       {{"image", "a"}, {"healthcheck", Map{{"test", "true"}, {"start_interval", "1s"}}}},
       {"service \"web\": \"healthcheck.start_interval\" has no Kubernetes counterpart "
        "and is left out"}},
      {"restart that a Deployment cannot keep",
       {{"image", "a"}, {"restart", "on-failure:2"}},
       {"service \"web\": \"restart: on-failure:2\" has no counterpart in a Deployment, which "
        "restarts its pods whenever they end; only a service that another waits for with "
        "service_completed_successfully becomes a Job"}},
      {"network modes other than host",
       {{"image", "a"}, {"network_mode", "none"}},
       {"service \"web\": \"network_mode: none\" has no Kubernetes counterpart and is left out"}},
      {"platform variant",
       {{"image", "a"}, {"platform", "linux/arm/v7"}},
       {"service \"web\": platform \"linux/arm/v7\": the variant \"v7\" has no Kubernetes "
        "counterpart and is left out"}},
      {"GPU count all",
       {{"image", "a"},
        {"deploy",
         Map{{"resources",
              Map{{"reservations", Map{{"devices", List{Map{{"capabilities", List{"gpu"}}}}}}}}}}}},
       {"service \"web\": \"deploy.resources.reservations.devices.count: all\" has no "
        "Kubernetes counterpart: give a number of GPUs; left out"}},
  };
  // The whole list is compared, so an additional warning or a changed order fails a row just as a
  // missing warning does; an empty list demands silence.
  for (const auto& c : cases) EXPECT_EQ(c.warnings, one(c.service).run().warnings) << c.row;
}

TEST(KubeContainer, OnlyTheContainersOwnVariablesAreEscapedFromExpansion) {
  // Kubernetes turns "$(NAME)" into the value of the container's variable
  // NAME, leaves "$(" of any other name as written, and reads "$$" as "$".
  const struct {
    const char* row;
    const char* text;
    const char* written;
  } cases[] = {
      {"a variable of the container", "echo $(HOME)", "echo $$(HOME)"},
      {"a shell command substitution", "echo $(date)", "echo $(date)"},
      {"a name read up to the first )", "$(HOME$(HOME))", "$(HOME$(HOME))"},
      {"an unclosed reference", "x $(HOME", "x $(HOME"},
      {"a literal $$ (the shell's own pid)", "echo $$", "echo $$$$"},
      {"$$ before a variable", "$$(HOME)", "$$$$(HOME)"},
      {"a lone $ at either end", "$a b$", "$a b$"},
      {"shell variables", "${HOME} $HOME", "${HOME} $HOME"},
  };
  // For "$$(HOME)" both dollar signs are doubled, giving "$$$$(HOME)"; Kubernetes reads each pair
  // as one "$" and so arrives at the original text without expanding HOME. In "$(HOME$(HOME))" the
  // name runs up to the first ")" and is "HOME$(HOME", which the container does not have, so
  // nothing is escaped.
  for (const auto& c : cases) {
    // The same text goes through all three places that Kubernetes expands: a variable's value,
    // command and args. Lists are used for the last two so that no splitting into words
    // interferes.
    Parsed m = one({{"image", "a"},
                    {"environment", Map{{"HOME", "/root"}, {"V", c.text}}},
                    {"entrypoint", List{c.text}},
                    {"command", List{c.text}}})
                   .run();
    EXPECT_EQ(Value(List{c.written}), field(container(m), "command")) << c.row;
    EXPECT_EQ(Value(List{c.written}), field(container(m), "args")) << c.row;
    // Index 1 is V, as env keeps the order of the environment map and HOME comes first.
    EXPECT_EQ(Value(c.written), *field(container(m), "env").as_list()[1].get("value")) << c.row;
  }
  // A variable left out for want of a value is none of the container's.
  Parsed m =
      one({{"image", "a"}, {"environment", Map{{"U", nullptr}}}, {"command", "echo $(U)"}}).run();
  // U has no value and so is missing from env; "$(U)" is then a name foreign to the container and
  // must pass unescaped.
  EXPECT_EQ(Value(List{"echo", "$(U)"}), field(container(m), "args"));
}

// Two Services come from one set of ports. "web" is for other pods: it listens on the container's
// own port, so "81:5000" is reached at 5000. "web-published" is for the outside and maps 81 to
// 5000. Port names are made of protocol and port number, such as tcp-81. A target that is
// published twice, or both published and exposed, appears once in "web", while each published
// number keeps its own entry.
TEST(KubeServices, EveryServiceWithPortsIsReachableOnItsContainerPorts) {
  const struct {
    const char* row;
    Map service;
    const char* type;
    Value internal;   // ports of Service "web"
    Value published;  // ports of Service "web-published", null for none
  } cases[] = {
      {"published elsewhere, reached on the container port",
       {{"ports", List{"81:5000"}}},
       "ClusterIP",
       List{Map{{"name", "tcp-5000"}, {"port", 5000}, {"protocol", "TCP"}, {"targetPort", 5000}}},
       List{Map{{"name", "tcp-81"}, {"port", 81}, {"protocol", "TCP"}, {"targetPort", 5000}}}},
      {"exposed only: no published Service",
       {{"expose", List{"9000/udp"}}},
       "ClusterIP",
       List{Map{{"name", "udp-9000"}, {"port", 9000}, {"protocol", "UDP"}, {"targetPort", 9000}}},
       nullptr},
      {"a port without a published number is published where the cluster chooses",
       {{"ports", List{"80"}}, {"expose", List{"80"}}},
       "NodePort",
       List{Map{{"name", "tcp-80"}, {"port", 80}, {"protocol", "TCP"}, {"targetPort", 80}}},
       List{Map{{"name", "tcp-80"}, {"port", 80}, {"protocol", "TCP"}, {"targetPort", 80}}}},
      {"one target published twice",
       {{"ports", List{"8080:80", "8081:80"}}},
       "LoadBalancer",
       List{Map{{"name", "tcp-80"}, {"port", 80}, {"protocol", "TCP"}, {"targetPort", 80}}},
       List{Map{{"name", "tcp-8080"}, {"port", 8080}, {"protocol", "TCP"}, {"targetPort", 80}},
            Map{{"name", "tcp-8081"}, {"port", 8081}, {"protocol", "TCP"}, {"targetPort", 80}}}},
  };
  for (const auto& c : cases) {
    Map service = c.service;
    service.set("image", "a");
    Fixture f = one(service);
    // The chosen type applies to the published Service only; the internal one stays ClusterIP in
    // every row.
    f.options.service_type = c.type;
    Parsed m = f.run();
    const Map* internal = object(m, "Service", "web");
    ASSERT_NE(nullptr, internal) << c.row;
    EXPECT_EQ(Value("ClusterIP"), *internal->find("spec")->get("type")) << c.row;
    EXPECT_EQ(write_yaml(c.internal), write_yaml(*internal->find("spec")->get("ports"))) << c.row;
    const Map* published = object(m, "Service", "web-published");
    // A null here means that the object itself must be missing, not that it has an empty list of
    // ports.
    if (c.published.is_null()) {
      EXPECT_EQ(nullptr, published) << c.row;
      continue;
    }
    ASSERT_NE(nullptr, published) << c.row;
    EXPECT_EQ(Value(c.type), *published->find("spec")->get("type")) << c.row;
    EXPECT_EQ(write_yaml(c.published), write_yaml(*published->find("spec")->get("ports"))) << c.row;
    // Both Services must select the same pods, or the published ports would lead elsewhere than
    // the internal ones.
    EXPECT_EQ(*internal->find("spec")->get("selector"), *published->find("spec")->get("selector"));
  }
  // Without ports or expose there is nothing to listen on, so no Service is made at all.
  EXPECT_EQ(nullptr, object(one({{"image", "a"}}).run(), "Service", "web"));
}

TEST(KubeWarnings, ServicesReachedByNameWithoutPorts) {
  Fixture f{Map{
      {"db", Map{{"image", "mysql"}}},
      {"cache", Map{{"image", "redis"}}},
      {"api",
       Map{{"image", "a"},
           {"expose", List{8080}},
           {"environment", Map{{"MYSQL_HOST", "db"}, {"CACHE_URL", "redis://cache:6379/0"}}}}},
      {"web", Map{{"image", "w"}, {"command", "proxy --to http://api:8080 --db=db"}}},
      {"admin", Map{{"image", "x"}, {"entrypoint", List{"/bin/run", "db.example.com", "adb"}}}},
      {"self", Map{{"image", "s"}, {"command", "serve self"}}},
  }};
  // One warning is given for each service that cannot be reached, listing its users together, with
  // the verb in the singular or plural to match.
  EXPECT_EQ((std::vector<std::string>{
                "service \"db\": services \"api\", \"web\" reach it by name, but it has "
                "neither ports nor expose, so it gets no Kubernetes Service and its name does not "
                "resolve on a cluster: add \"expose\" with the port it listens on",
                "service \"cache\": service \"api\" reaches it by name, but it has neither "
                "ports nor expose, so it gets no Kubernetes Service and its name does not resolve "
                "on a cluster: add \"expose\" with the port it listens on"}),
            f.run().warnings);
}

// Networks are given once as a list and once as a map with aliases; both forms lead to the same
// single warning, which names no service because it holds for the whole project.
TEST(KubeWarnings, NetworksWarnOncePerProject) {
  Fixture f{
      Map{{"a", Map{{"image", "a"}, {"networks", List{"front"}}}},
          {"b", Map{{"image", "b"}, {"networks", Map{{"front", Map{{"aliases", List{"x"}}}}}}}}}};
  EXPECT_EQ((std::vector<std::string>{
                "\"networks\" has no Kubernetes counterpart: all services share the namespace's "
                "network and reach each other by service name, not by network aliases; left out"}),
            f.run().warnings);
}

// The three volumes take different routes. "data" is declared, so it gets a claim prefixed with
// the project name; "/cache" has no source and becomes an emptyDir that lives as long as the pod;
// "ext" is external, so its claim is referred to by its bare name and is not created.
TEST(KubeStorage, VolumesSecretsAndConfigs) {
  Fixture f = one({{"image", "a"},
                   {"volumes", List{"data:/d:ro", "/cache", "ext:/e"}},
                   {"secrets", List{Map{{"source", "token"}, {"target", "/etc/token"}}}},
                   {"configs", List{"motd"}}});
  // The size extension sets the request of the claim, with 3g written as 3Gi.
  f.vols = Map{{"data", Map{{"x-kubernetes.size", "3g"}}}, {"ext", Map{{"external", true}}}};
  f.secrets = Map{{"token", Map{{"environment", "TOKEN"}}}};
  f.configs = Map{{"motd", Map{{"content", "hello"}}}};
  // The secret "token" names a variable, not a value; the value is looked up in the project's
  // environment when the manifest is made.
  f.environ = Map{{"TOKEN", "abc"}};
  Parsed m = f.run();
  EXPECT_EQ(Value(Map{{"storage", "3Gi"}}), *object(m, "PersistentVolumeClaim", "proj-data")
                                                 ->find("spec")
                                                 ->get("resources")
                                                 ->get("requests"));
  EXPECT_EQ(nullptr, object(m, "PersistentVolumeClaim", "proj-ext"));
  // Data in a Secret is base64, so abc is written as YWJj, while the ConfigMap below carries its
  // text as it is.
  EXPECT_EQ(Value(Map{{"token", "YWJj"}}), *object(m, "Secret", "proj-token")->find("data"));
  EXPECT_EQ(Value(Map{{"motd", "hello"}}), *object(m, "ConfigMap", "proj-motd")->find("data"));
  // Every mount must name an entry of the pod's volumes, checked further down. The prefixes
  // secret- and config- keep those names apart from a volume of the same name. subPath mounts a
  // single file instead of a folder over the target, and a config given by name alone lands at the
  // root as /motd.
  EXPECT_EQ(write_yaml(List{Map{{"name", "data"}, {"mountPath", "/d"}, {"readOnly", true}},
                            Map{{"name", "anonymous"}, {"mountPath", "/cache"}},
                            Map{{"name", "ext"}, {"mountPath", "/e"}},
                            Map{{"name", "secret-token"},
                                {"mountPath", "/etc/token"},
                                {"readOnly", true},
                                {"subPath", "token"}},
                            Map{{"name", "config-motd"},
                                {"mountPath", "/motd"},
                                {"readOnly", true},
                                {"subPath", "motd"}}}),
            write_yaml(field(container(m), "volumeMounts")));
  // optional is false, so a pod does not start while its Secret or ConfigMap is missing.
  EXPECT_EQ(write_yaml(List{
                Map{{"persistentVolumeClaim", Map{{"claimName", "proj-data"}}}, {"name", "data"}},
                Map{{"emptyDir", Map{}}, {"name", "anonymous"}},
                Map{{"persistentVolumeClaim", Map{{"claimName", "ext"}}}, {"name", "ext"}},
                Map{{"secret", Map{{"secretName", "proj-token"}, {"optional", false}}},
                    {"name", "secret-token"}},
                Map{{"configMap", Map{{"name", "proj-motd"}, {"optional", false}}},
                    {"name", "config-motd"}}}),
            write_yaml(field(pod_spec(m), "volumes")));
  // The secret's value stays inside its Secret.
  for (size_t i = 0; i < m.objects.size(); ++i)
    if (m.objects[i].get("kind")->as_str() != "Secret") {
      EXPECT_EQ(std::string::npos, m.documents[i].find("abc"));
    }
}

// Each of these projects must stop with an error, as no useful manifest could be written. Both "_"
// and "." turn into "-", so a_b and a.b would overwrite each other as a-b. "1-5000" spans 5000
// ports, above the bound of 1000. The name 1web fails only because it has ports and so needs a
// Service, whose name must start with a letter. The name of a published Service can also meet that
// of a real service, as with web-published.
TEST(KubeErrors, InexpressibleProjectsAreErrors) {
  const struct {
    const char* row;
    Map services;
    const char* message;
  } cases[] = {
      {"no image, no build",
       {{"web", Map{{"command", "x"}}}},
       "service \"web\": cannot be expressed in Kubernetes: it has neither image nor build"},
      {"names that collide",
       {{"a_b", Map{{"image", "x"}}}, {"a.b", Map{{"image", "x"}}}},
       "services \"a_b\" and \"a.b\" collide as the Kubernetes name \"a-b\""},
      {"undeclared secret",
       {{"web", Map{{"image", "x"}, {"secrets", List{"pw"}}}}},
       "ERROR: undeclared secret: \"pw\", service: web"},
      {"undeclared config",
       {{"web", Map{{"image", "x"}, {"configs", List{"c"}}}}},
       "service \"web\": config \"c\" is not declared in the top-level configs"},
      {"port range too long",
       {{"web", Map{{"image", "x"}, {"ports", List{"1-5000"}}}}},
       "service \"web\": port range \"1-5000\" is not a range of at most 1000 ports"},
      {"platform that is not os/arch",
       {{"web", Map{{"image", "x"}, {"platform", "linux//amd64"}}}},
       "service \"web\": platform \"linux//amd64\" is not os[/arch[/variant]]"},
      {"platform with a selector's forbidden characters",
       {{"web", Map{{"image", "x"}, {"platform", "linux/$(id)"}}}},
       "service \"web\": platform \"linux/$(id)\" is not os[/arch[/variant]]"},
      {"runtime that is no class name",
       {{"web", Map{{"image", "x"}, {"runtime", "../Run C"}}}},
       "service \"web\": runtime \"../Run C\" cannot be a Kubernetes runtime class name "
       "(lower-case letters, digits, \"-\" and \".\", at most 253)"},
      {"service with ports whose name starts with a digit",
       {{"1web", Map{{"image", "x"}, {"expose", List{80}}}}},
       "service \"1web\": has ports, and the Kubernetes Service \"1web\" would need a name "
       "that starts with a letter"},
      {"a published Service meets a service of its name",
       {{"web", Map{{"image", "x"}, {"ports", List{"80:80"}}}},
        {"web-published", Map{{"image", "x"}, {"expose", List{80}}}}},
       "services \"web\" and \"web-published\" collide as the Kubernetes Service name "
       "\"web-published\""},
      {"bad duration",
       {{"web", Map{{"image", "x"}, {"healthcheck", Map{{"test", "true"}, {"interval", "soon"}}}}}},
       "service web: healthcheck.interval must be a duration such as 1m30s or 500ms, not soon"},
  };
  // Only the services are set, so the top-level secrets and configs are empty and the names "pw"
  // and "c" count as undeclared. The message is compared in full, as users see it.
  for (const auto& c : cases)
    EXPECT_THAT([&] { Fixture{c.services}.run(); }, ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.row;
}

// The services are given as zeta, alpha, mid to show that the order of input has no effect on the
// output: kinds come first, in the order ConfigMap, PersistentVolumeClaim, Deployment, Service,
// and names are sorted within a kind.
TEST(KubeOutput, KindsInFixedOrderAndNamesSorted) {
  Fixture f{Map{{"zeta", Map{{"image", "z"}, {"ports", List{"80"}}}},
                {"alpha", Map{{"image", "a"}, {"restart", "no"}, {"volumes", List{"v:/v"}}}},
                {"mid", Map{{"image", "m"}, {"configs", List{"c"}}, {"expose", List{1}}}}}};
  // A volume declared without any settings is null, and must still get its claim.
  f.vols = Map{{"v", nullptr}};
  f.configs = Map{{"c", Map{{"content", "x"}}}};
  std::vector<std::string> order;
  for (const Value& o : f.run().objects)
    order.push_back(o.get("kind")->as_str() + "/" + o.get("metadata")->get("name")->as_str());
  // The project is put together by hand here because run() keeps only documents and warnings,
  // while this part needs file_names and the Manifest itself.
  KubeProject p{"proj", "/srv/proj", &f.services, &f.vols, &f.secrets, &f.configs, &f.environ, {}};
  Manifest m = kube_manifest(p, {});
  // Sorting goes by object name, not by file name: "zeta" comes before "zeta-published", whereas
  // "service-zeta-published.yaml" would sort before "service-zeta.yaml", as "-" precedes ".".
  EXPECT_EQ((std::vector<std::string>{"configmap-proj-c.yaml", "persistentvolumeclaim-proj-v.yaml",
                                      "deployment-alpha.yaml", "deployment-mid.yaml",
                                      "deployment-zeta.yaml", "service-mid.yaml",
                                      "service-zeta.yaml", "service-zeta-published.yaml"}),
            m.file_names);
  // The kustomization lists the same files in the same order, so a folder with these files can be
  // applied as a whole.
  EXPECT_EQ(
      "apiVersion: kustomize.config.k8s.io/v1beta1\nkind: Kustomization\nresources:\n"
      "- configmap-proj-c.yaml\n- persistentvolumeclaim-proj-v.yaml\n- deployment-alpha.yaml\n"
      "- deployment-mid.yaml\n- deployment-zeta.yaml\n- service-mid.yaml\n- service-zeta.yaml\n"
      "- service-zeta-published.yaml\n",
      kustomization(m));
  EXPECT_EQ((std::vector<std::string>{"ConfigMap/proj-c", "PersistentVolumeClaim/proj-v",
                                      "Deployment/alpha", "Deployment/mid", "Deployment/zeta",
                                      "Service/mid", "Service/zeta", "Service/zeta-published"}),
            order);
  std::string text;
  // The separator stands between documents only: two documents give one "---", with none before
  // the first or after the last.
  write_manifest(Manifest{{"a: 1\n", "b: 2\n"}, {}, {}},
                 [&](std::string_view piece) { text += piece; });
  EXPECT_EQ("a: 1\n---\nb: 2\n", text);
  // The callback appends, so the text of the previous call has to go before the empty manifest is
  // checked to write nothing.
  text.clear();
  write_manifest(Manifest{}, [&](std::string_view piece) { text += piece; });
  EXPECT_EQ("", text);
}

}  // namespace
}  // namespace zc
