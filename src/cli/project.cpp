// Loading and planning of the project, once per run, before the command handler:
// the part that touches the process (current directory, environment, standard
// input and error, exit statuses) around the model-level loading and planning.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/files.h"
#include "base/heap_policy.h"
#include "base/log.h"
#include "base/output.h"
#include "base/paths.h"
#include "cli/compose.h"
#include "commands/config.h"
#include "model/dotenv.h"
#include "model/json.h"
#include "model/loading.h"
#include "model/normalize.h"
#include "model/plan.h"
#include "model/yaml.h"

namespace zc {

namespace {

bool path_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_directory() {
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE)
      throw RuntimeError(std::string("cannot read the current directory: ") + std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

void change_directory(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0)
    throw RuntimeError("cannot change to directory " + dir + ": " + std::strerror(errno));
}

std::string parent_directory(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The nearest of `dir` and the folders above it, up to the root, that holds
// one of `names`; none when `dir` holds one itself or no folder does.
std::optional<std::string> folder_with_any(std::string dir, const std::vector<std::string>& names) {
  for (bool first = true;; first = false) {
    for (const auto& name : names)
      if (path_exists(join_path(dir, name))) {
        if (first) return std::nullopt;
        return dir;
      }
    if (dir == "/") return std::nullopt;
    dir = parent_directory(dir);
  }
}

std::string getenv_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Map process_environment() {
  Map env;
  for (char** e = ::environ; *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.set(Value(entry.substr(0, eq)), Value(entry.substr(eq + 1)));
  }
  return env;
}

// `input_bytes` counts the compose text read so far.
ComposeDocument read_compose_document(const std::string& path, size_t& input_bytes) {
  auto slash = path.find_last_of('/');
  std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  // Decided before the text is read where its size is known, else before it
  // is parsed: the text, its tree, their normal form and the output are what
  // fill the heap.
  const bool from_stdin = last == "-";
  const std::string text =
      from_stdin ? read_fd(STDIN_FILENO, path) : read_file(path, [&](size_t size) {
        use_huge_pages_for_large_input(input_bytes + size);
      });
  input_bytes += text.size();
  use_huge_pages_for_large_input(input_bytes);
  YamlNotes notes;
  Value doc = read_yaml(text, path, &notes);
  return {std::move(doc), from_stdin ? path : real_path(path), std::move(notes)};
}

// Every profile a service of `model` names, sorted, each once.
std::vector<std::string> profiles_of(const Map& model) {
  std::set<std::string> names;
  const Value* services = model.find("services");
  if (services && services->is_map())
    for (const auto& [ignored, svc] : services->as_map()) {
      const Value* own = svc.is_map() ? svc.as_map().find("profiles") : nullptr;
      if (own && own->is_list())
        for (const auto& p : own->as_list())
          if (p.is_str()) names.insert(p.as_str());
      if (own && own->is_set())
        for (const auto& p : own->as_set()) names.insert(p);
    }
  return {names.begin(), names.end()};
}

}  // namespace

void ZorvanCompose::parse_compose_file(ProjectUse use, const CommandRow& row, const Options& args) {
  // Paths the user gave are taken from where they were given, whichever
  // directory the project turns out to be in.
  m_given_directory = current_directory();
  const std::string& given_dir = m_given_directory;
  std::vector<std::string> env_files;
  for (const auto& f : global.env_files)
    if (!f.empty()) env_files.push_back(f == ".env" ? f : join_path(given_dir, f));
  if (global.env_files.empty()) env_files.push_back(".env");
  std::vector<std::string> files = global.files;

  const std::optional<std::string>& project_dir = global.project_directory;
  if (project_dir) {
    if (!is_directory(project_dir->c_str()))
      throw RuntimeError("--project-directory " + *project_dir + ": not a directory");
    for (auto& f : files)
      if (f != "-") f = join_path(given_dir, f);
    change_directory(*project_dir);
  } else if (const char* dir = std::getenv("COMPOSE_PROJECT_DIR"); dir && is_directory(dir)) {
    change_directory(dir);
  }
  // The project's .env may name the compose files, as the environment may; it
  // is looked for in the current directory, since the files that would settle
  // the project directory are not known yet. The process environment wins.
  Map early_env;
  for (const auto& f : env_files)
    for (auto& [name, value] : dotenv_to_dict(f)) early_env.set(name, std::move(value));
  auto compose_variable = [&](const char* name) {
    std::string value = getenv_text(name);
    if (value.empty())
      if (const Value* v = early_env.find(name); v && v->is_str()) value = v->as_str();
    return value;
  };
  std::string separator = compose_variable("COMPOSE_PATH_SEPARATOR");
  if (separator.empty()) separator = ":";

  if (files.empty()) {
    std::string compose_file = compose_variable("COMPOSE_FILE");
    std::vector<std::string> candidates;
    if (compose_file.empty()) {
      candidates.assign(k_compose_default_ls.begin(), k_compose_default_ls.end());
      // From a subfolder of the project, its files are in a folder above.
      if (!project_dir)
        if (auto above = folder_with_any(current_directory(), candidates)) change_directory(*above);
    } else {
      candidates = split_compose_file(compose_file, separator);
    }
    for (auto& candidate : candidates)
      if (path_exists(candidate)) files.push_back(std::move(candidate));
  }
  if (files.empty()) {
    log_critical("{}", k_no_compose_file_message);
    throw ExitRequest{255};
  }
  std::vector<std::string> missing;
  for (const auto& f : files)
    if (f != "-" && !path_exists(f)) missing.push_back(f);
  if (!missing.empty()) {
    log_critical("{}", missing_files_message(missing));
    throw ExitRequest{1};
  }

  const std::string start_dir = current_directory();
  std::vector<std::string> queue;
  queue.reserve(files.size());
  for (const auto& f : files) queue.push_back(f == "-" ? start_dir + "/-" : real_path(f));
  std::string& dirname = project.dirname;
  dirname = project_dir       ? real_path(start_dir)
            : files[0] == "-" ? start_dir
                              : real_path(parent_directory(queue[0]));

  Map env_entries;
  for (const auto& f : env_files)
    for (auto& [name, value] : read_project_env_files(f, dirname))
      env_entries.set(name, std::move(value));
  change_directory(dirname);
  // A name listed without a value has nothing to export.
  for (const auto& [name, value] : env_entries)
    if (name.is_str() && name.as_str().starts_with("ZORVAN_") && value.is_str())
      ::setenv(name.as_str().c_str(), value.as_str().c_str(), 1);

  std::string compose_file;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) compose_file += separator;
    compose_file += files[i];
  }
  const Map process_env = process_environment();
  Map& environ = project.environ;
  environ =
      build_project_environ(std::move(env_entries), process_env, dirname, compose_file, separator);

  MergedFiles merged;
  try {
    size_t input_bytes = 0;
    auto read_document = [&input_bytes](const std::string& path) {
      return read_compose_document(path, input_bytes);
    };
    merged = merge_compose_files(queue, environ, read_document,
                                 IncludeSettings{dirname, &process_env, dotenv_to_dict});
  } catch (const NotAMapError& e) {
    print_err(std::string(e.what()) + "\n");
    throw ExitRequest{1};
  }

  const bool shown = use == ProjectUse::shows;
  const ConfigRequest show = shown ? ConfigRequest::from_options(args) : ConfigRequest{};
  const bool normalize = !show.no_normalize;
  if (show.listing == ConfigRequest::Listing::profiles) {
    m_defined_profiles = profiles_of(merged.model);
    m_defined_profiles_kept = true;
  }
  std::vector<std::string> profiles = global.profiles;
  if (profiles.empty())
    if (const Value* v = environ.find("COMPOSE_PROFILES"); v && v->is_str())
      profiles = split_profiles(v->as_str());
  FinishedModel finished = finish_model(merged.model, profiles, normalize, dirname);
  // Only a command that shows the project prints the YAML text; it is written
  // now, while the model is as merged (planning changes it), in pieces that
  // need no reallocation.
  if (shown && show.listing == ConfigRequest::Listing::model) {
    if (show.json)
      m_shown_yaml.push_back(to_json_indented(finished.merged) + "\n");
    else
      write_yaml(finished.merged,
                 [&](std::string_view piece) { m_shown_yaml.emplace_back(piece); });
    m_shown_yaml_kept = true;
  }
  finished.merged = Value();  // planning would otherwise copy every node it changes
  if (merged.files_read > 1 && log_enabled(LogLevel::Debug))
    log_debug(" ** merged:\n{}", to_json_indented(Value(merged.model)));

  std::string& project_name = project.project_name;
  project_name = settle_project_name(global.project_name, merged.model, environ, dirname);
  environ.set("COMPOSE_PROJECT_NAME", project_name);

  PlanInput in;
  in.project_name = project_name;
  in.dirname = dirname;
  in.config_files = std::move(files);
  in.environ = &environ;
  in.service_tags = &merged.service_tags;
  in.in_pod_option = global.in_pod;
  // A command that shows the project makes no container: its services need no hash.
  in.hashed = !shown || show.listing == ConfigRequest::Listing::hashes;
  if (row.scale_rule) in.scale = row.scale_rule(args);
  static_cast<ContainerPlan&>(project) = plan_containers(std::move(merged.model), in);
}

}  // namespace zc
