#include "model/deps.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "base/errors.h"
#include "base/log.h"
#include "model/merge.h"
#include "model/shapes.h"

namespace zc {

namespace {

const std::string& name_entry(const Value& v, const std::string& service, const char* key) {
  if (!v.is_str())
    throw ValueError(fmt::format("service [{}]: [{}] entry {} must be a name", service, key,
                                 text_form(v)));
  return v.as_str();
}

void add_depends_on(const Map& service, const std::string& name, NameSet& deps) {
  const Value* v = service.find("depends_on");
  if (!v || is_empty(*v)) return;
  if (v->is_str()) {
    deps.insert(v->as_str());
  } else if (v->is_map()) {
    for (const auto& [key, condition] : v->as_map()) deps.insert(name_entry(key, name, "depends_on"));
  } else if (v->is_list()) {
    for (const auto& e : v->as_list()) deps.insert(name_entry(e, name, "depends_on"));
  } else {
    throw ValueError(fmt::format("service [{}]: [depends_on] must be a name, a list or a map, not {}",
                                 name, kind_name(v->kind())));
  }
}

// Adds the linked names to `deps` and each alias to its target's `_aliases`.
void add_links(Map& services, const Map& service, const std::string& name, NameSet& deps) {
  const Value* v = service.find("links");
  if (!v || is_empty(*v)) return;
  List single;
  const List* links = &single;
  if (v->is_list())
    links = &v->as_list();
  else
    single.push_back(*v);
  for (const auto& entry : *links) {
    const std::string& link = name_entry(entry, name, "links");
    size_t colon = link.find(':');
    deps.insert(link.substr(0, colon));
    if (colon == std::string::npos) continue;
    if (link.find(':', colon + 1) != std::string::npos)
      throw ValueError(fmt::format(
          "service [{}]: link [{}] must be \"name\" or \"name:alias\"", name, link));
    std::string target = link.substr(0, colon);
    Value* linked = services.find(target);
    if (!linked || !linked->is_map())
      throw ValueError(
          fmt::format("service [{}]: link [{}] names unknown service [{}]", name, link, target));
    Value& aliases = linked->as_map()["_aliases"];
    if (aliases.is_null()) aliases = NameSet{};
    if (!aliases.is_set())
      throw ValueError(fmt::format("service [{}]: [_aliases] is reserved for link aliases", target));
    aliases.as_set().insert(link.substr(colon + 1));
  }
}

// A service that mounts another's volumes or joins one of its namespaces
// needs that service's container to exist first: `volumes_from` entries
// "name" or "name:mode" ("container:name" names a container outside the
// project), and `ipc`, `pid` and `network_mode` of the form "service:name".
void add_shared_containers(const Map& service, const std::string& name, NameSet& deps) {
  if (const Value* v = service.find("volumes_from"); v && !is_empty(*v)) {
    List single;
    const List* entries = &single;
    if (v->is_list())
      entries = &v->as_list();
    else
      single.push_back(*v);
    for (const auto& entry : *entries) {
      const std::string& text = name_entry(entry, name, "volumes_from");
      if (text.rfind("container:", 0) == 0) continue;
      deps.insert(text.substr(0, text.find(':')));
    }
  }
  for (const char* key : {"ipc", "pid", "network_mode"}) {
    const Value* v = service.find(key);
    if (!v || !v->is_str() || v->as_str().rfind("service:", 0) != 0) continue;
    std::string target = v->as_str().substr(8);
    const char* blanks = " \t";
    target.erase(0, target.find_first_not_of(blanks));
    target.erase(target.find_last_not_of(blanks) + 1);
    if (!target.empty()) deps.insert(target);
  }
}

// One expansion run. Services whose expansion met no cycle hold their full
// closure afterwards and are never expanded again, which keeps a run linear in
// the size of the sets instead of re-walking every chain from every start.
class Expansion {
 public:
  explicit Expansion(Map& services) : m_services(services) {}

  NameSet& run(const std::string& name, const std::string& start) {
    NameSet* own = deps_of(name);
    if (!own) throw ValueError(fmt::format("service [{}] has no dependency set", name));
    if (m_complete.count(name)) return *own;
    // An explicit stack: dependency chains may be as long as the project.
    std::vector<Frame> stack;
    push(stack, name, own);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.snapshot.size()) {
        Frame done = std::move(top);
        stack.pop_back();
        m_active.erase(done.name);
        if (!done.cut) m_complete.insert(done.name);
        if (!stack.empty()) {
          stack.back().cut |= done.cut;
          add_all(*stack.back().deps, *done.deps, stack.back().name);
        }
        continue;
      }
      const std::string dep = top.snapshot[top.next++];
      if (dep == top.name) continue;
      NameSet* theirs = deps_of(dep);
      if (!theirs) continue;
      if (theirs->contains(start) || m_active.count(dep)) {
        top.cut = true;
        continue;
      }
      if (m_complete.count(dep)) {
        add_all(*top.deps, *theirs, top.name);
        continue;
      }
      push(stack, dep, theirs);
    }
    return *own;
  }

 private:
  struct Frame {
    std::string name;
    NameSet* deps;
    std::vector<std::string> snapshot;  // the set as it was when expansion began
    size_t next = 0;
    bool cut = false;  // a dependency was not followed: the set may lack names
  };

  void push(std::vector<Frame>& stack, const std::string& name, NameSet* deps) {
    m_active.insert(name);
    stack.push_back(Frame{name, deps, deps->names()});
  }

  // A service's own name comes only from its own list: reaching it through
  // another service means a cycle that was cut.
  static void add_all(NameSet& into, const NameSet& from, const std::string& owner) {
    for (const auto& n : from)
      if (n != owner) into.insert(n);
  }

  NameSet* deps_of(const std::string& name) {
    Value* service = m_services.find(name);
    if (!service || !service->is_map()) return nullptr;
    Value* deps = service->as_map().find("_deps");
    return deps && deps->is_set() ? &deps->as_set() : nullptr;
  }

  Map& m_services;
  std::unordered_set<std::string> m_active;
  std::unordered_set<std::string> m_complete;
};

}  // namespace

Map resolve_profiles(Map services, const std::vector<std::string>& profiles) {
  const std::unordered_set<std::string> requested(profiles.begin(), profiles.end());
  Map kept;
  kept.reserve(services.size());
  for (auto& [key, service] : services) {
    const Value* own = service.get("profiles");
    bool passes = !own;
    if (own) {
      const std::string name = text_form(key);
      if (!is_list(*own))
        throw ValueError(fmt::format("service [{}]: [profiles] must be a list of names, not {}",
                                     name, kind_name(own->kind())));
      passes = is_empty(*own);
      if (own->is_set())
        for (const auto& p : own->as_set()) passes = passes || requested.count(p) != 0;
      else
        for (const auto& p : own->as_list())
          passes = requested.count(name_entry(p, name, "profiles")) != 0 || passes;
    }
    if (passes) kept.set(std::move(key), std::move(service));
  }
  return kept;
}

void flat_deps(Map& services, bool extends_mode) {
  for (auto& [key, value] : services) {
    if (!value.is_map()) continue;
    const std::string name = text_form(key);
    Map& service = value.as_map();
    NameSet deps;
    if (extends_mode) {
      std::string base = extends_ref(service, name).service;
      if (!base.empty()) {
        if (base != name) deps.insert(base);
        service.set("_deps", std::move(deps));
        continue;
      }
    }
    add_depends_on(service, name, deps);
    add_links(services, service, name, deps);
    add_shared_containers(service, name, deps);
    service.set("_deps", std::move(deps));
  }
  Expansion expansion(services);
  for (auto& [key, value] : services)
    if (value.is_map()) expansion.run(text_form(key), text_form(key));
}

NameSet& rec_deps(Map& services, const std::string& name, const std::string& start) {
  return Expansion(services).run(name, start.empty() ? name : start);
}

NameSet get_excluded(const Map& services, const Options& args) {
  NameSet excluded;
  const Value* selected = args.find("services");
  if (selected && is_true(*selected)) {
    std::unordered_set<std::string> kept;
    auto keep = [&](const std::string& name) {
      if (const Value* deps = services.find(name)) {
        if (const Value* set = deps->get("_deps"); set && set->is_set())
          kept.insert(set->as_set().begin(), set->as_set().end());
      }
      kept.insert(name);
    };
    if (selected->is_str())
      keep(selected->as_str());
    else if (selected->is_list())
      for (const auto& n : selected->as_list()) keep(text_form(n));
    for (const auto& [key, service] : services)
      if (!kept.count(text_form(key))) excluded.insert(text_form(key));
  }
  log_debug("** excluding: {}", text_form(Value(excluded)));
  return excluded;
}

}  // namespace zc
