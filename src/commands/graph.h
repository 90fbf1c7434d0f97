// The stack as a picture: services as nodes (image, published ports,
// replicas), dependencies as edges labelled with their condition, networks
// and volumes as nodes that the services using them share. Drawn as
// Graphviz DOT or as a Mermaid flowchart; read from the plan alone.
#pragma once

#include <string>
#include <vector>

#include "model/project.h"

namespace zc {

struct GraphService {
  std::string name;
  std::string image;  // or "build <context>" for an image built here
  std::vector<std::string> ports;
  size_t replicas = 1;
  std::vector<std::string> networks;  // compose names
  std::vector<std::string> volumes;   // compose names of named volumes
};

struct GraphEdge {
  std::string from;       // the dependent service
  std::string to;         // what it depends on
  std::string condition;  // "service_started", ...
  bool required = true;
};

struct StackGraph {
  std::string project;
  std::vector<GraphService> services;  // in the project's order
  std::vector<GraphEdge> edges;
  std::vector<std::string> networks;  // used by the services shown, first use first
  std::vector<std::string> volumes;
};

// The graph of the services not in `excluded`.
StackGraph stack_graph(const Project& project, const NameSet& excluded);

std::string graph_dot(const StackGraph& graph);
std::string graph_mermaid(const StackGraph& graph);

}  // namespace zc
