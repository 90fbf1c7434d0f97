/*
 * Checks the planning step that turns a normalized compose model into container records, pods,
 * networks and volume declarations. Most tests write a small YAML text, pass it through model_of
 * and plan_containers, and look at the ContainerPlan that comes back. The order of containers and
 * of keys inside a record is part of what is tested, as are the exact error texts. Further tests
 * cover transform, which assigns pods, and parse_replica_override, which reads the scale option.
 * All plans use project p in /srv/p, so a default container name looks like p_web_1.
 */
#include "model/plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "model/normalize.h"
#include "model/yaml.h"

namespace zc {
namespace {

using ::testing::ElementsAre;

// A compose document as loading leaves it: read and normalized.
Map model_of(const std::string& yaml) {
  Value doc = read_yaml(yaml, "test.yml");
  // Empty YAML text reads as null, and as_map below needs a map, so it is replaced by an empty one
  // first.
  if (doc.is_null()) doc = Map();
  normalize(doc.as_map());
  // as_map gives a reference into the local doc, so the explicit move is what avoids copying the
  // whole tree on return.
  return std::move(doc.as_map());
}

// PlanInput keeps a pointer to this map, so it lives at namespace scope and outlasts any input
// built from it.
const Map k_environ;

// Gives the smallest complete input. The pod option is left unset, so the model decides about the
// pod unless a test sets in_pod_option.
PlanInput input(std::vector<ReplicaOverride> scale = {}) {
  PlanInput in;
  in.project_name = "p";
  in.dirname = "/srv/p";
  in.config_files = {"compose.yaml", "o.yml"};
  in.environ = &k_environ;
  in.scale = std::move(scale);
  return in;
}

// Plans a normalized model. Tests that need malformed shapes to reach the planner call
// plan_containers directly instead, because normalizing would already refuse some of them.
ContainerPlan plan_of(const std::string& yaml, std::vector<ReplicaOverride> scale = {}) {
  return plan_containers(model_of(yaml), input(std::move(scale)));
}

// Needs a list whose items are all texts. It turns a Value list into plain strings so that
// ElementsAre can compare contents and order.
std::vector<std::string> texts(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list.as_list()) out.push_back(v.as_str());
  return out;
}

std::vector<std::string> names_in_order(const ContainerPlan& plan) {
  std::vector<std::string> out;
  for (const Map& c : plan.containers) out.push_back(c.find("name")->as_str());
  return out;
}

// Keys come out in the map's own iteration order, which the tests compare to pin where planned
// keys are placed.
std::vector<std::string> keys_of(const Map& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k.as_str());
  return out;
}

// The identity keys come first, then the service's own keys in file order, then those the planner
// adds, with pod last. Labels turn from a map into a list in which a null value leaves the bare
// key, so b: null gives b. Ports become texts: the number 8080 gives "8080", and the long UDP form
// gives 53:53/udp. The hash is matched by its shape, since its value depends on the configuration.
TEST(PlanContainers, RecordCarriesServiceKeysThenPlannedKeysAndLabelsInOrder) {
  ContainerPlan plan = plan_of(R"(
services:
  web:
    labels: {a: 1, b: null}
    ports: ["80:80", 8080, {target: 53, published: 53, protocol: udp}]
    environment: {X: "1"}
)");
  ASSERT_EQ(plan.containers.size(), 1u);
  const Map& rec = plan.containers[0];
  EXPECT_THAT(keys_of(rec),
              ElementsAre("name", "num", "service_name", "labels", "ports", "environment", "_deps",
                          "image", "_service", "_project", "pod"));
  EXPECT_EQ(*rec.find("name"), Value("p_web_1"));
  EXPECT_EQ(*rec.find("num"), Value(1));
  EXPECT_EQ(*rec.find("image"), Value("p_web"));
  EXPECT_EQ(*rec.find("_service"), Value("web"));
  EXPECT_EQ(*rec.find("_project"), Value("p"));
  EXPECT_EQ(*rec.find("pod"), Value("pod_p"));
  EXPECT_THAT(texts(*rec.find("ports")), ElementsAre("80:80", "8080", "53:53/udp"));
  EXPECT_THAT(
      texts(*rec.find("labels")),
      ElementsAre("a=1", "b",
                  ::testing::MatchesRegex("io\\.zorvan\\.compose\\.config-hash=[0-9a-f]{64}"),
                  "io.zorvan.compose.project=p", "io.zorvan.compose.version=1.2.0",
                  "ZORVAN_SYSTEMD_UNIT=zorvan-compose@p.service", "com.docker.compose.project=p",
                  "com.docker.compose.project.working_dir=/srv/p",
                  "com.docker.compose.project.config_files=compose.yaml,o.yml",
                  "com.docker.compose.container-number=1", "com.docker.compose.service=web"));
  EXPECT_THAT(keys_of(plan.pods.at(0)), ElementsAre("name"));
  EXPECT_EQ(*plan.pods.at(0).find("name"), Value("pod_p"));
}

// The default image name is project and service joined by an underscore. A rootfs suppresses it,
// but a null rootfs counts as not given, so nullroot still gets p_nullroot.
TEST(PlanContainers, ImageDefaultsUnlessGivenOrRootfs) {
  ContainerPlan plan = plan_of(R"(
services:
  given: {image: "busybox:1"}
  plain: {}
  rootfs: {x-zorvan.rootfs: /roots/a}
  nullroot: {x-zorvan.rootfs: null}
)");
  const struct {
    const char* name;
    const char* image;  // nullptr: the record has no image key
  } cases[] = {
      {"p_given_1", "busybox:1"},
      {"p_plain_1", "p_plain"},
      {"p_rootfs_1", nullptr},
      {"p_nullroot_1", "p_nullroot"},
  };
  for (const auto& c : cases) {
    const Map& rec = plan.containers.at(plan.container_by_name.at(c.name));
    const Value* image = rec.find("image");
    // A missing image is compared as a null Value, so the test reports a mismatch instead of
    // dereferencing a null pointer.
    if (c.image)
      EXPECT_EQ(image ? *image : Value(), Value(c.image)) << c.name;
    else
      EXPECT_EQ(image, nullptr) << c.name;
  }
}

// A fixed container_name can serve one container, so it goes to the first replica and the others
// fall back to p_web_2 and p_web_3. The replica count may be a text such as "2". With zero
// replicas a service has no records, yet it stays in all_services and has an empty list of names.
TEST(PlanContainers, ReplicasAndContainerName) {
  ContainerPlan plan = plan_of(R"(
services:
  web:
    container_name: web
    deploy: {replicas: 3}
  worker:
    deploy: {replicas: "2"}
  idle:
    deploy: {replicas: 0}
)");
  EXPECT_THAT(names_in_order(plan),
              ElementsAre("web", "p_web_2", "p_web_3", "p_worker_1", "p_worker_2"));
  EXPECT_THAT(texts(*plan.container_names_by_service.find("web")),
              ElementsAre("web", "p_web_2", "p_web_3"));
  EXPECT_TRUE(plan.container_names_by_service.find("idle")->as_list().empty());
  EXPECT_THAT(plan.all_services.names(), ElementsAre("web", "worker", "idle"));
  const Map& third = plan.containers.at(plan.container_by_name.at("p_web_3"));
  EXPECT_EQ(*third.find("num"), Value(3));
  EXPECT_EQ(*third.find("container_name"), Value("web"));
  // The service has no labels of its own, so the planner's start at index 0 with the hash, and
  // index 7 is the container number.
  EXPECT_EQ(third.find("labels")->as_list().at(7), Value("com.docker.compose.container-number=3"));
}

// The last service to claim a name supplies the record, while the place in the list is that of the
// first. Both services still list the name as theirs, so a lookup through service a leads to the
// record of c.
TEST(PlanContainers, DuplicateNameKeepsLaterRecordAtFirstPlace) {
  ContainerPlan plan = plan_of(R"(
services:
  a: {container_name: same, image: a}
  b: {}
  c: {container_name: same, image: c}
)");
  EXPECT_THAT(names_in_order(plan), ElementsAre("same", "p_b_1"));
  EXPECT_EQ(*plan.containers[0].find("image"), Value("c"));
  EXPECT_EQ(plan.container_by_name.at("same"), 0u);
  EXPECT_THAT(texts(*plan.container_names_by_service.find("a")), ElementsAre("same"));
  EXPECT_THAT(texts(*plan.container_names_by_service.find("c")), ElementsAre("same"));
}

// The count includes indirect dependencies, which is why proxy, with one direct dependency, sorts
// last. A link counts as a dependency too. Services with equal counts keep file order, so db comes
// before tool.
TEST(PlanContainers, StartOrderByDependencyCountThenFileOrder) {
  ContainerPlan plan = plan_of(R"(
services:
  app: {depends_on: [db, cache]}
  proxy: {depends_on: [app]}
  db: {}
  cache: {links: ["db:database"]}
  tool: {}
)");
  // proxy: {app, db, cache} 3; app: {db, cache} 2; cache: {db} 1; db, tool: 0.
  EXPECT_THAT(names_in_order(plan),
              ElementsAre("p_db_1", "p_tool_1", "p_cache_1", "p_app_1", "p_proxy_1"));
  // Sorting moves the records, so the index kept for each name has to match the final positions.
  for (size_t i = 0; i < plan.containers.size(); ++i)
    EXPECT_EQ(plan.container_by_name.at(names_in_order(plan)[i]), i);
  // The part after the colon in db:database is an alias of the linked service, so it is stored on
  // db and not on cache, where the link is written.
  const Value* aliases = plan.services.find("db")->get("_aliases");
  ASSERT_NE(aliases, nullptr);
  EXPECT_THAT(aliases->as_set().names(), ElementsAre("database"));
}

// top is written first but needs mid, which in turn needs root. The environment keys come out as
// A, B, C because each base is merged before the service that extends it; merging in file order
// would lose A and r for top.
TEST(PlanContainers, ExtendsResolvedBaseFirstWhateverTheFileOrder) {
  ContainerPlan plan = plan_of(R"(
services:
  top: {extends: mid, environment: {C: "3"}}
  mid: {extends: {service: root}, environment: {B: "2"}}
  root: {image: r, environment: {A: "1"}}
)");
  const Value* env = plan.services.find("top")->get("environment");
  ASSERT_NE(env, nullptr);
  EXPECT_THAT(keys_of(env->as_map()), ElementsAre("A", "B", "C"));
  EXPECT_EQ(*plan.services.find("top")->get("image"), Value("r"));
  // Dependency sets are recomputed without extends afterwards.
  EXPECT_TRUE(plan.services.find("top")->get("_deps")->as_set().empty());
}

// One row of the network table. An empty warning or error means that none is expected, and
// default_net is compared only in rows without an error.
struct NetworkCase {
  const char* yaml;
  Value default_net;
  const char* warning;  // "" for none
  const char* error;    // "" for none
};

// A declared default is the default network; otherwise a single declared network takes that role,
// and with several there is none, shown as null. An unused default causes no warning, while other
// unused networks do. Missing names are collected over all services without repeats, so nope,
// which a and b both use, is listed once. The warning is written even when the plan then fails.
TEST(PlanContainers, NetworkRules) {
  const NetworkCase cases[] = {
      {"services: {a: {}}", "default", "", ""},
      {"networks: {}\nservices: {a: {}}", "default", "", ""},
      {"networks: {backend: null}\nservices: {a: {}}", "backend", "", ""},
      {"networks: {front: {}, back: {}}\nservices: {a: {}, b: {networks: [front, back]}}", Value(),
       "", ""},
      {"networks: {default: null, extra: null}\nservices: {a: {networks: [extra]}}", "default", "",
       ""},
      {"networks: {default: null, red: null, blue: null}\nservices: {a: {networks: {red: {}}}}",
       "default", "WARNING:zorvan-compose:WARNING: unused networks: blue\n", ""},
      {"networks: {red: null, blue: null}\nservices: {a: {networks: [red, nope, gone]}, b: "
       "{networks: "
       "nope}}",
       Value(), "WARNING:zorvan-compose:WARNING: unused networks: blue\n",
       "missing networks: nope,gone"},
      {"networks: {front: null}\nservices: {a: {networks: [back]}}", "front",
       "WARNING:zorvan-compose:WARNING: unused networks: front\n", "missing networks: back"},
      // the implicit default network may be named beside declared ones
      {"networks: {front: null, back: null}\nservices: {a: {networks: [default, front]}, b: "
       "{networks: "
       "{back: {}, default: {}}}}",
       Value(), "", ""},
      {"networks: {front: null}\nservices: {a: {networks: [default]}}", "front",
       "WARNING:zorvan-compose:WARNING: unused networks: front\n", ""},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    std::string error;
    // A text that no row expects, so a result that was never assigned cannot pass for the null of
    // a project without a default network.
    Value default_net = "unset";
    try {
      default_net = plan_of(c.yaml).default_net;
    } catch (const RuntimeError& e) {
      error = e.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning) << c.yaml;
    EXPECT_EQ(error, c.error) << c.yaml;
    if (!*c.error) {
      EXPECT_EQ(default_net, c.default_net) << c.yaml;
    }
  }
}

// Naming default adds it to the plan's networks with a null declaration, but front remains the
// default network because it is the one that was declared.
TEST(PlanContainers, DefaultNamedBesideDeclaredNetworksJoinsThem) {
  ContainerPlan plan =
      plan_of("networks: {front: {}}\nservices: {a: {networks: [front, default]}}");
  EXPECT_EQ(plan.networks, (Map{{"front", Map{}}, {"default", Value()}}));
  EXPECT_EQ(plan.default_net, Value("front"));
}

TEST(PlanContainers, NoDeclaredNetworksGivesDefaultEntry) {
  ContainerPlan plan = plan_of("services: {a: {}}");
  EXPECT_EQ(plan.networks, (Map{{"default", Value()}}));
}

// An explicit option beats the model. Without it, an absent or null x-zorvan means a pod, but a
// map without in_pod, even an empty one, gives a null decision and no pod. The value is kept as
// written: 1 stays the number 1 and still counts as yes.
TEST(PodDecision, OptionThenModelThenDefault) {
  const struct {
    std::optional<bool> option;  // --in-pod
    const char* top;
    Value decision;
    bool has_pod;
  } cases[] = {
      {std::nullopt, "", true, true},
      {std::nullopt, "x-zorvan: null\n", true, true},
      {std::nullopt, "x-zorvan: {}\n", Value(), false},
      {std::nullopt, "x-zorvan: {in_pod: null}\n", Value(), false},
      {std::nullopt, "x-zorvan: {in_pod: false}\n", false, false},
      {std::nullopt, "x-zorvan: {in_pod: true}\n", true, true},
      {std::nullopt, "x-zorvan: {in_pod: 1}\n", 1, true},
      {false, "x-zorvan: {in_pod: true}\n", false, false},
      {true, "x-zorvan: {}\n", true, true},
  };
  for (const auto& c : cases) {
    std::string yaml = std::string(c.top) + "services: {a: {}}";
    PlanInput in = input();
    in.in_pod_option = c.option;
    ContainerPlan plan = plan_containers(model_of(yaml), in);
    EXPECT_EQ(plan.in_pod, c.decision) << yaml;
    EXPECT_EQ(plan.pods.size(), c.has_pod ? 1u : 0u) << yaml;
    // The pod key is present on the record in both cases and is null when there is no pod.
    EXPECT_EQ(*plan.containers.at(0).find("pod"), c.has_pod ? Value("pod_p") : Value()) << yaml;
  }
}

// Binds, anonymous volumes and tmpfs mounts need no declaration. The check is tied to planned
// containers, so a service with zero replicas may name the undeclared volume data without an
// error.
TEST(PlanContainers, NamedVolumesMustBeDeclared) {
  const struct {
    const char* yaml;
    const char* error;  // "" when planning passes
  } cases[] = {
      {"volumes: {db: null}\nservices: {a: {volumes: ['db:/var/lib/db']}}", ""},
      {"services: {a: {volumes: ['/cache', './conf:/etc/conf:ro', '~/x:/x']}}", ""},
      {"services: {a: {volumes: [{type: tmpfs, target: /tmp}]}}", ""},
      {"services: {a: {volumes: ['data:/data']}}", "volume [data] not defined in top level"},
      {"volumes: {other: {}}\nservices: {a: {volumes: [{type: volume, source: data, target: "
       "/d}]}}",
       "volume [data] not defined in top level"},
      {"services: {a: {deploy: {replicas: 0}, volumes: ['data:/data']}}", ""},
      {"services: {a: {volumes: ['a:b:c:d']}}", "could not parse mount a:b:c:d"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The broad catch takes both the missing-volume error and the parse error of a malformed
    // mount, so one table can hold both.
    try {
      plan_of(c.yaml);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.yaml;
  }
}

// Planning writes the computed name into the plan's volume declarations, so code that creates
// volumes can read p_db there without working it out again.
TEST(PlanContainers, NamesDeclaredVolumesInTheProjectVolumes) {
  ContainerPlan plan =
      plan_of("volumes: {db: {driver: local}}\nservices: {a: {volumes: ['db:/var/lib/db']}}");
  EXPECT_EQ(*plan.vols.find("db")->get("name"), Value("p_db"));
}

// A null section, here volumes, and a missing one, here secrets, both end up as empty maps.
TEST(PlanContainers, TopLevelSectionsDefaultToEmpty) {
  ContainerPlan plan = plan_of("volumes: null\nservices: {}");
  EXPECT_TRUE(plan.vols.empty());
  EXPECT_TRUE(plan.declared_secrets.empty());
  EXPECT_TRUE(plan.containers.empty());
  EXPECT_TRUE(plan.all_services.empty());
}

// The replica rows cover the ways a number can be out of range or not whole: a fraction, 1e+300,
// nan, a negative, one above the limit and the largest 64-bit integer. These have to be refused
// before any narrowing conversion. The boolean true is not taken as 1, and the text ten is refused
// although "2" is a valid count.
TEST(PlanContainers, RefusesShapesItCannotPlan) {
  const struct {
    const char* yaml;
    const char* error;
  } cases[] = {
      {"services: {web: {deploy: [1]}}", "service web: deploy must be a map, not list"},
      {"services: {web: {deploy: 3}}", "service web: deploy must be a map, not int"},
      {"services: {web: {deploy: {replicas: 1.5}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not 1.5"},
      {"services: {web: {deploy: {replicas: 1.0e+300}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not 1e+300"},
      {"services: {web: {deploy: {replicas: .nan}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not nan"},
      {"services: {web: {deploy: {replicas: -1}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not -1"},
      {"services: {web: {deploy: {replicas: 10001}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not 10001"},
      {"services: {web: {deploy: {replicas: 9223372036854775807}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not "
       "9223372036854775807"},
      {"services: {web: {deploy: {replicas: ten}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not 'ten'"},
      {"services: {web: {deploy: {replicas: true}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not True"},
      {"services: {web: {deploy: {replicas: [2]}}}",
       "service web: deploy.replicas must be a whole number from 0 to 10000, not list"},
      {"services: [web]", "services must be a map, not list"},
      {"services: {web: null}", "service web must be a map, not NoneType"},
      {"services: {1: {}}", "service name 1 must be a text, not int"},
      {"networks: front\nservices: {web: {}}", "top-level networks must be a map, not str"},
      {"networks: [front]\nservices: {web: {}}", "top-level networks must be a map, not list"},
      {"networks: {1: null}\nservices: {web: {}}",
       "top-level networks: name 1 must be a text, not int"},
      {"volumes: [data]\nservices: {web: {}}", "top-level volumes must be a map, not list"},
      {"secrets: pw\nservices: {web: {}}", "top-level secrets must be a map, not str"},
      {"services: {web: {networks: 5}}",
       "service web: networks must be a map, a list or a name, not int"},
      {"networks: {a: null}\nservices: {web: {networks: [a, 7]}}",
       "service web: networks: network name 7 must be a text, not int"},
      {"services: {web: {container_name: 12}}",
       "service web: container_name must be a text, not int"},
      {"services: {web: {image: 3}}", "service web: image must be a text, not int"},
      {"services: {web: {name: 3}}", "service web: name must be a text, not int"},
      {"services: {web: {volumes: {a: b}}}", "service web: volumes must be a list, not dict"},
      {"x-zorvan: on\nservices: {web: {}}", "x-zorvan must be a map, not bool"},
  };
  // The text is read but not normalized, so these messages come from the planner's own checks.
  for (const auto& c : cases) {
    std::string error;
    try {
      plan_containers(read_yaml(c.yaml, "t.yml").as_map(), input());
    } catch (const ValueError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.yaml;
  }
}

// Services s0 to s9 add up to exactly 100000 containers, which is allowed. The eleventh would make
// 110000, so the error names s10, although each count is within the limit for a single service.
TEST(PlanContainers, RefusesAProjectWithTooManyContainersBeforeBuildingThem) {
  std::string yaml = "services:\n";
  for (int i = 0; i < 11; ++i)
    yaml += "  s" + std::to_string(i) + ": {deploy: {replicas: 10000}}\n";
  EXPECT_THAT([&] { plan_containers(read_yaml(yaml, "t.yml").as_map(), input()); },
              ::testing::ThrowsMessage<ValueError>(::testing::StrEq(
                  "service s10: too many containers to plan, more than 100000 in all")));
}

// A null decision creates no pod but still sets a null pod key on the records; true creates pod_p
// and puts its name on them. The key goes at the end and the records keep their order.
TEST(Transform, SetsPodOnEveryRecordWithoutReordering) {
  std::vector<Map> records = {Map{{"name", "x"}}, Map{{"name", "y"}}};
  auto [pods, out] = transform(Value(), "p", records);
  EXPECT_TRUE(pods.empty());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], (Map{{"name", "y"}, {"pod", Value()}}));
  auto [pods2, out2] = transform(true, "p", records);
  EXPECT_EQ(pods2, (std::vector<Map>{Map{{"name", "pod_p"}}}));
  EXPECT_EQ(out2[0], (Map{{"name", "x"}, {"pod", "pod_p"}}));
}

// The hash label of a service's first container in a plan of `yaml`.
std::string hash_of(const std::string& yaml, const std::string& service) {
  ContainerPlan plan = plan_containers(model_of(yaml), input());
  const Value* names = plan.container_names_by_service.find(service);
  const Map& rec = plan.containers.at(plan.container_by_name.at(names->as_list().at(0).as_str()));
  // The prefix including its equals sign is 30 characters long, so substr(30) leaves just the
  // digest. The service needs at least one container, because the first name is read with at(0).
  for (const auto& label : texts(*rec.find("labels")))
    if (label.starts_with("io.zorvan.compose.config-hash=")) return label.substr(30);
  return {};
}

// A service's hash covers its own keys and the declarations of the networks, volumes and secrets
// it refers to. Editing front therefore changes web but not db, and editing the unused back
// changes neither. The replica count and scale are left out, so scaling does not make existing
// containers look outdated.
TEST(PlanContainers, EachServiceCarriesTheHashOfItsOwnConfiguration) {
  const std::string base = R"(
services:
  web: {image: nginx, networks: [front], volumes: ["data:/d"], secrets: [pw]}
  db: {image: postgres}
networks: {front: {}, back: {}}
volumes: {data: {}, other: {}}
secrets: {pw: {file: ./pw}, unused: {file: ./u}}
)";
  // Replaces the first occurrence, so the searched text must occur in base; if it did not,
  // string::replace would throw for a position past the end.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* row;
    std::string yaml;
    bool web_changes;
    bool db_changes;
  } cases[] = {
      {"another service's key", edited("image: postgres", "image: postgres:17"), false, true},
      {"own key", edited("image: nginx", "image: nginx:2"), true, false},
      {"referenced network", edited("front: {}", "front: {internal: true}"), true, false},
      {"unreferenced network", edited("back: {}", "back: {internal: true}"), false, false},
      {"referenced volume", edited("data: {}", "data: {driver: x}"), true, false},
      {"unreferenced volume", edited("other: {}", "other: {driver: x}"), false, false},
      {"referenced secret", edited("./pw", "./pw2"), true, false},
      {"unreferenced secret", edited("./u}", "./u2}"), false, false},
      {"replica count", edited("image: nginx,", "image: nginx, deploy: {replicas: 2},"), false,
       false},
      {"scale key", edited("image: nginx,", "image: nginx, scale: 3,"), false, false},
  };
  const std::string web = hash_of(base, "web"), db = hash_of(base, "db");
  // Guards the table below: were the label missing, hash_of would give an empty text for both
  // services and the rows that expect no change would pass without testing anything.
  EXPECT_NE(web, db);
  for (const auto& c : cases) {
    EXPECT_EQ(c.web_changes, hash_of(c.yaml, "web") != web) << c.row;
    EXPECT_EQ(c.db_changes, hash_of(c.yaml, "db") != db) << c.row;
  }
}

// deploy.replicas beats the scale key, so api gets 3 containers and not 1. The option beats both:
// api=0 removes its containers and web=1 lowers the 2 from the model. An override for an unknown
// service is an error rather than being ignored.
TEST(PlanContainers, ScaleKeyAndScaleOption) {
  const std::string yaml = R"(
services:
  web: {scale: 2}
  api: {deploy: {replicas: 3}, scale: 1}
)";
  EXPECT_THAT(names_in_order(plan_of(yaml)),
              ElementsAre("p_web_1", "p_web_2", "p_api_1", "p_api_2", "p_api_3"));
  EXPECT_THAT(names_in_order(plan_of(
                  yaml, {parse_replica_override("web=1"), parse_replica_override("api=0")})),
              ElementsAre("p_web_1"));
  EXPECT_THAT([&] { plan_of(yaml, {parse_replica_override("nope=1")}); },
              ::testing::ThrowsMessage<ValueError>(
                  ::testing::StrEq("--scale nope=1: no such service: nope")));
}

// Both bounds are included, so 0 and 10000 pass and 10001 does not. The original text is kept in
// given, so that a later error can quote the option as it was typed.
TEST(ReplicaOverride, ServiceEqualsAWholeNumberUpToTheBound) {
  const struct {
    const char* given;
    const char* service;
    int64_t replicas;
  } good[] = {{"web=0", "web", 0}, {"web=10000", "web", 10000}};
  for (const auto& g : good) {
    const ReplicaOverride got = parse_replica_override(g.given);
    EXPECT_EQ(g.given, got.given);
    EXPECT_EQ(g.service, got.service) << g.given;
    EXPECT_EQ(g.replicas, got.replicas) << g.given;
  }
  // Trailing characters count as an error, so 2x is not read as 2, and neither a missing number
  // nor a missing equals sign has a default.
  for (const char* bad : {"web", "web=-1", "web=10001", "web=", "web=2x", "web=1.5"})
    EXPECT_THAT([&] { parse_replica_override(bad); },
                ::testing::ThrowsMessage<ValueError>(::testing::StrEq(
                    std::string("--scale ") + bad +
                    ": expected SERVICE=NUM with NUM a whole number from 0 to 10000")))
        << bad;
}

}  // namespace
}  // namespace zc
