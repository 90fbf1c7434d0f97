/*
 * Checks the graph drawn from a project and its two text forms. stack_graph reads a planned
 * project, less a set of excluded services, into lists of services, edges, networks and volumes.
 * graph_dot and graph_mermaid then write such a graph as text. The text tests build their graph by
 * hand, so they do not depend on how a project is read.
 */
#include "commands/graph.h"

#include <gtest/gtest.h>

#include "commands/planned_stack.h"
#include "model/deps.h"

namespace zc::testing {
namespace {

// web waits for api started, api for db healthy (not required); db keeps its
// data in a named volume; web alone is on the front network.
const char* const k_stack = R"(services:
  web:
    image: nginx
    ports: ["8080:80", {target: 53, published: 5353, protocol: udp}]
    networks: [front, default]
    depends_on: [api]
  api:
    build: ./api
    deploy: {replicas: 2}
    depends_on:
      db: {condition: service_healthy, required: false}
  db:
    image: "postgres:16"
    volumes: ["data:/var/lib/postgresql/data", "./init:/docker-entrypoint-initdb.d"]
    network_mode: none
volumes:
  data: {}
networks:
  front: {}
)";

TEST(StackGraph, ReadsServicesEdgesNetworksAndVolumes) {
  PlannedStack stack(k_stack);
  const StackGraph graph = stack_graph(stack.project, {});
  ASSERT_EQ(3u, graph.services.size());
  const GraphService& web = graph.services[0];
  EXPECT_EQ("web", web.name);
  EXPECT_EQ("nginx", web.image);
  // The long port form is brought to the short one; udp is appended, while tcp, the default, is
  // not shown.
  EXPECT_EQ((std::vector<std::string>{"8080:80", "5353:53/udp"}), web.ports);
  EXPECT_EQ((std::vector<std::string>{"front", "default"}), web.networks);
  // api has no image, so its build context stands in for one.
  EXPECT_EQ("build ./api", graph.services[1].image);
  EXPECT_EQ(2u, graph.services[1].replicas);
  // A project that declares networks but no "default" puts a service that
  // names none on the first one.
  EXPECT_EQ((std::vector<std::string>{"front"}), graph.services[1].networks);
  // network_mode none takes db off the networks, including the one a service gets by default.
  EXPECT_TRUE(graph.services[2].networks.empty());
  // The ./init bind mount is left out; named volumes alone count.
  EXPECT_EQ((std::vector<std::string>{"data"}), graph.services[2].volumes);
  ASSERT_EQ(2u, graph.edges.size());
  EXPECT_EQ("web", graph.edges[0].from);
  EXPECT_EQ("api", graph.edges[0].to);
  EXPECT_EQ("service_started", graph.edges[0].condition);
  EXPECT_EQ("service_healthy", graph.edges[1].condition);
  // An optional dependency is still an edge, marked as not required.
  EXPECT_FALSE(graph.edges[1].required);
  EXPECT_EQ((std::vector<std::string>{"front", "default"}), graph.networks);
  EXPECT_EQ((std::vector<std::string>{"data"}), graph.volumes);
}

TEST(StackGraph, DrawsOnlyTheSelectedServicesAndWhatTheyNeed) {
  PlannedStack stack(k_stack);
  // The set holds what api does not need, here web; db stays because api depends on it.
  const StackGraph graph =
      stack_graph(stack.project, get_excluded(stack.project.services, {"api"}));
  ASSERT_EQ(2u, graph.services.size());
  EXPECT_EQ("api", graph.services[0].name);
  EXPECT_EQ("db", graph.services[1].name);
  ASSERT_EQ(1u, graph.edges.size());
  // default was used by web alone, so it goes along with web.
  EXPECT_EQ((std::vector<std::string>{"front"}), graph.networks);
}

// The two services depend on each other, so the writers must cope with a cycle. One replica and
// three, and a name with quotes, cover the branches of the label text.
StackGraph small_graph() {
  StackGraph graph;
  graph.project = "proj";
  graph.services = {{"web", "nginx", {"8080:80"}, 1, {"default"}, {}},
                    {"db", "my \"db\"", {}, 3, {}, {"data"}}};
  graph.edges = {{"web", "db", "service_healthy", true}, {"db", "web", "service_started", false}};
  graph.networks = {"default"};
  graph.volumes = {"data"};
  return graph;
}

TEST(GraphText, Dot) {
  // Node names carry their kind, so a service and a network of the same name stay apart. The
  // replica count is written for 3 but not for 1. In this raw string \n is a backslash and an n,
  // as DOT expects.
  EXPECT_EQ(R"(digraph "proj" {
  rankdir=LR;
  node [fontname="Helvetica"];
  edge [fontname="Helvetica"];
  "service:web" [shape=box, style=rounded, label="web\nimage: nginx\nports: 8080:80"];
  "service:db" [shape=box, style=rounded, label="db\nimage: my \"db\"\nreplicas: 3"];
  "network:default" [shape=ellipse, label="network default"];
  "volume:data" [shape=cylinder, label="volume data"];
  "service:web" -> "service:db" [label="service_healthy"];
  "service:db" -> "service:web" [label="service_started", style=dashed];
  "service:web" -> "network:default" [dir=none, style=dotted];
  "service:db" -> "volume:data" [dir=none, style=dotted];
}
)",
            graph_dot(small_graph()));
}

TEST(GraphText, Mermaid) {
  // Nodes are numbered by position within their kind, so names appear in labels only. Quotes
  // become #quot; here, where DOT uses a backslash.
  EXPECT_EQ(R"(flowchart LR
  s0["web<br/>image: nginx<br/>ports: 8080:80"]
  s1["db<br/>image: my #quot;db#quot;<br/>replicas: 3"]
  n0(["network default"])
  v0[("volume data")]
  s0 -->|service_healthy| s1
  s1 -.->|service_started| s0
  s0 -.- n0
  s1 -.- v0
)",
            graph_mermaid(small_graph()));
}

}  // namespace
}  // namespace zc::testing
