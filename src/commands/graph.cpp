// The `graph` command: the stack as a DOT or Mermaid picture, on standard
// output or in a file. It starts no engine process.
#include "commands/graph.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "args/argparse.h"
#include "base/folder.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/context.h"
#include "model/build_section.h"
#include "model/container_record.h"
#include "model/depends_on.h"
#include "model/deps.h"
#include "model/mounts.h"
#include "model/ports.h"
#include "model/service_networks.h"
#include "model/shapes.h"

namespace zc {

namespace {

// Keeps the order of first appearance, which fixes the order of nodes in the picture; a sorted set
// would lose it.
void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The compose names of the networks a container joins: none when it shares
// another's network stack.
std::vector<std::string> network_names(const Project& project, const Map& cnt) {
  std::vector<std::string> names;
  // A null network_mode counts as not set, so the container's networks are still read.
  if (const Value* mode = cnt.find("network_mode"); mode && !mode->is_null()) return names;
  for (ServiceNetwork& net : read_networks(record_service(cnt), cnt, project.default_net))
    names.push_back(std::move(net.name));
  return names;
}

// The compose names of the named volumes a container mounts.
std::vector<std::string> volume_names(const Project& project, const Map& cnt) {
  std::vector<std::string> names;
  const Value* volumes = cnt.find("volumes");
  if (!volumes || !volumes->is_list()) return names;
  for (const Value& entry : volumes->as_list()) {
    // The short and long forms of a volume entry are resolved to one mount record first, so a
    // single test on type and source covers both. Binds and volumes without a source name fail the
    // test below and get no node.
    const Map mount = get_mnt_dict(project.vols, project.project_name, project.dirname, cnt, entry);
    const Value* type = mount.find("type");
    const Value* source = mount.find("source");
    if (type && type->is_str() && type->as_str() == "volume" && source && source->is_str() &&
        !source->as_str().empty())
      add_once(names, source->as_str());
  }
  return names;
}

// A build context as the compose file would name it: relative to the
// project directory when inside it.
std::string context_text(const Project& project, std::string context) {
  // The slash in the prefix matters: with the project in /srv/app, /srv/app/web becomes ./web, but
  // /srv/app2 is another directory and stays absolute.
  if (context == project.dirname) return ".";
  if (context.starts_with(project.dirname + "/"))
    return "./" + context.substr(project.dirname.size() + 1);
  return context;
}

// A build section takes precedence over an image name. With neither, the text is empty and
// label_lines drops the image line.
std::string image_text(const Project& project, const Map& cnt) {
  if (std::optional<BuildSection> build = read_build(record_service(cnt), cnt))
    return "build " + context_text(project, build->context);
  return record_image(cnt).value_or("");
}

std::vector<std::string> port_texts(const Map& cnt) {
  std::vector<std::string> ports;
  for (PortMapping& port : read_ports(cnt)) ports.push_back(std::move(port.text));
  return ports;
}

// The label content shared by both formats, as plain text that each writer escapes in its own way.
// The name comes first and is always there, so the list is never empty. The replica count shows
// only when it differs from 1.
std::vector<std::string> label_lines(const GraphService& service) {
  std::vector<std::string> lines{service.name};
  if (!service.image.empty()) lines.push_back("image: " + service.image);
  if (!service.ports.empty())
    lines.push_back("ports: " + fmt::format("{}", fmt::join(service.ports, ", ")));
  if (service.replicas != 1) lines.push_back(fmt::format("replicas: {}", service.replicas));
  return lines;
}

// A DOT quoted string: only '"' and '\' need escaping; a line break is "\n".
std::string dot_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // The backslash is added in front and the character itself still follows at the end of the
    // loop, so a"b becomes a\"b within the outer quotes.
    if (c == '"' || c == '\\') out += '\\';
    // A real line break is replaced by the two characters of the DOT escape; the continue keeps
    // the raw break out of the output.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Mermaid's label text within double quotes: quotes and the characters its
// HTML labels read as markup are written as entities.
std::string mermaid_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"':
        out += "#quot;";
        break;
      case '<':
        out += "#lt;";
        break;
      case '>':
        out += "#gt;";
        break;
      // The number sign starts an entity, so it must be escaped too, or a name holding "#lt;"
      // would be shown as "<". Working one character at a time keeps the entities added here from
      // being escaped again.
      case '#':
        out += "#35;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// Builds the format-neutral picture that graph_dot and graph_mermaid print. Each service is drawn
// once, from its first planned container, with its replicas only counted.
StackGraph stack_graph(const Project& project, const NameSet& excluded) {
  StackGraph graph;
  graph.project = project.project_name;
  for (const std::string& name : project.service_names()) {
    if (excluded.contains(name)) continue;
    const Value* names = project.container_names_by_service.find(name);
    // A service without planned containers has no record to read, so it gets no node.
    const Map* cnt = names && names->is_list() && !names->as_list().empty()
                         ? project.container(names->as_list().front().as_str())
                         : nullptr;
    if (!cnt) continue;
    GraphService service{name,
                         image_text(project, *cnt),
                         port_texts(*cnt),
                         names->as_list().size(),
                         network_names(project, *cnt),
                         volume_names(project, *cnt)};
    // Shared networks and volumes are collected from the services shown, so one that only excluded
    // services use does not appear.
    for (const auto& net : service.networks) add_once(graph.networks, net);
    for (const auto& vol : service.volumes) add_once(graph.volumes, vol);
    // An edge runs from the dependent to its dependency, and is dropped when the dependency is
    // excluded.
    for (const Dependency& dep : read_depends_on(name, *cnt))
      if (!excluded.contains(dep.service))
        graph.edges.push_back(
            {name, dep.service, std::string(condition_name(dep.condition)), dep.required});
    // Moved last, as the loops above still read its networks and volumes.
    graph.services.push_back(std::move(service));
  }
  return graph;
}

// Writes all nodes first, then the dependency edges, then the links to networks and volumes. The
// prefix in each id keeps kinds apart: a service and a volume both called "db" become "service:db"
// and "volume:db", while their labels show the plain name.
std::string graph_dot(const StackGraph& graph) {
  std::string out = fmt::format("digraph {} {{\n", dot_quoted(graph.project));
  out += "  rankdir=LR;\n";
  out += "  node [fontname=\"Helvetica\"];\n";
  out += "  edge [fontname=\"Helvetica\"];\n";
  for (const auto& service : graph.services) {
    std::string label;
    for (const auto& line : label_lines(service)) label += line + "\n";
    // Drops the line break after the last line. This relies on label_lines giving at least one
    // line; pop_back on an empty string is undefined.
    label.pop_back();
    out += fmt::format("  {} [shape=box, style=rounded, label={}];\n",
                       dot_quoted("service:" + service.name), dot_quoted(label));
  }
  for (const auto& net : graph.networks)
    out += fmt::format("  {} [shape=ellipse, label={}];\n", dot_quoted("network:" + net),
                       dot_quoted("network " + net));
  for (const auto& vol : graph.volumes)
    out += fmt::format("  {} [shape=cylinder, label={}];\n", dot_quoted("volume:" + vol),
                       dot_quoted("volume " + vol));
  // An optional dependency is drawn dashed, a required one with the default solid line.
  for (const auto& edge : graph.edges)
    out += fmt::format("  {} -> {} [label={}{}];\n", dot_quoted("service:" + edge.from),
                       dot_quoted("service:" + edge.to), dot_quoted(edge.condition),
                       edge.required ? "" : ", style=dashed");
  // Network and volume links have no arrowhead, since they show membership and not an order of
  // start.
  for (const auto& service : graph.services) {
    for (const auto& net : service.networks)
      out += fmt::format("  {} -> {} [dir=none, style=dotted];\n",
                         dot_quoted("service:" + service.name), dot_quoted("network:" + net));
    for (const auto& vol : service.volumes)
      out += fmt::format("  {} -> {} [dir=none, style=dotted];\n",
                         dot_quoted("service:" + service.name), dot_quoted("volume:" + vol));
  }
  out += "}\n";
  return out;
}

std::string graph_mermaid(const StackGraph& graph) {
  // Mermaid's node ids are words: numbered ids keep any name safe.
  std::map<std::string, std::string> service_id, network_id, volume_id;
  // Ids are the kind's letter and the position in the graph, so the first service is s0 and the
  // first volume v0. Separate maps let a network and a volume share a name without sharing a node.
  for (size_t i = 0; i < graph.services.size(); ++i)
    service_id[graph.services[i].name] = fmt::format("s{}", i);
  for (size_t i = 0; i < graph.networks.size(); ++i)
    network_id[graph.networks[i]] = fmt::format("n{}", i);
  for (size_t i = 0; i < graph.volumes.size(); ++i)
    volume_id[graph.volumes[i]] = fmt::format("v{}", i);

  std::string out = "flowchart LR\n";
  for (const auto& service : graph.services) {
    std::string label;
    // Each line is escaped before it is joined: escaping the finished label would turn the <br/>
    // breaks into visible text.
    for (const auto& line : label_lines(service)) {
      if (!label.empty()) label += "<br/>";
      label += mermaid_text(line);
    }
    out += fmt::format("  {}[\"{}\"]\n", service_id[service.name], label);
  }
  // The bracket style sets the shape: square brackets for a service box, ([ ]) for a rounded
  // network node and [( )] for a volume cylinder.
  for (const auto& net : graph.networks)
    out += fmt::format("  {}([\"network {}\"])\n", network_id[net], mermaid_text(net));
  for (const auto& vol : graph.volumes)
    out += fmt::format("  {}[(\"volume {}\")]\n", volume_id[vol], mermaid_text(vol));
  // A solid arrow marks a required dependency and a dotted one an optional dependency, with the
  // condition as the text on the arrow.
  for (const auto& edge : graph.edges)
    out += fmt::format("  {} {}|{}| {}\n", service_id[edge.from], edge.required ? "-->" : "-.->",
                       edge.condition, service_id[edge.to]);
  for (const auto& service : graph.services) {
    for (const auto& net : service.networks)
      out += fmt::format("  {} -.- {}\n", service_id[service.name], network_id[net]);
    for (const auto& vol : service.volumes)
      out += fmt::format("  {} -.- {}\n", service_id[service.name], volume_id[vol]);
  }
  return out;
}

// The choices limit --format to the two writers, which lets GraphRequest reduce it to a single
// flag.
void compose_graph_parse(ArgParser& p) {
  p.add({.names = {"--format"},
         .default_value = "dot",
         .choices = {"dot", "mermaid"},
         .help = "Graphviz DOT (render with dot -Tsvg) or a Mermaid flowchart (default: dot)."});
  p.add({.names = {"-o", "--output"},
         .metavar = "FILE",
         .help = "Write the picture to FILE instead of standard output."});
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "SERVICE",
         .help = "Show only these services and their dependencies."});
}

namespace {

// The options of one `graph` call. from_options fills the fields by position, so their order must
// match its initializers.
struct GraphRequest {
  std::vector<std::string> services;  // with their dependencies; none: every service
  bool mermaid = false;               // else DOT
  std::optional<std::string> output;  // none: standard output

  static GraphRequest from_options(const Options& args) {
    return {opt_list(args, "services"), opt_str(args, "format").value_or("dot") == "mermaid",
            opt_str(args, "output")};
  }
};

}  // namespace

// Checks the names, builds the graph, renders it and only then writes. It awaits nothing; the
// co_return is what makes it a coroutine, as the handler type needs.
HandlerResult compose_graph(const CommandContext& compose, const Options& args) {
  const GraphRequest request = GraphRequest::from_options(args);
  compose.project.assert_services(request.services);
  const StackGraph graph =
      stack_graph(compose.project, get_excluded(compose.project.services, request.services));
  // The text is complete before the output file is touched, so a failure while reading the project
  // leaves an existing file as it was.
  const std::string text = request.mermaid ? graph_mermaid(graph) : graph_dot(graph);
  if (request.output)
    write_file_at(
        *request.output, [&](const TextSink& put) { put(text); }, 0644);
  else
    print_out(text);
  co_return std::nullopt;
}

}  // namespace zc
