#include "model/deps.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/errors.h"
#include "base/log.h"
#include "model/expansion.h"
#include "model/merge.h"
#include "model/shapes.h"

namespace zc {

namespace {

// The services of a map and every name their dependency lists hold, numbered:
// services first, in map order, then the others as first met; and each
// service's own list as those numbers, in the order given, each once. A
// service's set lists its own entries first, then what it reaches through
// them in the order of the numbers, so that what is built from a set (the
// "--requires" list) comes out the same on every run.
struct NameTable {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> position;  // a text met again keeps its first
  std::vector<std::vector<uint32_t>> lists;            // per service

  explicit NameTable(std::vector<std::string> services) : names(std::move(services)) {
    for (uint32_t i = 0; i < names.size(); ++i) position.emplace(names[i], i);
    lists.resize(names.size());
  }

  uint32_t services() const { return static_cast<uint32_t>(lists.size()); }

  void add(uint32_t service, std::string_view name) {
    auto [found, added] = position.emplace(name, static_cast<uint32_t>(names.size()));
    if (added) names.emplace_back(name);
    std::vector<uint32_t>& list = lists[service];
    if (std::find(list.begin(), list.end(), found->second) == list.end())
      list.push_back(found->second);
  }
};

// The names one service's dependency set gains while it is read.
struct DependencyList {
  NameTable& table;
  uint32_t service;
  void insert(std::string_view name) { table.add(service, name); }
};

const std::string& name_entry(const Value& v, const std::string& service, const char* key) {
  if (!v.is_str())
    throw ValueError(
        fmt::format("service [{}]: [{}] entry {} must be a name", service, key, text_form(v)));
  return v.as_str();
}

void add_depends_on(const Map& service, const std::string& name, DependencyList deps) {
  const Value* v = service.find("depends_on");
  if (!v || is_empty(*v)) return;
  if (v->is_str()) {
    deps.insert(v->as_str());
  } else if (v->is_map()) {
    for (const auto& [key, condition] : v->as_map())
      deps.insert(name_entry(key, name, "depends_on"));
  } else if (v->is_list()) {
    for (const auto& e : v->as_list()) deps.insert(name_entry(e, name, "depends_on"));
  } else {
    throw ValueError(
        fmt::format("service [{}]: [depends_on] must be a name, a list or a map, not {}", name,
                    kind_name(v->kind())));
  }
}

// Adds the linked names to `deps` and each alias to its target's `_aliases`.
void add_links(Map& services, const Map& service, const std::string& name, DependencyList deps) {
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
      throw ValueError(
          fmt::format("service [{}]: link [{}] must be \"name\" or \"name:alias\"", name, link));
    std::string target = link.substr(0, colon);
    Value* linked = services.find(target);
    if (!linked || !linked->is_map())
      throw ValueError(
          fmt::format("service [{}]: link [{}] names unknown service [{}]", name, link, target));
    Value& aliases = linked->as_map()["_aliases"];
    if (aliases.is_null()) aliases = NameSet{};
    if (!aliases.is_set())
      throw ValueError(
          fmt::format("service [{}]: [_aliases] is reserved for link aliases", target));
    aliases.as_set().insert(link.substr(colon + 1));
  }
}

// A service that mounts another's volumes or joins one of its namespaces
// needs that service's container to exist first: `volumes_from` entries
// "name" or "name:mode" ("container:name" names a container outside the
// project), and `ipc`, `pid` and `network_mode` of the form "service:name".
void add_shared_containers(const Map& service, const std::string& name, DependencyList deps) {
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

std::string cycle_text(const NameTable& table, const std::vector<uint32_t>& path) {
  std::string text = "dependency cycle: ";
  for (uint32_t at : path) text += table.names[at] + " -> ";
  return text + table.names[path.front()];
}

// Each service's dependency set: its own list, then the names its services
// reach, without its own name. Depth first and iterative, since chains may be
// as long as the project. A dependency on a service whose set is still being
// made closes a cycle: in plain mode a ValueError naming it; in extends mode
// (where a name may stand for a service of another file) it is not followed,
// and the cycles that are real are reported when `extends` is resolved.
//
// Both the rows of bits and the sets grow with the square of the services: a
// chain of 8,000 would take gigabytes. Each word of a row and each name of a
// set counts against the project's expansion budget.
std::vector<NameSet> dependency_sets(const NameTable& table, bool extends_mode) {
  const uint32_t n = table.services();
  const size_t words = (table.names.size() + 63) / 64;
  ExpansionBudget budget;
  enum class State : uint8_t { unseen, open, done };
  std::vector<State> state(n, State::unseen);
  std::vector<std::vector<uint64_t>> reached(n);  // a bit per name, once done
  struct Frame {
    uint32_t service;
    size_t next = 0;
  };
  std::vector<Frame> frames;
  for (uint32_t root = 0; root < n; ++root) {
    if (state[root] != State::unseen) continue;
    state[root] = State::open;
    frames.push_back({root});
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::vector<uint32_t>& list = table.lists[frame.service];
      if (frame.next < list.size()) {
        const uint32_t dep = list[frame.next++];
        if (dep >= n || state[dep] == State::done) continue;
        if (state[dep] == State::open) {
          if (extends_mode) continue;
          std::vector<uint32_t> path;
          size_t from = frames.size();
          while (frames[--from].service != dep) {
          }
          for (size_t i = from; i < frames.size(); ++i) path.push_back(frames[i].service);
          throw ValueError(cycle_text(table, path));
        }
        state[dep] = State::open;
        frames.push_back({dep});
        continue;
      }
      const uint32_t s = frame.service;
      frames.pop_back();
      state[s] = State::done;
      if (list.empty()) continue;
      budget.spend(words);
      std::vector<uint64_t>& bits = reached[s];
      bits.assign(words, 0);
      for (uint32_t dep : list) {
        bits[dep / 64] |= uint64_t{1} << (dep % 64);
        if (dep < n && !reached[dep].empty())
          for (size_t w = 0; w < words; ++w) bits[w] |= reached[dep][w];
      }
    }
  }
  std::vector<NameSet> sets(n);
  for (uint32_t s = 0; s < n; ++s) {
    const std::vector<uint32_t>& list = table.lists[s];
    size_t count = list.size();
    for (uint64_t word : reached[s]) count += std::popcount(word);
    budget.spend(count);
    for (uint32_t at : list) sets[s].insert(table.names[at]);
    if (reached[s].empty()) continue;
    for (size_t w = 0; w < words; ++w)
      for (uint64_t word = reached[s][w]; word != 0; word &= word - 1) {
        const auto at = static_cast<uint32_t>(w * 64 + std::countr_zero(word));
        if (at != s) sets[s].insert(table.names[at]);
      }
  }
  return sets;
}

}  // namespace

Map resolve_profiles(Map services, const std::vector<std::string>& profiles) {
  const std::unordered_set<std::string> requested(profiles.begin(), profiles.end());
  const bool every_profile = requested.contains("*");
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
      passes = is_empty(*own) || every_profile;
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
  std::vector<std::string> names;
  names.reserve(services.size());
  for (auto& [key, value] : services)
    if (value.is_map()) names.push_back(text_form(key));
  NameTable table(names);
  uint32_t s = 0;
  for (auto& [key, value] : services) {
    if (!value.is_map()) continue;
    const std::string& name = names[s];
    Map& service = value.as_map();
    DependencyList deps{table, s++};
    // The sets themselves are made once every list is read (an empty one
    // holds the key's place meanwhile): a link alias adds a key to another
    // service, which may move that service's entries.
    if (extends_mode) {
      std::string base = extends_ref(service, name).service;
      if (!base.empty()) {
        if (base != name) deps.insert(base);
        service.set("_deps", NameSet());
        continue;
      }
    }
    add_depends_on(service, name, deps);
    add_links(services, service, name, deps);
    add_shared_containers(service, name, deps);
    service.set("_deps", NameSet());
  }
  std::vector<NameSet> sets = dependency_sets(table, extends_mode);
  s = 0;
  for (auto& [key, value] : services)
    if (value.is_map()) value.as_map().find("_deps")->as_set() = std::move(sets[s++]);
}

NameSet get_excluded(const Map& services, const std::vector<std::string>& selected) {
  NameSet excluded;
  if (!selected.empty()) {
    std::unordered_set<std::string> kept;
    for (const auto& name : selected) {
      if (const Value* deps = services.find(name)) {
        if (const Value* set = deps->get("_deps"); set && set->is_set())
          kept.insert(set->as_set().begin(), set->as_set().end());
      }
      kept.insert(name);
    }
    for (const auto& [key, service] : services)
      if (!kept.count(text_form(key))) excluded.insert(text_form(key));
  }
  log_debug("** excluding: {}", text_form(Value(excluded)));
  return excluded;
}

}  // namespace zc
