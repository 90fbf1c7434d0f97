/*
 * Works out which networks a container joins, under which engine names, and writes the options
 * both for creating a network and for attaching a container. Network keys come from the record
 * through networks_of, and engine_name turns each into the engine's name. network_requirements and
 * get_net_args share these two helpers, so the network that is provided and the one the container
 * is attached to carry the same name. get_network_create_args works separately, from a declaration
 * and a name already resolved.
 */
#include "translate/networks.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "base/log.h"
#include "model/container_record.h"
#include "model/labels.h"
#include "model/project.h"
#include "model/service_networks.h"
#include "model/shapes.h"
#include "translate/record_fields.h"

namespace zc {

namespace {

// Blank-only text has to return early: both searches would give npos, which is no valid start for
// substr.
std::string trim(std::string_view text) {
  const char* blanks = " \t\n\r\f\v";
  size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(blanks);
  return std::string(text.substr(b, e - b + 1));
}

bool flag(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v && is_true(*v);
}

// The text of a key whose value counts as true; empty otherwise.
const Map& net_mapping(const Value* v, const std::string& net_name, std::string_view what) {
  // The empty map is static because a reference is returned; a local one would dangle. Otherwise
  // the result refers into `*v`, which must outlive its use.
  static const Map k_empty;
  if (!v || v->is_null()) return k_empty;
  if (!v->is_map())
    throw ValueError(fmt::format("network \"{}\": {} must be a mapping", net_name, what));
  return v->as_map();
}

// The declaration of network key `key`; null reads as an empty map.
const Map& declaration(const Project& compose, const Map& cnt, const std::string& key) {
  // A key that is not declared at all reads like a null declaration, so it raises no error here
  // and gets the default name.
  static const Map k_empty;
  const Value* decl = compose.networks.find(key);
  if (!decl || decl->is_null()) return k_empty;
  if (!decl->is_map())
    throw ValueError(
        fmt::format("service \"{}\": top-level network \"{}\" must be a mapping or empty",
                    record_service(cnt), key));
  return decl->as_map();
}

// The first match wins. For key "back" in project "shop": `external: {name: corp}` gives "corp",
// `name: inner` gives "inner", `external: true` alone gives "back", and an empty declaration gives
// "shop_back". The key stays without prefix when external, since such a network does not belong to
// the project.
std::string engine_name(const Project& compose, const Map& cnt, const std::string& key) {
  const Map& decl = declaration(compose, cnt, key);
  const Value* external = decl.find("external");
  if (external && external->is_map()) {
    std::string name = true_text(external->as_map(), "name");
    if (!name.empty()) return name;
  }
  std::string name = true_text(decl, "name");
  if (!name.empty()) return name;
  if (external && is_true(*external)) return key;
  return compose.project_name + "_" + key;
}

// The project's default network is passed along for records that name no network.
std::vector<ServiceNetwork> networks_of(const Project& compose, const Map& cnt) {
  return read_networks(record_service(cnt), cnt, compose.default_net);
}

}  // namespace

std::vector<std::string> get_network_create_args(const Map& net_desc, const std::string& proj_name,
                                                 const std::string& net_name) {
  std::vector<std::string> args{"create"};
  // The project's own labels come first, followed by those of the declaration.
  for (std::string& label : created_object_labels(proj_name)) args.push_back(std::move(label));
  const Value* labels = net_desc.find("labels");
  for (const Value& label : norm_as_list(labels ? *labels : Value()))
    args.insert(args.end(), {"--label", text_form(label)});
  if (flag(net_desc, "internal")) args.push_back("--internal");
  if (std::string driver = true_text(net_desc, "driver"); !driver.empty())
    args.insert(args.end(), {"--driver", driver});
  for (const auto& [key, value] :
       net_mapping(net_desc.find("driver_opts"), net_name, "driver_opts"))
    args.insert(args.end(), {"--opt", text_form(key) + "=" + text_form(value)});
  const Map& ipam = net_mapping(net_desc.find("ipam"), net_name, "ipam");
  // "default" means the engine's own choice, so it is treated like a missing driver and gives no
  // option.
  if (std::string driver = true_text(ipam, "driver"); !driver.empty() && driver != "default")
    args.insert(args.end(), {"--ipam-driver", driver});
  if (flag(net_desc, "enable_ipv6")) args.push_back("--ipv6");
  if (const Value* config = ipam.find("config"); config && !config->is_null()) {
    // A single mapping is accepted as a list of one. `configs` is a copy that lives through the
    // loop, which keeps the reference `conf` below valid.
    List configs = config->is_list() ? config->as_list() : List{*config};
    for (const Value& entry : configs) {
      const Map& conf = net_mapping(&entry, net_name, "ipam.config entry");
      // Each entry can add its own group of subnet, range and gateway, in this order; empty values
      // are left out.
      for (auto [key, option] :
           {std::pair{"subnet", "--subnet"}, std::pair{"ip_range", "--ip-range"},
            std::pair{"gateway", "--gateway"}})
        if (std::string v = true_text(conf, key); !v.empty()) args.insert(args.end(), {option, v});
    }
  }
  // The name is the positional argument and closes the list.
  args.push_back(net_name);
  return args;
}

std::vector<Requirement> network_requirements(const Project& project, const Map& cnt) {
  std::vector<Requirement> needs;
  const std::string mode = true_text(cnt, "network_mode");
  // With a mode such as "host" or "container:x" no compose network has to exist, so none is asked
  // for. The prefix test also accepts "bridge" followed by further text.
  if (!mode.empty() && !mode.starts_with("bridge")) return needs;
  // The declaration travels with the name, so that a missing network can be created without
  // looking up the project again.
  for (const ServiceNetwork& net : networks_of(project, cnt))
    needs.push_back({Requirement::Kind::Network,
                     engine_name(project, cnt, net.name),
                     declaration(project, cnt, net.name),
                     {},
                     {}});
  return needs;
}

std::vector<std::string> get_net_args(const Project& compose, const Map& cnt) {
  std::vector<std::string> args;
  // The mode decides two things: which --network option is written at once, and whether `bridge`
  // is set, on which the default network and the aliases below depend.
  const std::string mode = true_text(cnt, "network_mode");
  bool bridge = false;
  if (mode.empty()) {
    bridge = true;
  } else if (mode == "none") {
  } else if (mode == "host") {
    args.push_back("--network=host");
  } else if (mode.starts_with("slirp4netns") || mode == "private" || mode.starts_with("pasta") ||
             mode.starts_with("ns:")) {
    args.push_back("--network=" + mode);
  } else if (mode.starts_with("service:")) {
    // "service: db" is cut after the first colon and trimmed to "db"; the container then shares
    // the network of that service's first container.
    const std::string service = trim(mode.substr(mode.find(':') + 1));
    args.push_back("--network=container:" + compose.first_container_of(service));
  } else if (mode.starts_with("container:")) {
    args.push_back("--network=container:" + trim(mode.substr(mode.find(':') + 1)));
  } else if (mode.starts_with("bridge")) {
    bridge = true;
  } else {
    log_critical("unknown network_mode [{}]", mode);
    throw ExitRequest{1};
  }

  // Aliases are gathered in a fixed order: service name, `_aliases`, then those of each network.
  // They form one pool, not a list per network, and repeated names are kept.
  std::vector<std::string> aliases;
  if (const Value* s = cnt.find("service_name"); s && !s->is_null())
    aliases.push_back(text_form(*s));
  if (const Value* links = cnt.find("_aliases"); links && !links->is_null()) {
    if (links->is_set())
      for (const std::string& alias : links->as_set()) aliases.push_back(alias);
    else
      for (const Value& alias : norm_as_list(*links)) aliases.push_back(text_form(alias));
  }
  const std::vector<ServiceNetwork> nets = networks_of(compose, cnt);
  for (const ServiceNetwork& net : nets)
    aliases.insert(aliases.end(), net.aliases.begin(), net.aliases.end());

  const Value* container_mac = cnt.find("mac_address");
  // With several networks an address must be tied to its network, so it goes inside that network's
  // option; the separate --ip and --mac-address forms serve the other case.
  if (nets.size() > 1) {
    if (container_mac && !container_mac->is_null()) {
      for (const ServiceNetwork& net : nets) {
        if (net.mac_address_written)
          throw RuntimeError(fmt::format(
              "conflicting mac addresses {} and {}:specifying mac_address on both container and "
              "network level is not supported",
              text_form(*container_mac), *net.mac_address_written));
      }
    }
    for (size_t i = 0; i < nets.size(); ++i) {
      const ServiceNetwork& net = nets[i];
      std::vector<std::string> options;
      if (!net.ipv4_address.empty()) options.push_back("ip=" + net.ipv4_address);
      if (!net.ipv6_address.empty()) options.push_back("ip=" + net.ipv6_address);
      std::string mac = net.mac_address;
      // The container's own MAC address goes to the first network alone, because repeating it
      // would put the same address on several interfaces.
      if (mac.empty() && i == 0) mac = true_text(cnt, "mac_address");
      if (!mac.empty()) options.push_back("mac=" + mac);
      std::string arg = "--network=" + engine_name(compose, cnt, net.name);
      if (!options.empty()) arg += fmt::format(":{}", fmt::join(options, ","));
      args.push_back(std::move(arg));
    }
  } else {
    // At most one network is left here. Without any, bridge mode names the engine's plain "bridge"
    // network explicitly.
    if (bridge)
      args.push_back(nets.empty() ? "--network=bridge"
                                  : "--network=" + engine_name(compose, cnt, nets.front().name));
    if (!nets.empty() && !nets.front().ipv4_address.empty())
      args.push_back("--ip=" + nets.front().ipv4_address);
    if (!nets.empty() && !nets.front().ipv6_address.empty())
      args.push_back("--ip6=" + nets.front().ipv6_address);
    if (std::string mac = true_text(cnt, "mac_address"); !mac.empty())
      args.push_back("--mac-address=" + mac);
  }

  // Outside bridge mode the gathered aliases are dropped, as the container then has no network of
  // its own in which to be found by name.
  if (bridge)
    for (const std::string& alias : aliases) args.push_back("--network-alias=" + alias);
  return args;
}

}  // namespace zc
