#include "model/deps.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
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

// Dependency expansion, depth first from each start. A service whose set holds
// the start is not followed: that cuts a cycle through the start. Within one
// start, a service that finished is not expanded again but only merged: its
// set then holds everything it reaches past the cut services, so expanding it
// again would add nothing. The sets are therefore those of the plain recursive
// expansion, which re-walks every path and so takes exponential time on rings
// and other graphs dense in cycles. A service met again while it is still
// being expanded is a cycle that misses the start, on which the plain
// expansion never ends: it is not followed.
//
// Sets are bit sets over the names of one group: the names that the sets link
// to each other, so each group costs the square of its own size and the
// groups of a large project stay small. A finished child's set clears the
// names it covers from the parent's list of children still to visit, which
// keeps a ring linear in words per start.
class Expansion {
 public:
  explicit Expansion(Map& services) {
    for (auto& [key, value] : services) {
      NameSet* set = deps_of(value);
      if (!set) continue;
      uint32_t own = index_of(text_form(key));
      m_sets[own] = set;
      for (const auto& name : *set) join(own, index_of(name));
    }
    build_groups();
  }

  // Expands the set of `name` from `start`; a ValueError when `name` has no set.
  void run(const std::string& name, const std::string& start) {
    auto found = m_index.find(name);
    if (found == m_index.end() || !m_sets[found->second])
      throw ValueError(fmt::format("service [{}] has no dependency set", name));
    const uint32_t root = found->second;
    Group& group = m_groups[m_group_of[root]];
    ++m_epoch;
    // The start's bit, when it is a name of this group: only then can a set
    // of the group hold it.
    std::optional<uint32_t> start_bit;
    if (auto s = m_index.find(start); s != m_index.end() && m_group_of[s->second] == m_group_of[root])
      start_bit = m_local[s->second];
    std::fill(group.blocked.begin(), group.blocked.end(), 0);
    if (start_bit)
      for (uint32_t i = 0; i < group.members.size(); ++i)
        if (group.has_set(i) && test(group.set(i), *start_bit)) set_bit(group.blocked.data(), i);
    expand(group, m_local[root]);
  }

  // Adds the names each expansion gained to the service's own name set.
  void write_back() {
    for (Group& group : m_groups) {
      for (uint32_t i = 0; i < group.members.size(); ++i) {
        if (!group.has_set(i)) continue;
        const uint64_t* now = group.set(i);
        const uint64_t* before = group.initial(i);
        NameSet& names = *m_sets[group.members[i]];
        for (size_t w = 0; w < group.words; ++w)
          for (uint64_t added = now[w] & ~before[w]; added; added &= added - 1)
            names.insert(m_names[group.members[w * 64 + std::countr_zero(added)]]);
      }
    }
  }

 private:
  struct Group {
    std::vector<uint32_t> members;  // global indices, by local index
    size_t words = 0;
    std::vector<uint64_t> sets;      // one row of `words` per member
    std::vector<uint64_t> initials;  // the rows before any expansion
    std::vector<uint64_t> services;  // members that have a set
    std::vector<uint64_t> blocked;   // members whose set holds the start
    std::vector<uint32_t> state;     // epoch * 2 (+1 when finished)

    bool has_set(uint32_t i) const { return test(services.data(), i); }
    uint64_t* set(uint32_t i) { return sets.data() + i * words; }
    const uint64_t* initial(uint32_t i) const { return initials.data() + i * words; }
  };

  static bool test(const uint64_t* bits, uint32_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
  static void set_bit(uint64_t* bits, uint32_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }
  static void clear_bit(uint64_t* bits, uint32_t i) { bits[i / 64] &= ~(uint64_t{1} << (i % 64)); }

  static NameSet* deps_of(Value& service) {
    if (!service.is_map()) return nullptr;
    Value* deps = service.as_map().find("_deps");
    return deps && deps->is_set() ? &deps->as_set() : nullptr;
  }

  uint32_t index_of(const std::string& name) {
    auto [it, added] = m_index.try_emplace(name, static_cast<uint32_t>(m_names.size()));
    if (added) {
      m_names.push_back(name);
      m_sets.push_back(nullptr);
      m_parent.push_back(it->second);
    }
    return it->second;
  }

  uint32_t root_of(uint32_t i) {
    while (m_parent[i] != i) i = m_parent[i] = m_parent[m_parent[i]];
    return i;
  }
  void join(uint32_t a, uint32_t b) { m_parent[root_of(a)] = root_of(b); }

  void build_groups() {
    const size_t n = m_names.size();
    m_group_of.assign(n, 0);
    m_local.assign(n, 0);
    std::unordered_map<uint32_t, uint32_t> group_of_root;
    for (uint32_t i = 0; i < n; ++i) {
      auto [it, added] = group_of_root.try_emplace(root_of(i), static_cast<uint32_t>(m_groups.size()));
      if (added) m_groups.emplace_back();
      Group& group = m_groups[it->second];
      m_group_of[i] = it->second;
      m_local[i] = static_cast<uint32_t>(group.members.size());
      group.members.push_back(i);
    }
    for (Group& group : m_groups) {
      const size_t m = group.members.size();
      group.words = (m + 63) / 64;
      group.sets.assign(m * group.words, 0);
      group.services.assign(group.words, 0);
      group.blocked.assign(group.words, 0);
      group.state.assign(m, 0);
      for (uint32_t i = 0; i < m; ++i) {
        const NameSet* names = m_sets[group.members[i]];
        if (!names) continue;
        set_bit(group.services.data(), i);
        for (const auto& name : *names) set_bit(group.set(i), m_local[m_index.at(name)]);
      }
      group.initials = group.sets;
    }
  }

  // The iterative depth-first expansion of one start: dependency chains may
  // be as long as the project.
  void expand(Group& group, uint32_t root) {
    const size_t words = group.words;
    const uint32_t gray = m_epoch * 2, done = m_epoch * 2 + 1;
    struct Frame {
      uint32_t node;
      size_t word = 0;
    };
    std::vector<Frame> stack;
    // The children still to visit, one row per frame.
    m_todo.clear();
    auto push = [&](uint32_t node) {
      group.state[node] = gray;
      m_todo.resize((stack.size() + 1) * words);
      uint64_t* todo = m_todo.data() + stack.size() * words;
      const uint64_t* own = group.set(node);
      for (size_t w = 0; w < words; ++w) todo[w] = own[w] & group.services[w] & ~group.blocked[w];
      clear_bit(todo, node);
      stack.push_back(Frame{node});
    };
    // A service's own name comes only from its own list: reaching it through
    // a child means a cycle that was cut.
    auto merge = [&](size_t frame, uint32_t child) {
      const uint32_t node = stack[frame].node;
      uint64_t* into = group.set(node);
      const uint64_t* from = group.set(child);
      uint64_t* todo = m_todo.data() + frame * words;
      const bool had_own = test(into, node);
      for (size_t w = 0; w < words; ++w) {
        into[w] |= from[w];
        todo[w] &= ~from[w];
      }
      if (!had_own) clear_bit(into, node);
    };
    push(root);
    while (!stack.empty()) {
      const size_t top = stack.size() - 1;
      Frame& frame = stack[top];
      uint64_t* todo = m_todo.data() + top * words;
      while (frame.word < words && todo[frame.word] == 0) ++frame.word;
      if (frame.word == words) {
        const uint32_t finished = frame.node;
        group.state[finished] = done;
        stack.pop_back();
        if (!stack.empty()) merge(stack.size() - 1, finished);
        continue;
      }
      const uint32_t child = static_cast<uint32_t>(frame.word * 64 + std::countr_zero(todo[frame.word]));
      todo[frame.word] &= todo[frame.word] - 1;
      if (group.state[child] == done)
        merge(top, child);
      else if (group.state[child] != gray)
        push(child);
    }
  }

  std::vector<std::string> m_names;
  std::unordered_map<std::string, uint32_t> m_index;
  std::vector<NameSet*> m_sets;  // null for names that are no service with a set
  std::vector<uint32_t> m_parent;
  std::vector<uint32_t> m_group_of;
  std::vector<uint32_t> m_local;
  std::vector<Group> m_groups;
  std::vector<uint64_t> m_todo;
  uint32_t m_epoch = 0;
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
  expansion.write_back();
}

NameSet& rec_deps(Map& services, const std::string& name, const std::string& start) {
  Expansion expansion(services);
  expansion.run(name, start.empty() ? name : start);
  expansion.write_back();
  return services.find(name)->as_map().find("_deps")->as_set();
}

NameSet get_excluded(const Map& services, const Map& args) {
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
