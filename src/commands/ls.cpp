/*
 * Folds one engine listing, a line per labelled container, into a row per compose project and
 * prints the rows. compose_ls reads the options, awaits the `ps` text, has parse_project_listing
 * tally states and files by project name, drops projects with nothing running or paused unless all
 * are wanted, and passes the rest to project_listing_text. The parser reads the fields by
 * position, so the listing format and its indices must change together.
 */
#include "commands/ls.h"

#include <algorithm>
#include <map>

#include "base/lines.h"
#include "base/output.h"
#include "base/text.h"
#include "commands/commands.h"
#include "commands/engine_args.h"
#include "commands/project_containers.h"
#include "engine/engine.h"
#include "model/json.h"

namespace zc {

const char* const k_project_listing_format =
    "{{ index .Labels \"io.zorvan.compose.project\"}}\t"
    "{{ index .Labels \"com.docker.compose.project.working_dir\"}}\t"
    "{{ index .Labels \"com.docker.compose.project.config_files\"}}\t{{.State}}";

void compose_ls_parse(ArgParser& p) {
  p.add({.names = {"-a", "--all"},
         .action = ArgAction::StoreTrue,
         .help = "Show all projects, stopped ones too."});
  p.add({.names = {"-q", "--quiet"},
         .action = ArgAction::StoreTrue,
         .help = "Only display project names."});
  p.add({.names = {"--format"},
         .default_value = "table",
         .choices = {"table", "json"},
         .help = "Format the output: table or json."});
}

LsRequest LsRequest::from_options(const Options& args) {
  LsRequest request;
  request.all = opt_bool(args, "all");
  request.quiet = opt_bool(args, "quiet");
  request.json = opt_str(args, "format") == "json";
  return request;
}

namespace {

// The words in the order a status lists them: the live states first.
constexpr std::pair<RunState, const char*> k_state_words[] = {
    {RunState::Running, "running"},
    {RunState::Paused, "paused"},
    {RunState::Created, "created"},
    {RunState::Exited, "exited"},
};

struct ProjectTally {
  std::map<RunState, int> states;
  std::vector<std::string> files;
};

// Cuts at the first count - 1 tabs, so the last field keeps further tabs: with a count of 4,
// "a\tb\tc\td\te" ends in "d\te". A line with too few tabs gives fewer fields, which the caller
// checks.
std::vector<std::string> split_fields(std::string_view line, size_t count) {
  std::vector<std::string> fields;
  while (fields.size() + 1 < count) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.emplace_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.emplace_back(line);
  return fields;
}

void add_files(ProjectTally& tally, const std::string& workdir, std::string_view files) {
  while (!files.empty()) {
    size_t comma = files.find(',');
    std::string file(files.substr(0, comma));
    // Without a comma the rest is used up here; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    files.remove_prefix(comma == std::string_view::npos ? files.size() : comma + 1);
    // An empty piece, as in "a.yml,,b.yml", would otherwise be listed as the bare working
    // directory.
    if (file.empty()) continue;
    // With workdir "/srv/app", "a.yml" becomes "/srv/app/a.yml". This comes before the duplicate
    // check, which compares whole texts, so that equal relative names from different directories
    // stay apart.
    if (file[0] != '/' && !workdir.empty()) file = workdir + "/" + file;
    if (std::find(tally.files.begin(), tally.files.end(), file) == tally.files.end())
      tally.files.push_back(std::move(file));
  }
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

std::vector<ListedProject> parse_project_listing(std::string_view text) {
  std::map<std::string, ProjectTally> tallies;
  for (const std::string& line : non_empty_lines(text)) {
    std::vector<std::string> fields = split_fields(line, 4);
    if (fields.size() != 4 || fields[0].empty()) continue;
    ProjectTally& tally = tallies[fields[0]];
    ++tally.states[run_state_of(fields[3])];
    add_files(tally, fields[1], fields[2]);
  }
  std::vector<ListedProject> out;
  for (auto& [name, tally] : tallies) {
    ListedProject project;
    project.name = name;
    std::vector<std::string> counts;
    // Walks the word table, not the map, to fix the order: two running containers and an exited
    // one give "running(2), exited(1)". The lookup uses find because operator[] would add missing
    // states, and the contains calls below would then take every project for running.
    for (const auto& [state, word] : k_state_words)
      if (auto n = tally.states.find(state); n != tally.states.end())
        counts.push_back(std::string(word) + "(" + std::to_string(n->second) + ")");
    project.status = joined(counts, ", ");
    project.config_files = joined(tally.files, ",");
    project.running =
        tally.states.contains(RunState::Running) || tally.states.contains(RunState::Paused);
    out.push_back(std::move(project));
  }
  return out;
}

std::string project_listing_text(const std::vector<ListedProject>& projects,
                                 const LsRequest& request) {
  std::string out;
  // Names and files come from labels that anyone who can make a container
  // can set; a person reads them, so control characters are shown escaped.
  if (request.quiet) {
    // Quiet is tested first, so it wins over --format json.
    for (const auto& p : projects) out += visible(p.name) + "\n";
    return out;
  }
  if (request.json) {
    List list;
    for (const auto& p : projects)
      list.push_back(Map{{"Name", p.name}, {"Status", p.status}, {"ConfigFiles", p.config_files}});
    return to_json(Value(std::move(list))) + "\n";
  }
  std::vector<ListedProject> rows{{"NAME", "STATUS", "CONFIG FILES", false}};
  // The status needs no escaping: it is made of k_state_words and counts.
  for (const auto& p : projects)
    rows.push_back({visible(p.name), p.status, visible(p.config_files), p.running});
  size_t name_width = 0, status_width = 0;
  for (const auto& row : rows) {
    // Each row's count is at most the maximum, which keeps the unsigned subtractions below from
    // wrapping. With NAME the widest at 4, "web" gets 4 - 3 + 3 = 4 spaces.
    name_width = std::max(name_width, char_count(row.name));
    status_width = std::max(status_width, char_count(row.status));
  }
  for (const auto& row : rows)
    out += row.name + std::string(name_width - char_count(row.name) + 3, ' ') + row.status +
           std::string(status_width - char_count(row.status) + 3, ' ') + row.config_files + "\n";
  return out;
}

HandlerResult compose_ls(const CommandContext& compose, const Options& args) {
  const LsRequest request = LsRequest::from_options(args);
  // Asks with -a whatever the request says, so that the status of a shown project counts its
  // stopped containers too.
  std::string text = co_await compose.zorvan.output(
      {}, "ps",
      engine_args("-a", "--filter", "label=io.zorvan.compose.project", "--format",
                  k_project_listing_format));
  std::vector<ListedProject> projects = parse_project_listing(text);
  // Drops whole projects, never single containers: "running(1), exited(2)" stays as it is,
  // "exited(2)" goes.
  if (!request.all) std::erase_if(projects, [](const ListedProject& p) { return !p.running; });
  print_out(project_listing_text(projects, request));
  co_return std::nullopt;
}

}  // namespace zc
