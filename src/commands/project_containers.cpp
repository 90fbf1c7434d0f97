/*
 * Reads the engine's containers of one project and sets them against the plan.
 * list_project_containers gets one `ps` text, which parse_listing turns into records, with
 * run_state_of judging the state. list_replicas joins the planned names with the extra containers
 * that is_unplanned_replica picks out; find_replica answers from the plan where it can and calls
 * list_replicas only for an index beyond it.
 */
#include "commands/project_containers.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "base/errors.h"
#include "base/lines.h"
#include "commands/engine_args.h"
#include "engine/engine.h"
#include "model/labels.h"

namespace zc {

const char* const k_listing_format =
    "{{.Names}}\t{{ index .Labels \"io.zorvan.compose.config-hash\"}}\t"
    "{{ index .Labels \"com.docker.compose.service\"}}\t"
    "{{ index .Labels \"com.docker.compose.container-number\"}}\t{{.State}}";

namespace {

// Compares only the start of the text, without regard to case: `| 0x20` turns 'U' (0x55) into 'u'
// (0x75), so "Up 3 minutes" begins with "up". `word` must be in lower case.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if ((text[i] | 0x20) != word[i]) return false;
  return true;
}

}  // namespace

RunState run_state_of(std::string_view text) {
  // "Up" is how `ps` says running; "restarting" is on its way to running.
  for (std::string_view word : {"up", "running", "restarting"})
    if (starts_with_word(text, word)) return RunState::Running;
  if (starts_with_word(text, "paused")) return RunState::Paused;
  for (std::string_view word : {"created", "configured", "initialized"})
    if (starts_with_word(text, word)) return RunState::Created;
  // Whatever matched no word above ends here, empty text included.
  return RunState::Exited;
}

std::vector<ProjectContainer> parse_listing(std::string_view text) {
  std::vector<ProjectContainer> out;
  for (const std::string& line : non_empty_lines(text)) {
    std::string_view rest = line;
    std::string_view fields[4];
    bool complete = true;
    for (auto& field : fields) {
      size_t tab = rest.find('\t');
      // Four tabs are needed, one after each field; what follows the fourth is the state, further
      // tabs and all.
      if (tab == std::string_view::npos) {
        complete = false;
        break;
      }
      field = rest.substr(0, tab);
      rest.remove_prefix(tab + 1);
    }
    if (!complete || fields[0].empty()) continue;
    ProjectContainer c;
    c.name = fields[0];
    c.hash = fields[1];
    c.service = fields[2];
    // Without digits from_chars leaves the number at its default: "" gives 0, "3" gives 3.
    std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), c.number);
    c.state = run_state_of(rest);
    out.push_back(std::move(c));
  }
  return out;
}

async::Task<std::vector<ProjectContainer>> list_project_containers(Engine& zorvan,
                                                                   const std::string& project) {
  std::string text = co_await zorvan.output(
      {}, "ps",
      engine_args("-a", "--filter", project_filter(project), "--format", k_listing_format));
  co_return parse_listing(text);
}

// Number 3 of service "web" in project "shop" must be called "shop_web_3"; a container with the
// labels but another name does not count.
bool is_unplanned_replica(const Project& project, const ProjectContainer& c) {
  return !c.service.empty() && !project.container(c.name) && project.services.contains(c.service) &&
         c.name == fmt::format("{}_{}_{}", project.project_name, c.service, c.number);
}

async::Task<std::vector<Replica>> list_replicas(Engine& zorvan, const Project& project,
                                                const std::vector<std::string>& services) {
  std::unordered_map<std::string, std::vector<ProjectContainer>> unplanned;
  std::unordered_map<std::string, RunState> states;
  for (auto& c : co_await list_project_containers(zorvan, project.project_name)) {
    // Recorded before the next line may move the container, name and all, into `unplanned`.
    states.emplace(c.name, c.state);
    if (is_unplanned_replica(project, c)) unplanned[c.service].push_back(std::move(c));
  }
  auto state_of = [&](const std::string& name) -> std::optional<RunState> {
    auto found = states.find(name);
    if (found == states.end()) return std::nullopt;
    return found->second;
  };
  std::vector<Replica> out;
  for (const auto& service : services) {
    const Value* planned = project.container_names_by_service.find(service);
    if (planned && planned->is_list()) {
      // Planned replicas are numbered by their place in the list, from 1, not by the engine's
      // label.
      int64_t number = 0;
      for (const auto& name : planned->as_list())
        out.push_back({text_form(name), ++number, project.container(text_form(name)),
                       state_of(text_form(name)), service});
    }
    auto extra = unplanned.find(service);
    if (extra == unplanned.end()) continue;
    // Ordered as numbers, so 10 comes after 9.
    std::sort(
        extra->second.begin(), extra->second.end(),
        [](const ProjectContainer& a, const ProjectContainer& b) { return a.number < b.number; });
    // The record set from this points into `project`, which must therefore outlive the result.
    const Value* svc = project.services.find(service);
    for (auto& c : extra->second)
      out.push_back(
          {c.name, c.number, svc && svc->is_map() ? &svc->as_map() : nullptr, c.state, service});
  }
  co_return out;
}

async::Task<Replica> find_replica(Engine& zorvan, const Project& project,
                                  const std::string& service, int64_t index) {
  const Value* planned = project.container_names_by_service.find(service);
  // Gives `names` a list to refer to when the plan has none for the service.
  const List no_names;
  const List& names = planned && planned->is_list() ? planned->as_list() : no_names;
  std::vector<Replica> replicas;
  // Index 2 of three planned names takes names[1], without a call to the engine and so without a
  // state. The test for 1 or more comes before the cast, which would turn a negative index into a
  // huge one.
  if (index >= 1 && static_cast<size_t>(index) <= names.size()) {
    Replica one;
    one.name = text_form(names[static_cast<size_t>(index - 1)]);
    one.number = index;
    one.record = project.container(one.name);
    one.service = service;
    replicas.push_back(std::move(one));
  } else if (index > 0) {
    // Named, not a braced temporary: g++ 12 cannot keep the array of an
    // initializer list alive across a suspension.
    const std::vector<std::string> one_service(1, service);
    replicas = co_await list_replicas(zorvan, project, one_service);
  }
  // Searches by number, not place: with 1 and 2 planned and only 4 beyond them, index 3 is not
  // found. An index of 0 or less skips both branches, so the search runs over nothing and fails
  // too.
  auto found = std::find_if(replicas.begin(), replicas.end(),
                            [&](const Replica& r) { return r.number == index; });
  if (found == replicas.end())
    throw RuntimeError(fmt::format("service {} has no container with index {} (it has {})", service,
                                   index, index > 0 ? replicas.size() : names.size()));
  co_return std::move(*found);
}

std::vector<std::string> replica_names(const std::vector<Replica>& replicas) {
  std::vector<std::string> names;
  names.reserve(replicas.size());
  for (const auto& r : replicas) names.push_back(r.name);
  return names;
}

async::Task<std::vector<std::string>> list_project_volumes(Engine& zorvan,
                                                           const std::string& project) {
  // Each line is taken for a volume name, so a heading would be listed as a volume.
  std::string text =
      co_await zorvan.output({}, "volume",
                             engine_args("ls", "--noheading", "--filter", project_filter(project),
                                         "--format", "{{.Name}}"));
  co_return non_empty_lines(text);
}

}  // namespace zc
