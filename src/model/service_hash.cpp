#include "model/service_hash.h"

#include "model/digest.h"
#include "model/json.h"

namespace zc {

namespace {

// The top-level entries that the service's `key` list names: by the source of
// a long form, the part before ":" of a volume text (none: anonymous), the
// text itself for secrets and configs.
Map referenced_entries(const Map& svc, std::string_view key, const Map& top, bool volume_text) {
  Map out;
  const Value* list = svc.find(key);
  if (!list || !list->is_list()) return out;
  for (const Value& entry : list->as_list()) {
    std::string name;
    if (entry.is_str() && volume_text) {
      const std::string& text = entry.as_str();
      size_t colon = text.find(':');
      if (colon == std::string::npos) continue;  // an anonymous volume
      name = text.substr(0, colon);
    } else if (entry.is_str()) {
      name = entry.as_str();
    } else if (const Value* source = entry.is_map() ? entry.as_map().find("source") : nullptr;
               source && source->is_str()) {
      name = source->as_str();
    } else {
      continue;
    }
    if (const Value* def = top.find(name); def && !out.contains(name)) out.set(name, *def);
  }
  return out;
}

}  // namespace

std::string service_config_hash(const Map& svc, const std::vector<std::string>& network_names,
                                const TopLevelSections& top) {
  Map own;
  own.reserve(svc.size());
  for (const auto& [key, value] : svc) {
    // The watch rules are the tool's, not the container's: editing them
    // recreates nothing.
    if (key.is_str() &&
        (key.as_str().starts_with("_") || key.as_str() == "scale" || key.as_str() == "develop"))
      continue;
    if (key.is_str() && key.as_str() == "deploy" && value.is_map() &&
        value.as_map().contains("replicas")) {
      Map deploy = value.as_map();
      deploy.erase("replicas");
      if (!deploy.empty()) own.set(key, std::move(deploy));
      continue;
    }
    own.set(key, value);
  }
  Map networks;
  for (const auto& name : network_names)
    if (const Value* def = top.networks.find(name)) networks.set(name, *def);

  Map whole;
  whole.set("service", std::move(own));
  whole.set("networks", std::move(networks));
  whole.set("volumes", referenced_entries(svc, "volumes", top.volumes, true));
  whole.set("secrets", referenced_entries(svc, "secrets", top.secrets, false));
  whole.set("configs", referenced_entries(svc, "configs", top.configs, false));
  Sha256 digest;
  to_json(Value(std::move(whole)), [&](std::string_view piece) { digest.update(piece); });
  return digest.hex_digest();
}

}  // namespace zc
