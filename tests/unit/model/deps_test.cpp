/*
 * Checks profile filtering, the flat dependency sets and the exclusion of services that a
 * selection does not need. `flat_deps` changes the service map in place: it stores the transitive
 * names under `_deps` and link aliases under `_aliases`, and `get_excluded` is tried on a map
 * prepared that way. Fixed tables cover the input shapes and messages. Random graphs are then
 * judged by independent helpers: `has_cycle` decides whether an error is due, and
 * `literal_flat_deps` supplies the expected sets otherwise.
 */
#include "model/deps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "args/options.h"
#include "base/errors.h"
#include "value_printer.h"

namespace zc {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Call this after `flat_deps`: a service without `_deps` would mean following a null pointer. The
// reference points into `services`, so the map must outlive it.
const NameSet& deps(const Map& services, const char* name) {
  return services.find(name)->get("_deps")->as_set();
}

// Keeps the map's own order, which lets the profile test check that filtering does not reorder
// services.
std::vector<std::string> keys(const Map& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k.as_str());
  return out;
}

// One matching profile is enough: "both" lists "x" and "other" and is kept when "other" is
// requested. No profiles and an empty list mean the same, so "plain" and "none" are kept in each
// case. A request of "debug,other" is one name, not two, and matches nothing.
TEST(ResolveProfiles, KeepsServicesThatTheRequestedProfilesAllow) {
  const Map services = {{"plain", Map{{"image", "a"}}},
                        {"debug", Map{{"profiles", List{"debug"}}}},
                        {"both", Map{{"profiles", List{"x", "other"}}}},
                        {"none", Map{{"profiles", List{}}}}};
  const struct {
    std::vector<std::string> profiles;
    std::vector<std::string> kept;
  } cases[] = {
      {{}, {"plain", "none"}},
      {{"debug"}, {"plain", "debug", "none"}},
      {{"other", "debug"}, {"plain", "debug", "both", "none"}},
      {{"debug,other"}, {"plain", "none"}},
  };
  for (const auto& c : cases) {
    Map kept = resolve_profiles(services, c.profiles);
    EXPECT_EQ(c.kept, keys(kept)) << ::testing::PrintToString(c.profiles);
    // A kept service must come through unchanged, its `profiles` key included.
    if (kept.contains("debug")) {
      EXPECT_EQ(*services.find("debug"), *kept.find("debug"));
    }
  }
}

// An explicit null is refused, unlike a missing key, which means no restriction.
TEST(ResolveProfiles, RejectsProfilesThatAreNotAListOfNames) {
  const struct {
    Value profiles;
    const char* message;
  } cases[] = {
      {"debug", "service [web]: [profiles] must be a list of names, not str"},
      {nullptr, "service [web]: [profiles] must be a list of names, not NoneType"},
      {List{"a", 1}, "service [web]: [profiles] entry 1 must be a name"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(
        [&] {
          resolve_profiles(Map{{"web", Map{{"profiles", c.profiles}}}}, {"a"});
        },
        ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.message;
}

// Each row lists the services to check, not necessarily all of them. In the last large row "app"
// gets "data", "logs", "shm", "tracer" and "vpn": the ":ro" mode and the blanks around "tracer"
// are dropped, and "container:outside" adds nothing because it is no service. Names that are not
// defined stay in the sets but lead no further.
TEST(FlatDeps, BuildsTransitiveSetsFromDependsOnAndLinks) {
  const Value started = Map{{"condition", "service_started"}};
  const struct {
    const char* name;
    Map services;
    std::vector<std::pair<const char*, NameSet>> want;
  } cases[] = {
      {"depends_on shapes",
       {{"t", Map{{"depends_on", "db"}}},
        {"l", Map{{"depends_on", List{"db"}}}},
        {"m", Map{{"depends_on", Map{{"db", started}}}}},
        {"n", Map{{"depends_on", nullptr}}}},
       {{"t", {"db"}}, {"l", {"db"}}, {"m", {"db"}}, {"n", {}}}},
      {"chain in any order",
       {{"a", Map{{"depends_on", List{"b"}}}}, {"c", Map{}}, {"b", Map{{"depends_on", List{"c"}}}}},
       {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}},
      {"chain listed backwards",
       {{"c", Map{}}, {"b", Map{{"depends_on", List{"c"}}}}, {"a", Map{{"depends_on", List{"b"}}}}},
       {{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}},
      {"undefined names stay",
       {{"a", Map{{"depends_on", List{"x", "b"}}}}, {"b", Map{{"depends_on", List{"y"}}}}},
       {{"a", {"x", "b", "y"}}, {"b", {"y"}}}},
      {"diamond",
       {{"a", Map{{"depends_on", List{"b", "c"}}}},
        {"b", Map{{"depends_on", List{"d"}}}},
        {"c", Map{{"depends_on", List{"d"}}}},
        {"d", Map{}}},
       {{"a", {"b", "c", "d"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}}},
      {"links",
       {{"web", Map{{"links", List{"db", "cache:redis"}}}}, {"db", Map{}}, {"cache", Map{}}},
       {{"web", {"db", "cache"}}}},
      {"single text link",
       {{"web", Map{{"links", "cache:redis"}}}, {"cache", Map{{"links", nullptr}}}},
       {{"web", {"cache"}}, {"cache", {}}}},
      {"volumes_from and shared namespaces",
       {{"app", Map{{"volumes_from", List{"data", "logs:ro", "container:outside"}},
                    {"ipc", "service:shm"},
                    {"pid", "service: tracer "},
                    {"network_mode", "service:vpn"}}},
        {"data", Map{}},
        {"logs", Map{}},
        {"shm", Map{}},
        {"tracer", Map{}},
        {"vpn", Map{{"volumes_from", "data"}}},
        {"plain", Map{{"ipc", "host"}, {"pid", "container:x"}, {"network_mode", "bridge"}}}},
       {{"app", {"data", "logs", "shm", "tracer", "vpn"}}, {"vpn", {"data"}}, {"plain", {}}}},
  };
  for (const auto& c : cases) {
    // `flat_deps` writes into the map, so it gets a copy of the constant row.
    Map services = c.services;
    flat_deps(services);
    for (const auto& [name, set] : c.want)
      EXPECT_EQ(Value(set), Value(deps(services, name))) << c.name << ": " << name;
  }
}

// No container of a cycle can be created (each needs the other to exist
// first), whichever key makes the dependency.
TEST(FlatDeps, RejectsEveryCycleNamingIt) {
  // The path starts at the member of the cycle that is listed first, hence "b -> c -> a -> b" when
  // "b" comes before "a". A service that merely leads into the cycle, as "s" does, is not named.
  const struct {
    const char* name;
    Map services;
    const char* message;
  } cases[] = {
      {"itself", {{"a", Map{{"depends_on", List{"b", "a"}}}}, {"b", Map{}}}, "a -> a"},
      {"two",
       {{"a", Map{{"depends_on", "b"}}}, {"b", Map{{"depends_on", List{"a"}}}}},
       "a -> b -> a"},
      {"three, listed from the middle",
       {{"b", Map{{"depends_on", List{"c"}}}},
        {"a", Map{{"depends_on", List{"b"}}}},
        {"c", Map{{"depends_on", Map{{"a", Map{{"condition", "service_healthy"}}}}}}}},
       "b -> c -> a -> b"},
      {"below a service outside it",
       {{"s", Map{{"depends_on", List{"x", "a"}}}},
        {"a", Map{{"depends_on", List{"b"}}}},
        {"b", Map{{"depends_on", List{"c", "a"}}}},
        {"c", Map{}}},
       "a -> b -> a"},
      {"links",
       {{"web", Map{{"links", List{"db:database"}}}}, {"db", Map{{"links", "web"}}}},
       "web -> db -> web"},
      {"volumes_from",
       {{"a", Map{{"volumes_from", List{"b:ro"}}}}, {"b", Map{{"depends_on", "a"}}}},
       "a -> b -> a"},
      {"shared namespaces",
       {{"a", Map{{"network_mode", "service:b"}}},
        {"b", Map{{"ipc", "service:c"}}},
        {"c", Map{{"pid", "service:a"}}}},
       "a -> b -> c -> a"},
  };
  for (const auto& c : cases) {
    Map services = c.services;
    EXPECT_THAT([&] { flat_deps(services); },
                ThrowsMessage<ValueError>(StrEq(std::string("dependency cycle: ") + c.message)))
        << c.name;
  }
}

// In extends mode a name may stand for a service of another file, so a loop
// of names is no error there (a real one is an extends cycle, reported when
// `extends` is resolved); the sets still end.
TEST(FlatDeps, InExtendsModeLeavesLoopsOfNamesToExtends) {
  Map services = {{"a", Map{{"extends", Map{{"file", "other.yaml"}, {"service", "b"}}}}},
                  {"b", Map{{"extends", Map{{"file", "other.yaml"}, {"service", "a"}}}}}};
  // Each set holds the other service but not its own, although the names lead back to it.
  flat_deps(services, true);
  EXPECT_EQ(Value(NameSet{"b"}), Value(deps(services, "a")));
  EXPECT_EQ(Value(NameSet{"a"}), Value(deps(services, "b")));
}

// Aliases from several services gather on the linked one: "web" gives "redis" and "api" gives
// "kv", so "cache" holds both. A link without an alias adds no `_aliases` key.
TEST(FlatDeps, RecordsLinkAliasesOnTheLinkedService) {
  Map services = {{"web", Map{{"links", List{"db", "cache:redis"}}}},
                  {"api", Map{{"links", "cache:kv"}}},
                  {"cache", Map{{"image", "c"}}},
                  {"db", Map{}}};
  flat_deps(services);
  EXPECT_EQ(Value(Map{{"image", "c"}, {"_aliases", NameSet{"redis", "kv"}}, {"_deps", NameSet{}}}),
            *services.find("cache"));
  EXPECT_EQ(nullptr, services.find("db")->get("_aliases"));
  // A second run meets the `_aliases` set of the first and must accept it and leave the same two
  // names.
  flat_deps(services);
  EXPECT_EQ(Value(NameSet{"redis", "kv"}), *services.find("cache")->get("_aliases"));
}

// A service with `extends` has its `depends_on` ignored in this mode, so "web" gets "base" and not
// "db". One without it still follows `depends_on`: "plain" gets "web" and, through it, "base".
// Extending itself adds nothing and is no cycle here.
TEST(FlatDeps, InExtendsModeFollowsOnlyTheBase) {
  Map services = {{"web", Map{{"extends", Map{{"service", "base"}}}, {"depends_on", List{"db"}}}},
                  {"self", Map{{"extends", Map{{"service", "self"}}}, {"depends_on", List{"db"}}}},
                  {"plain", Map{{"depends_on", List{"web"}}}},
                  {"base", Map{}},
                  {"db", Map{}}};
  flat_deps(services, true);
  EXPECT_EQ(Value(NameSet{"base"}), Value(deps(services, "web")));
  EXPECT_EQ(Value(NameSet{}), Value(deps(services, "self")));
  EXPECT_EQ(Value(NameSet{"web", "base"}), Value(deps(services, "plain")));
  // A later run in normal mode must replace `_deps`, not add to it: "base" is gone and "db" takes
  // its place.
  flat_deps(services);
  EXPECT_EQ(Value(NameSet{"db"}), Value(deps(services, "web")));
}

// An unknown name is an error in `links`, while `depends_on` tolerates one.
TEST(FlatDeps, RejectsBadLinksAndEntries) {
  const struct {
    Map web;
    const char* message;
  } cases[] = {
      {{{"links", List{"db:a:b"}}},
       R"(service [web]: link [db:a:b] must be "name" or "name:alias")"},
      {{{"links", List{"nope:alias"}}},
       "service [web]: link [nope:alias] names unknown service [nope]"},
      {{{"links", List{1}}}, "service [web]: [links] entry 1 must be a name"},
      {{{"depends_on", List{"db", nullptr}}},
       "service [web]: [depends_on] entry None must be a name"},
      {{{"depends_on", 5}}, "service [web]: [depends_on] must be a name, a list or a map, not int"},
      {{{"volumes_from", List{Map{}}}}, "service [web]: [volumes_from] entry {} must be a name"},
      {{{"extends", nullptr}},
       "service [web]: [extends] must be a service name or a map, not NoneType"},
  };
  for (const auto& c : cases) {
    Map services = {{"web", c.web}, {"db", Map{}}};
    // Extends mode is on so that the row with a null `extends` is read; the other rows have no
    // such key and are checked through their usual ones.
    EXPECT_THAT([&] { flat_deps(services, true); }, ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.message;
  }
  // A list under `_aliases` did not come from an earlier run, which leaves a set, so it is
  // refused.
  Map services = {{"web", Map{{"links", List{"db:x"}}}}, {"db", Map{{"_aliases", List{"y"}}}}};
  EXPECT_THAT(
      [&] { flat_deps(services); },
      ThrowsMessage<ValueError>(StrEq("service [db]: [_aliases] is reserved for link aliases")));
}

// A literal transcription of the expansion: recursive, re-walking every path,
// with the sets changed in place as it goes. It does not end on every graph
// (nor in useful time on large rings): it gives up when `budget` calls are
// spent and then answers nothing.
using Graph = std::vector<std::pair<std::string, std::set<std::string>>>;

// Returns false when it gives up, and `sets` is then half expanded and must not be used. `start`
// stays the same through the whole recursion, while `s` is the service being expanded now.
bool literal_expand(std::map<std::string, std::set<std::string>>& sets, const std::string& s,
                    const std::string& start, long& budget, size_t depth = 0) {
  // Where it ends, no path is longer than the graph: deeper means it never ends.
  if (--budget < 0 || depth > sets.size()) return false;
  // The names are copied because `sets.at(s)` grows during the loop; walking the set itself would
  // also visit names added on the way.
  const std::vector<std::string> snapshot(sets.at(s).begin(), sets.at(s).end());
  for (const auto& n : snapshot) {
    if (n == s) continue;
    auto theirs = sets.find(n);
    if (theirs == sets.end()) continue;
    // A set that already holds `start` leads back to it, so it is neither walked nor merged.
    if (theirs->second.count(start)) continue;
    if (!literal_expand(sets, n, start, budget, depth + 1)) return false;
    // Merging comes after the recursive call, so that the other set is already complete: with a ->
    // b -> c, "b" has gained what "c" needs before "a" takes it over.
    sets.at(s).insert(theirs->second.begin(), theirs->second.end());
  }
  return true;
}

std::optional<std::map<std::string, std::set<std::string>>> literal_flat_deps(const Graph& graph) {
  std::map<std::string, std::set<std::string>> sets(graph.begin(), graph.end());
  // One budget serves the whole graph, since it is passed by reference to each call.
  long budget = 200000;
  for (const auto& [name, deps] : graph)
    if (!literal_expand(sets, name, name, budget)) return std::nullopt;
  return sets;
}

// Whether the services of a graph depend on each other in a cycle (a service
// listing itself included): reachability, nothing shared with flat_deps.
bool has_cycle(const Graph& graph) {
  std::map<std::string, std::set<std::string>> edges(graph.begin(), graph.end());
  // Each service is tried as a start in turn, so a cycle is found even when the first service only
  // leads into it.
  for (const auto& [start, ignored] : graph) {
    std::set<std::string> seen;
    for (std::vector<std::string> todo{start}; !todo.empty();) {
      // A copy, because `pop_back` destroys the element.
      const std::string at = todo.back();
      todo.pop_back();
      for (const auto& next : edges.at(at)) {
        if (next == start) return true;
        // Names outside the graph are never queued, which keeps `edges.at` from throwing. `seen`
        // lets each name in once, so the walk ends even when it runs into a cycle that does not
        // contain `start`.
        if (edges.count(next) && seen.insert(next).second) todo.push_back(next);
      }
    }
  }
  return false;
}

// A message "dependency cycle: x -> ... -> x" whose every step is a
// dependency of the graph.
bool names_a_cycle_of(const Graph& graph, const std::string& message) {
  const std::string lead = "dependency cycle: ";
  // `rfind` from position 0 can match only at the start, so this tests for the prefix.
  if (message.rfind(lead, 0) != 0) return false;
  std::vector<std::string> path;
  for (size_t at = lead.size();;) {
    const size_t arrow = message.find(" -> ", at);
    // At the last name `arrow` is `npos`, and `substr` then takes the rest of the text. "a -> b ->
    // a" gives the path a, b, a.
    path.push_back(message.substr(at, arrow - at));
    if (arrow == std::string::npos) break;
    at = arrow + 4;
  }
  std::map<std::string, std::set<std::string>> edges(graph.begin(), graph.end());
  // The length is tested too, because a single name would equal itself at both ends without
  // showing any step.
  if (path.size() < 2 || path.front() != path.back()) return false;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (!edges.count(path[i]) || !edges.at(path[i]).count(path[i + 1])) return false;
  return true;
}

// Runs the real `flat_deps` on a graph and returns plain sorted sets, so that the result compares
// directly with the literal one. A `ValueError` for a cycle passes through to the caller.
std::map<std::string, std::set<std::string>> fast_flat_deps(const Graph& graph) {
  Map services;
  for (const auto& [name, deps] : graph) {
    List list(deps.begin(), deps.end());
    services.set(name, Map{{"depends_on", std::move(list)}});
  }
  flat_deps(services);
  std::map<std::string, std::set<std::string>> sets;
  for (const auto& [name, deps] : graph) {
    const NameSet& got = services.find(name)->get("_deps")->as_set();
    sets[name] = std::set<std::string>(got.begin(), got.end());
  }
  return sets;
}

std::string describe(const Graph& graph) {
  std::string out;
  for (const auto& [name, deps] : graph) {
    out += name + ":";
    for (const auto& d : deps) out += " " + d;
    out += "; ";
  }
  return out;
}

// Appended rather than "s" + to_string: GCC 12 reports a false -Wrestrict for
// that sum once it is inlined into the tests.
std::string node(size_t i) {
  std::string name = "s";
  name += std::to_string(i);
  return name;
}

// `rotate` changes the listing order, not the graph: `ring(3, 1)` lists s1, s2, s0, and s2 still
// depends on s0.
Graph ring(size_t n, size_t rotate = 0) {
  Graph g;
  for (size_t k = 0; k < n; ++k) {
    size_t i = (k + rotate) % n;
    g.push_back({node(i), {node((i + 1) % n)}});
  }
  return g;
}

Graph clique(size_t n) {
  Graph g;
  for (size_t i = 0; i < n; ++i) {
    std::set<std::string> deps;
    // Leaves out the service itself, so the cycles here run through at least two services.
    for (size_t j = 0; j < n; ++j)
      if (j != i) deps.insert(node(j));
    g.push_back({node(i), deps});
  }
  return g;
}

// Rings of `size` whose first services form a ring of their own.
Graph ring_of_rings(size_t rings, size_t size) {
  Graph g;
  for (size_t r = 0; r < rings; ++r)
    for (size_t k = 0; k < size; ++k) {
      std::set<std::string> deps{node(r * size + (k + 1) % size)};
      // With 3 rings of 4, s0 also depends on s4, s4 on s8 and s8 on s0.
      if (k == 0) deps.insert(node(((r + 1) % rings) * size));
      g.push_back({node(r * size + k), deps});
    }
  return g;
}

// Rings of `size` in a chain, each ring's first service on the next ring's:
// every ring but the first has a service outside it depending on it.
Graph chain_of_rings(size_t rings, size_t size) {
  Graph g;
  for (size_t r = 0; r < rings; ++r)
    for (size_t k = 0; k < size; ++k) {
      std::set<std::string> deps{node(r * size + (k + 1) % size)};
      // With 2 rings of 3, s0 depends on s1 and s3, and nothing in the second ring leads back.
      if (k == 0 && r + 1 < rings) deps.insert(node((r + 1) * size));
      g.push_back({node(r * size + k), deps});
    }
  return g;
}

// The sets list their names in the order the service gave them, each once,
// answer membership alike for short lists (scanned) and long ones (a table),
// over few services and many, and stay apart when one copy gains a name.
TEST(FlatDeps, SetsKeepOrderMembershipAndCopies) {
  const struct {
    const char* name;
    size_t services;  // the table's size: services s0, s1, ...
    size_t listed;    // how many of them the first one depends on, last first
  } cases[] = {{"short", 10, 5}, {"long, small table", 40, 30}, {"long, large table", 2000, 40}};
  for (const auto& c : cases) {
    Map services;
    List listed;
    // Counts down from the highest number, so that keeping the order given differs from the order
    // of the service table. The short row lists s9, s8, s7, s6, s5.
    for (size_t i = 0; i < c.listed; ++i) listed.emplace_back(node(c.services - 1 - i));
    listed.emplace_back(node(c.services - 1));  // again: listed once
    listed.emplace_back("ghost");               // no service: kept, not followed
    services.set(node(0), Map{{"depends_on", std::move(listed)},
                              {"links", List{node(1)}},
                              {"volumes_from", List{"ghost:ro", node(2) + ":ro"}}});
    for (size_t i = 1; i < c.services; ++i) services.set(node(i), Map{});
    flat_deps(services);

    std::vector<std::string> want;
    for (size_t i = 0; i < c.listed; ++i) want.push_back(node(c.services - 1 - i));
    // The keys count in the order `depends_on`, `links`, `volumes_from`, and "ghost" keeps its
    // place from the first. The short row thus expects eight names, ending in ghost, s1, s2.
    for (const std::string& more : {std::string("ghost"), node(1), node(2)})
      if (std::find(want.begin(), want.end(), more) == want.end()) want.push_back(more);
    const NameSet& got = deps(services, node(0).c_str());
    EXPECT_EQ(want, got.names()) << c.name;
    EXPECT_EQ(want.size(), got.size()) << c.name;
    for (size_t i = 0; i < c.services; ++i) {
      const bool in = std::find(want.begin(), want.end(), node(i)) != want.end();
      EXPECT_EQ(in, got.contains(node(i))) << c.name << ": " << node(i);
    }
    EXPECT_FALSE(got.contains("nobody")) << c.name;

    // `got` still refers to the set in the map while this copy is changed, so the checks below
    // show whether the two share storage.
    Value copy = *services.find(node(0))->get("_deps");
    EXPECT_TRUE(copy.as_set().insert("late"));
    // `insert` answers false for a name already there, and the name list must not grow.
    EXPECT_FALSE(copy.as_set().insert(node(1)));
    std::vector<std::string> later = want;
    later.push_back("late");
    EXPECT_EQ(later, copy.as_set().names()) << c.name;
    EXPECT_TRUE(copy.as_set().contains("late")) << c.name;
    EXPECT_FALSE(got.contains("late")) << c.name;
    EXPECT_EQ(want, got.names()) << c.name;
    NameSet texts;  // the same names as texts of its own, in another order
    for (auto it = want.rbegin(); it != want.rend(); ++it) texts.insert(*it);
    // Equality goes by the names alone: `texts` was filled from the last name to the first.
    EXPECT_EQ(Value(got), Value(texts)) << c.name;
  }
}

// With `forward_only` a service depends on higher numbers alone, so no cycle can arise. Otherwise
// any pair may be linked in both directions.
Graph random_graph(std::mt19937& random, size_t n, unsigned permille, bool forward_only) {
  Graph g;
  for (size_t i = 0; i < n; ++i) {
    std::set<std::string> deps;
    for (size_t j = forward_only ? i + 1 : 0; j < n; ++j)
      if (random() % 1000 < permille) deps.insert(node(j));  // self-listing included
    // About one service in eight also names something outside the graph, which must stay in the
    // sets.
    if (random() % 8 == 0) deps.insert("missing" + std::to_string(random() % 2));
    g.push_back({node(i), deps});
  }
  // Without the shuffle a forward graph would always list a service before the ones it needs.
  std::shuffle(g.begin(), g.end(), random);
  return g;
}

// Without cycles the sets are those of the literal expansion, whatever the
// order of the services; with one, loading stops naming a cycle of the graph.
TEST(FlatDeps, GivesTheSetsOfTheLiteralExpansionAndRejectsCycles) {
  std::vector<Graph> graphs = {ring(3), ring(12, 5), clique(4), ring_of_rings(3, 4),
                               chain_of_rings(1, 9)};
  // A fixed seed, so that a failure shows up again on the next run.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    // From 2 to 10 services, small enough for the literal expansion to finish within its budget.
    const size_t n = 2 + random() % 9;
    const unsigned permille = std::array{100u, 250u, 450u, 700u}[random() % 4];
    // Even rounds are free of cycles by construction and odd ones may have them, which feeds both
    // branches below.
    graphs.push_back(random_graph(random, n, permille, round % 2 == 0));
  }
  size_t compared = 0, rejected = 0;
  for (const auto& g : graphs) {
    if (has_cycle(g)) {
      ++rejected;
      try {
        fast_flat_deps(g);
        ADD_FAILURE() << "no cycle reported: " << describe(g);
      } catch (const ValueError& e) {
        EXPECT_TRUE(names_a_cycle_of(g, e.what())) << e.what() << ": " << describe(g);
      }
      continue;
    }
    auto literal = literal_flat_deps(g);
    // Giving up would leave nothing to compare with, so on a graph without cycles it fails the
    // test.
    ASSERT_TRUE(literal) << describe(g);
    ++compared;
    EXPECT_EQ(*literal, fast_flat_deps(g)) << describe(g);
  }
  // Both kinds were met: the check must not pass by comparing nothing.
  EXPECT_GT(compared, graphs.size() / 4);
  EXPECT_GT(rejected, graphs.size() / 4);
}

TEST(FlatDeps, EndsOnLongChainsAndLargeCycles) {
  // A chain as long as a large project.
  Graph chain;
  for (size_t i = 0; i < 1000; ++i)
    chain.push_back(
        {node(i), i + 1 < 1000 ? std::set<std::string>{node(i + 1)} : std::set<std::string>{}});
  // s0 reaches all the others, 999 names, and s998 just the last one. The sets hold 499500 names
  // together.
  auto sets = fast_flat_deps(chain);
  EXPECT_EQ(999u, sets["s0"].size());
  EXPECT_EQ((std::set<std::string>{"s999"}), sets["s998"]);
  // The cycle closes only after 5000 steps here, while the 300 services below have 89700
  // dependencies between them. Both must end in the error.
  EXPECT_THROW(fast_flat_deps(ring(5000)), ValueError);
  EXPECT_THROW(fast_flat_deps(clique(300)), ValueError);
}

// Selecting "b" also keeps "c", which it needs, so just "a" is left out. An empty or null
// selection leaves out nothing, but one unknown name is still a selection and leaves out all
// three.
TEST(GetExcluded, LeavesOutWhatTheSelectionDoesNotNeed) {
  Map services = {{"a", Map{}}, {"b", Map{{"depends_on", List{"c"}}}}, {"c", Map{}}};
  // Fills in `_deps` before the selections are tried.
  flat_deps(services);
  const struct {
    Value selection;
    NameSet excluded;
  } cases[] = {
      {List{"b"}, {"a"}}, {List{"a", "c"}, {"b"}},        {List{}, {}},
      {nullptr, {}},      {List{"zzz"}, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    Options args = {{"services", c.selection}};
    // The selection passes through the options as a command's would, so null is covered as well as
    // a list.
    const std::vector<std::string> selected = opt_list(args, "services");
    EXPECT_EQ(Value(c.excluded), Value(get_excluded(services, selected))) << text_form(c.selection);
  }
  EXPECT_EQ(Value(NameSet{}), Value(get_excluded(services, {})));
}

}  // namespace
}  // namespace zc
