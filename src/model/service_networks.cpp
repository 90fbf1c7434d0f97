/*
 * Brings the map, list and single-name forms of a service's networks to one vector. Every name,
 * the default included, passes through the same check, so each entry returned has a text name.
 * Only the map form can fill in aliases and addresses.
 */
#include "model/service_networks.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "model/shapes.h"

namespace zc {

std::vector<ServiceNetwork> read_networks(const std::string& service, const Map& svc,
                                          const Value& default_net) {
  std::vector<ServiceNetwork> out;
  // The returned reference points into out and is invalid once another entry is added, so the map
  // branch finishes with one network before adding the next.
  auto add = [&](const Value& name) -> ServiceNetwork& {
    if (!name.is_str())
      throw ValueError(fmt::format("service {}: networks: network name {} must be a text, not {}",
                                   service, text_form(name), kind_name(name.kind())));
    out.emplace_back().name = name.as_str();
    return out.back();
  };
  const Value* nets = svc.find("networks");
  if (!nets || is_empty(*nets)) {
    // A null default leaves the result empty.
    if (!default_net.is_null()) add(default_net);
  } else if (nets->is_map()) {
    for (const auto& [name, settings] : nets->as_map()) {
      ServiceNetwork& net = add(name);
      if (settings.is_null()) continue;
      if (!settings.is_map())
        throw ValueError(
            fmt::format("service \"{}\": networks.{} must be a mapping", service, net.name));
      const Map& s = settings.as_map();
      if (const Value* aliases = s.find("aliases"))
        for (const Value& alias : norm_as_list(*aliases)) net.aliases.push_back(text_form(alias));
      net.ipv4_address = true_text(s, "ipv4_address");
      net.ipv6_address = true_text(s, "ipv6_address");
      // The dot is part of a single key; no nested map is looked up.
      net.mac_address = true_text(s, "x-zorvan.mac_address");
      // Kept apart from mac_address because true_text turns false into an empty text: a written
      // false leaves mac_address empty but still sets this field.
      if (const Value* mac = s.find("x-zorvan.mac_address"); mac && !mac->is_null())
        net.mac_address_written = text_form(*mac);
    }
  } else if (nets->is_list()) {
    for (const Value& name : nets->as_list()) add(name);
  } else if (nets->is_str()) {
    add(*nets);
  } else {
    throw ValueError(fmt::format("service {}: networks must be a map, a list or a name, not {}",
                                 service, kind_name(nets->kind())));
  }
  return out;
}

}  // namespace zc
