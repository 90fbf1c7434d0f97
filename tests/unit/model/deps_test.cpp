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

const NameSet& deps(const Map& services, const char* name) {
  return services.find(name)->get("_deps")->as_set();
}

std::vector<std::string> keys(const Map& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k.as_str());
  return out;
}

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
    if (kept.contains("debug")) {
      EXPECT_EQ(*services.find("debug"), *kept.find("debug"));
    }
  }
}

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
      {"self listing",
       {{"a", Map{{"depends_on", List{"a", "b"}}}}, {"b", Map{}}},
       {{"a", {"a", "b"}}, {"b", {}}}},
      {"two-cycle",
       {{"a", Map{{"depends_on", List{"b"}}}}, {"b", Map{{"depends_on", List{"a"}}}}},
       {{"a", {"b"}}, {"b", {"a"}}}},
      {"three-cycle through the start",
       {{"a", Map{{"depends_on", List{"b"}}}},
        {"b", Map{{"depends_on", List{"c"}}}},
        {"c", Map{{"depends_on", List{"a"}}}}},
       {{"a", {"b", "c"}}, {"b", {"c", "a"}}, {"c", {"a"}}}},
      {"cycle not through the start ends",
       {{"s", Map{{"depends_on", List{"a"}}}},
        {"a", Map{{"depends_on", List{"b"}}}},
        {"b", Map{{"depends_on", List{"a", "c"}}}},
        {"c", Map{}}},
       {{"s", {"a", "b", "c"}}, {"a", {"b", "c"}}, {"b", {"a", "c"}}, {"c", {}}}},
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
    Map services = c.services;
    flat_deps(services);
    for (const auto& [name, set] : c.want)
      EXPECT_EQ(Value(set), Value(deps(services, name))) << c.name << ": " << name;
  }
}

TEST(FlatDeps, RecordsLinkAliasesOnTheLinkedService) {
  Map services = {{"web", Map{{"links", List{"db", "cache:redis"}}}},
                  {"api", Map{{"links", "cache:kv"}}},
                  {"cache", Map{{"image", "c"}}},
                  {"db", Map{}}};
  flat_deps(services);
  EXPECT_EQ(Value(Map{{"image", "c"}, {"_aliases", NameSet{"redis", "kv"}}, {"_deps", NameSet{}}}),
            *services.find("cache"));
  EXPECT_EQ(nullptr, services.find("db")->get("_aliases"));
  flat_deps(services);
  EXPECT_EQ(Value(NameSet{"redis", "kv"}), *services.find("cache")->get("_aliases"));
}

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
  flat_deps(services);
  EXPECT_EQ(Value(NameSet{"db"}), Value(deps(services, "web")));
}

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
    EXPECT_THAT([&] { flat_deps(services, true); }, ThrowsMessage<ValueError>(StrEq(c.message)))
        << c.message;
  }
  Map services = {{"web", Map{{"links", List{"db:x"}}}}, {"db", Map{{"_aliases", List{"y"}}}}};
  EXPECT_THAT(
      [&] { flat_deps(services); },
      ThrowsMessage<ValueError>(StrEq("service [db]: [_aliases] is reserved for link aliases")));
}

TEST(RecDeps, ExpandsFromAGivenStart) {
  Map services = {{"a", Map{{"_deps", NameSet{"b"}}}},
                  {"b", Map{{"_deps", NameSet{"c"}}}},
                  {"c", Map{{"_deps", NameSet{"a", "d"}}}},
                  {"d", Map{{"_deps", NameSet{}}}}};
  // c leads back to the start a, so it is not followed and d stays out.
  EXPECT_EQ(Value(NameSet{"b", "c"}), Value(rec_deps(services, "a")));
  // From an outside start the cycle b-c-a is walked once and ends.
  EXPECT_EQ(Value(NameSet{"c", "a", "d"}), Value(rec_deps(services, "b", "x")));
  EXPECT_EQ(Value(NameSet{"a", "d", "b"}), *services.find("c")->get("_deps"));
}

// A literal transcription of the expansion: recursive, re-walking every path,
// with the sets changed in place as it goes. It does not end on every graph
// (nor in useful time on large rings): it gives up when `budget` calls are
// spent and then answers nothing.
using Graph = std::vector<std::pair<std::string, std::set<std::string>>>;

bool literal_expand(std::map<std::string, std::set<std::string>>& sets, const std::string& s,
                    const std::string& start, long& budget, size_t depth = 0) {
  // Where it ends, no path is longer than the graph: deeper means it never ends.
  if (--budget < 0 || depth > sets.size()) return false;
  const std::vector<std::string> snapshot(sets.at(s).begin(), sets.at(s).end());
  for (const auto& n : snapshot) {
    if (n == s) continue;
    auto theirs = sets.find(n);
    if (theirs == sets.end()) continue;
    if (theirs->second.count(start)) continue;
    if (!literal_expand(sets, n, start, budget, depth + 1)) return false;
    sets.at(s).insert(theirs->second.begin(), theirs->second.end());
  }
  return true;
}

std::optional<std::map<std::string, std::set<std::string>>> literal_flat_deps(const Graph& graph) {
  std::map<std::string, std::set<std::string>> sets(graph.begin(), graph.end());
  long budget = 200000;
  for (const auto& [name, deps] : graph)
    if (!literal_expand(sets, name, name, budget)) return std::nullopt;
  return sets;
}

// The expansion with every cycle followed until nothing more is added: from
// each start in turn, the services reached through services whose set does
// not hold the start each get what the sets they reach hold (their own name
// only when they list it). Where the literal expansion ends, it gives the
// same sets; where it never ends, these are the sets the tool promises.
std::map<std::string, std::set<std::string>> fixpoint_flat_deps(const Graph& graph) {
  std::map<std::string, std::set<std::string>> sets(graph.begin(), graph.end());
  for (const auto& [start, ignored] : graph) {
    std::set<std::string> blocked;
    for (const auto& [name, set] : sets)
      if (set.count(start)) blocked.insert(name);
    auto followed = [&](const std::string& from, const std::string& to) {
      return to != from && sets.count(to) && !blocked.count(to);
    };
    std::set<std::string> reached{start};
    for (std::vector<std::string> todo{start}; !todo.empty();) {
      const std::string at = todo.back();
      todo.pop_back();
      for (const auto& next : sets.at(at))
        if (followed(at, next) && reached.insert(next).second) todo.push_back(next);
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& at : reached) {
        std::set<std::string>& own = sets.at(at);
        const bool lists_itself = own.count(at) != 0;
        for (const auto& next : std::set<std::string>(own)) {
          if (!followed(at, next)) continue;
          for (const auto& name : sets.at(next))
            if (name != at || lists_itself) grew = own.insert(name).second || grew;
        }
      }
    }
  }
  return sets;
}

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
      if (k == 0 && r + 1 < rings) deps.insert(node((r + 1) * size));
      g.push_back({node(r * size + k), deps});
    }
  return g;
}

// The sets are positions in one table of names shared by every set: they
// must still list their names in the order the service gave them, each once,
// answer membership alike for short lists (scanned), long lists over a small
// table (a bit per name) and long lists over a large one (sorted), and stay
// apart when one copy gains a name.
TEST(FlatDeps, SharedTableSetsKeepOrderMembershipAndCopies) {
  const struct {
    const char* name;
    size_t services;  // the table's size: services s0, s1, ...
    size_t listed;    // how many of them the first one depends on, last first
  } cases[] = {{"short", 10, 5}, {"long, small table", 40, 30}, {"long, large table", 2000, 40}};
  for (const auto& c : cases) {
    Map services;
    List listed;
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

    Value copy = *services.find(node(0))->get("_deps");
    EXPECT_TRUE(copy.as_set().insert("late"));
    EXPECT_FALSE(copy.as_set().insert(node(1)));
    std::vector<std::string> later = want;
    later.push_back("late");
    EXPECT_EQ(later, copy.as_set().names()) << c.name;
    EXPECT_TRUE(copy.as_set().contains("late")) << c.name;
    EXPECT_FALSE(got.contains("late")) << c.name;
    EXPECT_EQ(want, got.names()) << c.name;
    NameSet texts;  // the same names as texts of its own, in another order
    for (auto it = want.rbegin(); it != want.rend(); ++it) texts.insert(*it);
    EXPECT_EQ(Value(got), Value(texts)) << c.name;
  }
}

TEST(FlatDeps, GivesTheSetsOfTheLiteralExpansionWhereverItEnds) {
  std::vector<Graph> graphs = {ring(3),
                               ring(8),
                               ring(12, 5),
                               ring(13, 12),
                               clique(4),
                               clique(7),
                               ring_of_rings(3, 4),
                               ring_of_rings(4, 3),
                               chain_of_rings(1, 9)};
  // Dense cycles: cliques with an edge or two missing, two cliques joined.
  for (size_t n : {5, 6, 8}) {
    Graph g = clique(n);
    g[1].second.erase(node(2));
    g[n - 1].second.erase(node(0));
    graphs.push_back(g);
  }
  {
    Graph g = clique(5);
    for (auto [name, deps] : clique(5)) {
      std::set<std::string> moved;
      for (const auto& d : deps) moved.insert("t" + d);
      g.push_back({"t" + name, moved});
    }
    g[0].second.insert("ts0");
    g.back().second.insert("s4");
    graphs.push_back(g);
  }
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const size_t n = 2 + random() % 9;
    const unsigned percent = std::array{10u, 25u, 45u, 70u}[random() % 4];
    Graph g;
    for (size_t i = 0; i < n; ++i) {
      std::set<std::string> deps;
      for (size_t j = 0; j < n; ++j)
        if (random() % 100 < percent) deps.insert(node(j));  // self-listing included
      if (random() % 8 == 0) deps.insert("missing" + std::to_string(random() % 2));
      g.push_back({node(i), deps});
    }
    std::shuffle(g.begin(), g.end(), random);
    graphs.push_back(std::move(g));
  }
  size_t compared = 0;
  for (const auto& g : graphs) {
    auto literal = literal_flat_deps(g);
    if (!literal) continue;
    ++compared;
    EXPECT_EQ(*literal, fast_flat_deps(g)) << describe(g);
    EXPECT_EQ(*literal, fixpoint_flat_deps(g)) << describe(g);
  }
  // Most small graphs end; the check must not pass by comparing nothing.
  EXPECT_GT(compared, graphs.size() / 2);
}

Graph random_graph(std::mt19937& random, size_t n, unsigned percent) {
  Graph g;
  for (size_t i = 0; i < n; ++i) {
    std::set<std::string> deps;
    for (size_t j = 0; j < n; ++j)
      if (random() % 1000 < percent) deps.insert(node(j));  // self-listing included
    if (random() % 8 == 0) deps.insert("missing" + std::to_string(random() % 2));
    g.push_back({node(i), deps});
  }
  std::shuffle(g.begin(), g.end(), random);
  return g;
}

TEST(FlatDeps, FollowsEveryCycleUntilNothingIsAdded) {
  // Mostly graphs on which the literal expansion never ends: cycles that
  // something outside them depends on, dense random graphs, in every order.
  std::vector<Graph> graphs = {ring(40, 17), clique(12), ring_of_rings(5, 6), chain_of_rings(4, 5)};
  std::mt19937 random(12);
  for (int round = 0; round < 800; ++round) {
    const size_t n = 2 + random() % 40;
    // From sparse (long chains and rings) to dense, in edges per service.
    const unsigned per_service = std::array{1u, 2u, 3u, 6u}[random() % 4];
    graphs.push_back(random_graph(random, n, std::min(1000u, 1000 * per_service / unsigned(n))));
  }
  {
    Graph rotated = chain_of_rings(3, 7);
    std::shuffle(rotated.begin(), rotated.end(), random);
    graphs.push_back(rotated);
  }
  for (const auto& g : graphs) EXPECT_EQ(fixpoint_flat_deps(g), fast_flat_deps(g)) << describe(g);
}

TEST(FlatDeps, EndsOnEveryGraphAndCutsCyclesThatMissTheStart) {
  // The literal expansion never ends here (a and b keep expanding each other
  // from the start s); each service met while it is being expanded is not
  // followed again.
  Graph g = {{"s", {"a"}}, {"a", {"b"}}, {"b", {"a", "c"}}, {"c", {}}};
  EXPECT_EQ(std::nullopt, literal_flat_deps(g));
  auto sets = fast_flat_deps(g);
  EXPECT_EQ((std::set<std::string>{"a", "b", "c"}), sets["s"]);
  // Large rings and cliques end (their sizes are benchmarks, not tests).
  EXPECT_EQ(299u, fast_flat_deps(clique(300))["s7"].size());
  auto big = fast_flat_deps(ring(400));
  EXPECT_EQ(399u, big["s0"].size());
  EXPECT_EQ((std::set<std::string>{"s399", "s0"}), big["s398"]);
}

TEST(GetExcluded, LeavesOutWhatTheSelectionDoesNotNeed) {
  Map services = {{"a", Map{}}, {"b", Map{{"depends_on", List{"c"}}}}, {"c", Map{}}};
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
    const std::vector<std::string> selected = opt_list(args, "services");
    EXPECT_EQ(Value(c.excluded), Value(get_excluded(services, selected))) << text_form(c.selection);
  }
  EXPECT_EQ(Value(NameSet{}), Value(get_excluded(services, {})));
}

}  // namespace
}  // namespace zc
