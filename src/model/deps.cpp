#include "model/deps.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_set>

#include "base/errors.h"
#include "base/log.h"
#include "model/merge.h"
#include "model/shapes.h"

namespace zc {

namespace {

bool test_bit(const uint64_t* row, uint32_t i) { return (row[i / 64] >> (i % 64)) & 1; }
void set_bit(uint64_t* row, uint32_t i) { row[i / 64] |= uint64_t{1} << (i % 64); }

// The services of a map and every name their dependency sets hold, numbered:
// services first, in map order, then the others as first met; and each
// service's set as a list of those numbers, in insertion order, each once.
// The lists are what the sets become: a service's set costs 4 bytes a name,
// never a text of its own (a clique of 300 services names 90,000).
struct NameTable {
  struct TextAt {
    const std::vector<std::string>* names;
    std::string_view operator()(size_t i) const { return (*names)[i]; }
  };
  TextAt text_at() const { return TextAt{&rows->names}; }

  std::vector<NameSet*> sets;                                     // per service, once set up
  std::vector<std::vector<uint32_t>> lists;                       // per service: its set's names
  std::shared_ptr<NameRows> rows = std::make_shared<NameRows>();  // rows still empty

  // The services first, with their positions.
  explicit NameTable(const std::vector<std::string_view>& services) {
    rows->names.reserve(services.size());
    rows->index.reset(services.size());
    for (std::string_view name : services) {
      // A name met again keeps its first position, services too; each
      // service still has its own (two keys of different kinds may have one
      // text form).
      size_t at = rows->index.find_or_add(name, rows->names.size(), text_at());
      (void)at;
      rows->names.emplace_back(name);
    }
    lists.resize(services.size());
    m_holder.assign(services.size(), k_nobody);
  }

  // From the sets of the services that carry one.
  static NameTable of_sets(Map& services) {
    std::vector<std::string> names;
    std::vector<NameSet*> sets;
    for (auto& [key, value] : services) {
      if (!value.is_map()) continue;
      Value* deps = value.as_map().find("_deps");
      if (!deps || !deps->is_set()) continue;
      names.push_back(text_form(key));
      sets.push_back(&deps->as_set());
    }
    NameTable table(std::vector<std::string_view>(names.begin(), names.end()));
    table.sets = std::move(sets);
    for (uint32_t s = 0; s < table.services(); ++s) {
      table.reserve(s, table.sets[s]->size());
      for (const std::string& name : *table.sets[s]) table.add(s, name);
    }
    table.done();
    return table;
  }

  uint32_t services() const { return static_cast<uint32_t>(lists.size()); }

  // Adds `name` to the list of `service` unless it is there.
  void add(uint32_t service, std::string_view name) {
    if (!rows->index.has_room_for(rows->names.size() + 1))
      rows->index.rebuild(2 * rows->names.size(), rows->names.size(),
                          [&](size_t i) { return &rows->names[i]; });
    size_t at = rows->index.find_or_add(name, rows->names.size(), text_at());
    if (at == PositionTable::k_npos) {
      at = rows->names.size();
      rows->names.emplace_back(name);
      m_holder.push_back(k_nobody);
    }
    if (m_holder[at] == service) return;
    m_holder[at] = service;
    lists[service].push_back(static_cast<uint32_t>(at));
  }
  void reserve(uint32_t service, size_t n) { lists[service].reserve(lists[service].size() + n); }

  // Every name is known: the rows can be laid out.
  void done() {
    rows->words = (rows->names.size() + 63) / 64;
    m_holder = {};
  }

  uint64_t* row(uint32_t r) { return rows->bits.data() + size_t{r} * rows->words; }
  void add_list(uint64_t* row, uint32_t service) const {
    for (uint32_t name : lists[service]) set_bit(row, name);
  }

 private:
  static constexpr uint32_t k_nobody = NameRows::k_none;
  // Per name: the service whose list took it last. A service's names are
  // added one after the other, so this is all a list needs to hold each once.
  std::vector<uint32_t> m_holder;
};

// The names one service's dependency set gains while it is read.
struct DependencyList {
  NameTable& table;
  uint32_t service;
  void insert(std::string_view name) { table.add(service, name); }
  void reserve(size_t n) { table.reserve(service, n); }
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
    deps.reserve(v->as_map().size());
    for (const auto& [key, condition] : v->as_map())
      deps.insert(name_entry(key, name, "depends_on"));
  } else if (v->is_list()) {
    deps.reserve(v->as_list().size());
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

// One expansion from a start, over bit rows (one per followed service, one
// bit per name) that it changes in place. Every service reached from the
// root through services whose row does not hold the start gets the names of
// all the rows it reaches, but its own (unless its row held it already).
// Where the services reached form no cycle, these are the sets of the
// recursive expansion, which walks every path again and again; where they do
// (a cycle that misses the start, on which the recursive expansion never
// ends), each service of the cycle gets the names of the whole cycle and of
// all it reaches. Depth first and iterative (with Tarjan's components), since
// chains may be as long as the project.
class Expansion {
 public:
  static constexpr uint32_t k_none = NameRows::k_none;

  // `row_of` gives each name's row, null for names that are not followed.
  Expansion(size_t words, std::vector<uint64_t*> row_of)
      : m_words(words), m_row_of(std::move(row_of)), m_state(m_row_of.size()) {
    m_followed.assign(words, 0);
    for (uint32_t i = 0; i < m_row_of.size(); ++i)
      if (m_row_of[i]) set_bit(m_followed.data(), i);
  }

  // Expands from `root` with start `start` (k_none for a name that no set
  // can hold); true when a row gained a name. reached() then lists the
  // services that were expanded, blocked() those met but not followed
  // because their row holds the start.
  bool run(uint32_t root, uint32_t start) {
    ++m_epoch;
    m_start = start;
    m_changed = false;
    m_reached.clear();
    m_blocked.clear();
    walk(root);
    return m_changed;
  }
  const std::vector<uint32_t>& reached() const { return m_reached; }
  const std::vector<uint32_t>& blocked() const { return m_blocked; }

 private:
  struct State {
    uint32_t epoch = 0;
    uint32_t order = 0, low = 0;
    bool open = false;  // on the stack of the components not yet finished
    uint32_t blocked_epoch = 0;
  };

  bool blocked(uint32_t node) const {
    return m_start != k_none && test_bit(m_row_of[node], m_start);
  }

  // Ors `from` into the row of `node`, whose own name stays out unless it
  // was in.
  void merge(uint32_t node, const uint64_t* from) {
    uint64_t* into = m_row_of[node];
    const size_t own_word = node / 64;
    const uint64_t own = uint64_t{1} << (node % 64);
    const uint64_t keep = (into[own_word] & own) ? ~uint64_t{0} : ~own;
    uint64_t added = 0;
    for (size_t w = 0; w < m_words; ++w) {
      const uint64_t mask = w == own_word ? keep : ~uint64_t{0};
      const uint64_t gain = from[w] & ~into[w] & mask;
      added |= gain;
      into[w] |= gain;
    }
    m_changed = m_changed || added != 0;
  }

  void walk(uint32_t root) {
    struct Frame {
      uint32_t node;
      size_t word = 0;
    };
    std::vector<Frame> frames;
    std::vector<uint32_t> open;  // services of components not yet finished
    uint32_t order = 0;
    // The children a frame has still to visit: its followed names, less
    // those that a child already visited has in its row (they are reached
    // through that child).
    auto push = [&](uint32_t node) {
      m_state[node] = State{m_epoch, order, order, true};
      ++order;
      open.push_back(node);
      m_reached.push_back(node);
      m_todo.resize((frames.size() + 1) * m_words);
      uint64_t* todo = m_todo.data() + frames.size() * m_words;
      const uint64_t* row = m_row_of[node];
      for (size_t w = 0; w < m_words; ++w) todo[w] = row[w] & m_followed[w];
      todo[node / 64] &= ~(uint64_t{1} << (node % 64));
      frames.push_back(Frame{node});
    };
    auto take = [&](size_t frame, uint32_t child) {
      merge(frames[frame].node, m_row_of[child]);
      uint64_t* todo = m_todo.data() + frame * m_words;
      const uint64_t* row = m_row_of[child];
      for (size_t w = 0; w < m_words; ++w) todo[w] &= ~row[w];
    };
    push(root);
    while (!frames.empty()) {
      const size_t top = frames.size() - 1;
      Frame& frame = frames[top];
      uint64_t* todo = m_todo.data() + top * m_words;
      while (frame.word < m_words && todo[frame.word] == 0) ++frame.word;
      if (frame.word < m_words) {
        const uint32_t child =
            static_cast<uint32_t>(frame.word * 64 + std::countr_zero(todo[frame.word]));
        todo[frame.word] &= todo[frame.word] - 1;
        State& seen = m_state[child];
        if (blocked(child)) {
          if (seen.blocked_epoch != m_epoch) m_blocked.push_back(child);
          seen.blocked_epoch = m_epoch;
          continue;
        }
        if (seen.epoch != m_epoch)
          push(child);
        else if (seen.open)
          m_state[frame.node].low = std::min(m_state[frame.node].low, seen.order);
        else
          take(top, child);
        continue;
      }
      const uint32_t node = frame.node;
      if (m_state[node].low == m_state[node].order) finish_component(node, open);
      frames.pop_back();
      if (!frames.empty()) {
        State& parent = m_state[frames.back().node];
        parent.low = std::min(parent.low, m_state[node].low);
        take(frames.size() - 1, node);
      }
    }
  }

  // The services of a cycle reach each other: each gets the names of all.
  void finish_component(uint32_t head, std::vector<uint32_t>& open) {
    size_t first = open.size();
    while (open[--first] != head) {
    }
    if (open.size() - first > 1) {
      m_union.assign(m_words, 0);
      for (size_t i = first; i < open.size(); ++i)
        for (size_t w = 0; w < m_words; ++w) m_union[w] |= m_row_of[open[i]][w];
      for (size_t i = first; i < open.size(); ++i) merge(open[i], m_union.data());
    }
    for (size_t i = first; i < open.size(); ++i) m_state[open[i]].open = false;
    open.resize(first);
  }

  size_t m_words;
  std::vector<uint64_t*> m_row_of;
  std::vector<State> m_state;
  std::vector<uint64_t> m_followed;
  std::vector<uint64_t> m_todo;
  std::vector<uint64_t> m_union;
  std::vector<uint32_t> m_reached;
  std::vector<uint32_t> m_blocked;
  uint32_t m_epoch = 0;
  uint32_t m_start = k_none;
  bool m_changed = false;
};

// The strongly connected components of the services, each service linked to
// the services its own set names (not to itself), in Tarjan's order: every
// component comes after all the components it reaches. Iterative: chains may
// be as long as the project.
std::vector<std::vector<uint32_t>> components(const NameTable& table) {
  const uint32_t n = table.services();
  constexpr uint32_t k_unseen = NameRows::k_none;
  std::vector<uint32_t> order(n, k_unseen), low(n, 0);
  std::vector<bool> open(n, false);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, size_t>> frames;  // service, next entry of its list
  std::vector<std::vector<uint32_t>> out;
  uint32_t counter = 0;
  for (uint32_t root = 0; root < n; ++root) {
    if (order[root] != k_unseen) continue;
    auto push = [&](uint32_t v) {
      order[v] = low[v] = counter++;
      stack.push_back(v);
      open[v] = true;
      frames.emplace_back(v, 0);
    };
    push(root);
    while (!frames.empty()) {
      auto& [v, next] = frames.back();
      const auto& list = table.lists[v];
      if (next < list.size()) {
        const uint32_t w = list[next++];
        if (w >= n || w == v) continue;
        if (order[w] == k_unseen)
          push(w);
        else if (open[w])
          low[v] = std::min(low[v], order[w]);
        continue;
      }
      const uint32_t done = v;
      frames.pop_back();
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
      if (low[done] != order[done]) continue;
      std::vector<uint32_t> component;
      uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        open[w] = false;
        component.push_back(w);
      } while (w != done);
      std::sort(component.begin(), component.end());
      out.push_back(std::move(component));
    }
  }
  return out;
}

// Each service's set from its list, and from its kept row (NameRows::k_none
// for none), all over the one shared table. An empty set stays a plain one:
// where no service depends on another, the table is not kept at all.
void set_up(NameTable& table, const std::vector<uint32_t>& row_of_set) {
  std::shared_ptr<const NameRows> shared = table.rows;
  for (uint32_t s = 0; s < table.services(); ++s)
    if (!table.lists[s].empty() || row_of_set[s] != NameRows::k_none)
      *table.sets[s] = NameSet(shared, std::move(table.lists[s]), row_of_set[s], s);
}

// The expansion of every service from itself, in map order, without running
// one expansion per service over the whole project. A service that some
// service outside its component depends on is reached, in that service's
// expansion, through services none of which can hold the start: it ends with
// everything it reaches (its component's closure, which its whole component
// shares). So does a service alone in its component, whose own expansion
// reaches everything below it. Only the components that are cycles nothing
// else depends on need their members' expansions, over their own members;
// and of those, most change nothing (rings: all but two): an expansion is
// left out when the start's row was complete after an earlier one, no row
// changed since and no service the start reaches was followed then but
// blocked now.
void expand_all(NameTable& table) {
  const uint32_t n = table.services();
  if (n == 0) return;
  const auto parts = components(table);
  std::vector<uint32_t> part_of(n);
  for (uint32_t p = 0; p < parts.size(); ++p)
    for (uint32_t s : parts[p]) part_of[s] = p;
  std::vector<bool> has_edges(parts.size(), false), depended_on(parts.size(), false);
  for (uint32_t s = 0; s < n; ++s)
    for (uint32_t t : table.lists[s]) {
      if (t >= n || t == s) continue;
      has_edges[part_of[s]] = true;
      if (part_of[t] != part_of[s]) depended_on[part_of[t]] = true;
    }
  // Rows: one per closure that adds to some set, one per member of each cycle
  // that nothing depends on.
  constexpr uint32_t k_no_row = NameRows::k_none;
  std::vector<uint32_t> closure_row(parts.size(), k_no_row);
  std::vector<uint32_t> member_row(n, k_no_row);
  uint32_t rows = 0;
  for (uint32_t p = 0; p < parts.size(); ++p) {
    if (!has_edges[p]) continue;
    if (parts[p].size() > 1 && !depended_on[p])
      for (uint32_t s : parts[p]) member_row[s] = rows++;
    else
      closure_row[p] = rows++;
  }
  const size_t words = table.rows->words;
  table.rows->bits.assign(size_t{rows} * words, 0);

  // Adds to `row` what service `s` of component `p` depends on outside it;
  // each component below once per `stamp`.
  std::vector<uint32_t> seen(parts.size(), k_no_row);
  auto add_below = [&](uint64_t* row, uint32_t p, uint32_t s, uint32_t stamp) {
    for (uint32_t t : table.lists[s]) {
      if (t >= n || part_of[t] == p || seen[part_of[t]] == stamp) continue;
      seen[part_of[t]] = stamp;
      if (closure_row[part_of[t]] != k_no_row) {
        const uint64_t* below = table.row(closure_row[part_of[t]]);
        for (size_t w = 0; w < words; ++w) row[w] |= below[w];
      } else {
        for (uint32_t u : parts[part_of[t]]) table.add_list(row, u);
      }
    }
  };
  for (uint32_t p = 0; p < parts.size(); ++p) {
    if (closure_row[p] == k_no_row) continue;
    uint64_t* row = table.row(closure_row[p]);
    for (uint32_t s : parts[p]) table.add_list(row, s);
    for (uint32_t s : parts[p]) add_below(row, p, s, p);
  }

  std::vector<uint64_t*> row_of(table.rows->names.size(), nullptr);
  for (uint32_t s = 0; s < n; ++s)
    if (member_row[s] != k_no_row) row_of[s] = table.row(member_row[s]);
  Expansion expansion(words, row_of);
  std::vector<int> expanded_in(n, -1);  // the latest expansion that reached each member
  for (uint32_t p = 0; p < parts.size(); ++p) {
    const auto& members = parts[p];
    if (member_row[members.front()] == k_no_row) continue;
    for (uint32_t s : members) {
      // What lies below the cycle is reached whatever the start: it is in
      // every member's row from the first.
      table.add_list(row_of[s], s);
      add_below(row_of[s], p, s, static_cast<uint32_t>(parts.size()) + s);
    }
    int changed_in = -1;
    // Per expansion run: the services it met but did not follow. Any that
    // the start's row holds was met, as every name a row gains is.
    std::vector<std::vector<uint32_t>> blocked_in;
    auto still_blocked = [&](uint32_t start, const std::vector<uint32_t>& before) {
      for (uint32_t t : before)
        if (t != start && test_bit(row_of[start], t) && !test_bit(row_of[t], start)) return false;
      return true;
    };
    for (uint32_t start : members) {
      const int last = expanded_in[start];
      if (last >= 0 && changed_in <= last && still_blocked(start, blocked_in[last])) continue;
      const int now = static_cast<int>(blocked_in.size());
      if (expansion.run(start, start)) changed_in = now;
      for (uint32_t s : expansion.reached()) expanded_in[s] = now;
      blocked_in.push_back(expansion.blocked());
    }
  }

  // Only the rows that add a name to some set outlive the expansion: in most
  // projects no set grows past its own list (services on a few base
  // services), and then no row is kept at all. Every set is its list.
  std::vector<uint32_t> kept_as(rows, k_no_row);
  std::vector<uint64_t> kept;
  std::vector<uint32_t> row_of_set(n, k_no_row);
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t row = member_row[s] != k_no_row ? member_row[s] : closure_row[part_of[s]];
    if (row == k_no_row) continue;
    const uint64_t* bits = table.row(row);
    size_t added = 0;
    for (size_t w = 0; w < words; ++w) added += static_cast<size_t>(std::popcount(bits[w]));
    bool lists_itself = false;
    for (uint32_t name : table.lists[s]) {
      added -= test_bit(bits, name);
      lists_itself = lists_itself || name == s;
    }
    if (!lists_itself) added -= test_bit(bits, s);
    if (added == 0) continue;
    if (kept_as[row] == k_no_row) {
      kept_as[row] = static_cast<uint32_t>(kept.size() / words);
      kept.insert(kept.end(), bits, bits + words);
    }
    row_of_set[s] = kept_as[row];
  }
  table.rows->bits = std::move(kept);
  set_up(table, row_of_set);
}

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
  std::vector<std::string> names;
  names.reserve(services.size());
  for (auto& [key, value] : services)
    if (value.is_map()) names.push_back(text_form(key));
  NameTable table(std::vector<std::string_view>(names.begin(), names.end()));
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
  table.done();
  table.sets.reserve(names.size());
  for (auto& [key, value] : services)
    if (value.is_map()) table.sets.push_back(&value.as_map().find("_deps")->as_set());
  expand_all(table);
}

NameSet& rec_deps(Map& services, const std::string& name, const std::string& start) {
  NameTable table = NameTable::of_sets(services);
  const uint32_t n = table.services();
  const uint32_t root = table.rows->find(name);
  if (root == NameRows::k_none || root >= n)
    throw ValueError(fmt::format("service [{}] has no dependency set", name));
  const size_t words = table.rows->words;
  table.rows->bits.assign(size_t{n} * words, 0);
  std::vector<uint64_t*> row_of(table.rows->names.size(), nullptr);
  for (uint32_t s = 0; s < n; ++s) {
    row_of[s] = table.row(s);
    table.add_list(row_of[s], s);
  }
  Expansion expansion(words, row_of);
  expansion.run(root, table.rows->find(start.empty() ? name : start));
  for (uint32_t s : expansion.reached())
    for (uint32_t i = 0; i < table.rows->names.size(); ++i)
      if (test_bit(row_of[s], i)) table.sets[s]->insert(table.rows->names[i]);
  return *table.sets[root];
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
