#include "commands/project_containers.h"

#include <charconv>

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

async::Task<std::vector<std::string>> list_project_volumes(Engine& zorvan,
                                                           const std::string& project) {
  std::string text =
      co_await zorvan.output({}, "volume",
                             engine_args("ls", "--noheading", "--filter", project_filter(project),
                                         "--format", "{{.Name}}"));
  co_return non_empty_lines(text);
}

}  // namespace zc
