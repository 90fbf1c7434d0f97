#include "model/loading.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/paths.h"
#include "model/deps.h"
#include "model/dotenv.h"
#include "model/expansion.h"
#include "model/interpolation.h"
#include "model/merge.h"
#include "model/names.h"
#include "model/normalize.h"
#include "model/path_rebase.h"
#include "model/yaml.h"

namespace zc {

namespace {

// Normalization and merging read `services` as a map of maps keyed by names;
// anything else is refused here, where the file is still known.
void check_document_shape(const Map& doc, const std::string& path) {
  const Value* services = doc.find("services");
  if (services) {
    if (!services->is_map())
      throw ValueError(
          fmt::format("{}: services must be a map, not {}", path, kind_name(services->kind())));
    for (const auto& [name, body] : services->as_map()) {
      if (!name.is_str())
        throw ValueError(fmt::format("{}: service name {} must be a text, not {}", path,
                                     text_form(name), kind_name(name.kind())));
      if (!body.is_map())
        throw ValueError(fmt::format("{}: service {} must be a map, not {}", path, name.as_str(),
                                     kind_name(body.kind())));
    }
  }
  const Value* name = doc.find("name");
  if (name && !name->is_null() && !name->is_str())
    throw ValueError(fmt::format("{}: name must be a text, not {}", path, kind_name(name->kind())));
}

// One entry of `include`: the files it names, in merge order, and for the
// long form the directory their relative paths resolve against and the
// environment files that serve their interpolation.
struct IncludeEntry {
  std::vector<std::string> paths;
  bool long_form = false;
  std::string project_directory;  // empty: the directory of the first path
  std::vector<std::string> env_files;
  bool env_files_given = false;
};

// A text or a list of texts under `key` of a long-form include entry.
std::vector<std::string> include_texts(const Map& entry, const char* key, const std::string& path) {
  std::vector<std::string> out;
  const Value* v = entry.find(key);
  if (!v || v->is_null()) return out;
  auto add = [&](const Value& item) {
    if (!item.is_str() || item.as_str().empty())
      throw ValueError(fmt::format("{}: include {} must be a file path or a list of them, not {}",
                                   path, key,
                                   item.is_str() ? "an empty text" : kind_name(item.kind())));
    out.push_back(item.as_str());
  };
  if (v->is_list())
    for (const Value& item : v->as_list()) add(item);
  else
    add(*v);
  return out;
}

std::vector<IncludeEntry> include_entries(const Value& include, const std::string& path) {
  if (!include.is_list())
    throw ValueError(fmt::format("{}: include must be a list of file paths, not {}", path,
                                 kind_name(include.kind())));
  std::vector<IncludeEntry> out;
  out.reserve(include.as_list().size());
  for (const Value& entry : include.as_list()) {
    IncludeEntry e;
    if (entry.is_map()) {
      const Map& m = entry.as_map();
      e.long_form = true;
      e.paths = include_texts(m, "path", path);
      if (e.paths.empty()) throw ValueError(fmt::format("{}: include entry without a path", path));
      std::vector<std::string> dir = include_texts(m, "project_directory", path);
      if (dir.size() > 1)
        throw ValueError(
            fmt::format("{}: include project_directory must be a file path, not list", path));
      if (!dir.empty()) e.project_directory = dir.front();
      e.env_files_given = m.contains("env_file");
      e.env_files = include_texts(m, "env_file", path);
    } else if (entry.is_str() && !entry.as_str().empty()) {
      e.paths.push_back(entry.as_str());
    } else {
      throw ValueError(fmt::format("{}: include entries must be file paths or maps, not {}", path,
                                   entry.is_str() ? "an empty text" : kind_name(entry.kind())));
    }
    out.push_back(std::move(e));
  }
  return out;
}

// YAML 1.1 reads an unquoted "22:22" as 1342: the number stays, as the format
// says, but its writer almost always meant two ports.
void warn_base60_ports(const std::vector<Base60Scalar>& numbers) {
  for (const Base60Scalar& n : numbers) {
    const auto& p = n.path;
    if (p.size() != 4 || p[0] != "services" || p[2] != "ports" || p[3] != "-") continue;
    log_warning(
        "WARNING: {}: service [{}]: ports entry {} is the base-60 number {} in YAML 1.1; "
        "quote it (\"{}\") to mean host and container port",
        n.where, p[1], n.text, text_form(n.value), n.text);
  }
}

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Python's str.lower() maps exactly two non-ASCII characters into [a-z]: the
// Kelvin sign and the dotted capital I (to "i" and a combining dot, which the
// cleaning removes). Everything else outside ASCII is removed anyway.
std::string lower_for_project_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xE2 && s.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
      out += 'k';
      i += 2;
    } else if (c == 0xC4 && s.substr(i, 2) == "\xC4\xB0") {  // U+0130
      out += 'i';
      i += 1;
    } else {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
  }
  return out;
}

std::string clean_project_name(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

std::string last_component(const std::string& dir) {
  auto slash = dir.find_last_of('/');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

std::vector<std::string> split_compose_file(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  if (separator.empty()) {
    out.emplace_back(text);
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::vector<std::string> split_profiles(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& piece : split_compose_file(text, ",")) {
    size_t b = piece.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    size_t e = piece.find_last_not_of(" \t");
    out.push_back(piece.substr(b, e - b + 1));
  }
  return out;
}

std::string missing_files_message(const std::vector<std::string>& missing) {
  std::string out = "missing files: [";
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i) out += ", ";
    out += '\'';
    out += missing[i];
    out += '\'';
  }
  out += ']';
  return out;
}

Map read_project_env_files(const std::string& env_file, const std::string& dirname) {
  Map entries;
  if (env_file.empty()) return entries;
  if (env_file == ".env") entries = dotenv_to_dict(dirname + "/.env");
  for (auto& [name, value] : dotenv_to_dict(env_file)) entries.set(name, std::move(value));
  return entries;
}

Map build_project_environ(Map env_file_entries, const Map& process_env, const std::string& dirname,
                          const std::string& compose_file, const std::string& separator) {
  Map environ = std::move(env_file_entries);
  environ.reserve(environ.size() + process_env.size() + 4);
  for (const auto& [name, value] : process_env) environ.set(name, value);
  environ.set("COMPOSE_PROJECT_DIR", dirname);
  environ.set("COMPOSE_FILE", compose_file);
  environ.set("COMPOSE_PATH_SEPARATOR", separator);
  return environ;
}

NotAMapError::NotAMapError(const std::string& p)
    : ValueError("Compose file does not contain a top level object: " + p), path(p) {}

MergedFiles merge_compose_files(const std::vector<std::string>& queue, const Map& environ,
                                const ComposeReader& read, const IncludeSettings& settings) {
  struct Entry {
    std::string path;
    size_t parent;  // index of the including file; k_none for the given files
    std::string real_path;
    std::string base_dir;  // where its relative paths resolve; empty: as written
    size_t env;            // index into environments
    std::string env_key;   // the environment files behind `env`, which tell it apart
  };
  constexpr size_t k_none = static_cast<size_t>(-1);
  // Included projects with an env_file of their own get an environment each;
  // entries hold indexes, since the list grows while they are read.
  std::vector<Map> environments;
  std::vector<Entry> entries;
  entries.reserve(queue.size());
  for (const auto& path : queue) entries.push_back({path, k_none, {}, {}, k_none, {}});
  // An included file is merged once per place and environment it is read
  // with: a second inclusion would add nothing, and each level of a file
  // included twice would double the work.
  std::set<std::string> included_once;
  // The first entry of each including file that led to a file, by its real
  // path: a file included twice at one level is an error.
  std::map<std::pair<size_t, std::string>, size_t> sibling_of;
  auto environment_of = [&](size_t env) -> const Map& {
    return env == k_none ? environ : environments[env];
  };

  MergedFiles out;
  ExpansionBudget budget;
  for (size_t i = 0; i < entries.size(); ++i) {
    ComposeDocument read_doc = read(entries[i].path);
    entries[i].real_path = std::move(read_doc.real_path);
    // Only a file among its own includers is a cycle: a file included from two
    // places is read twice, which ends.
    for (size_t up = entries[i].parent; up != k_none; up = entries[up].parent) {
      if (entries[up].real_path != entries[i].real_path) continue;
      std::vector<const std::string*> chain;
      for (size_t at = i; at != k_none; at = entries[at].parent) {
        chain.push_back(&entries[at].path);
        if (at == up) break;
      }
      std::string text = "include cycle: ";
      for (size_t k = chain.size(); k-- > 0;) {
        text += *chain[k];
        if (k) text += " -> ";
      }
      throw ValueError(text);
    }
    if (const size_t parent = entries[i].parent; parent != k_none) {
      auto [first, fresh] = sibling_of.emplace(std::pair(parent, entries[i].real_path), i);
      if (!fresh)
        throw ValueError(fmt::format("{}: include names the same file twice: {} and {}",
                                     entries[parent].path, entries[first->second].path,
                                     entries[i].path));
      std::string key = entries[i].real_path;
      key += '\0';
      key += entries[i].base_dir;
      key += '\0';
      key += entries[i].env_key;
      if (!included_once.insert(std::move(key)).second) continue;
    }
    budget.spend(count_values(read_doc.doc));

    if (!read_doc.doc.is_map()) throw NotAMapError(entries[i].path);
    check_document_shape(read_doc.doc.as_map(), entries[i].path);
    normalize(read_doc.doc.as_map());
    Value doc = rec_subs(std::move(read_doc.doc), environment_of(entries[i].env));
    check_document_names(doc.as_map(), entries[i].path);
    const std::string base_dir = entries[i].base_dir;
    if (!base_dir.empty()) rebase_document_paths(doc.as_map(), base_dir);
    warn_base60_ports(read_doc.notes.base60);
    apply_merge_tags(out.model, doc.as_map(), read_doc.notes.tags);
    for (MergeTag& tag : read_doc.notes.tags)
      if (tag.path.size() > 2 && tag.path[0] == "services") {
        tag.path.erase(tag.path.begin());
        out.service_tags.push_back(std::move(tag));
      }
    if (i == 0) {
      // Merging into an empty map first would only copy every key.
      out.model = std::move(doc.as_map());
    } else {
      rec_merge_one(out.model, std::move(doc.as_map()));
    }
    ++out.files_read;

    Value* include = out.model.find("include");
    if (include && is_true(*include)) {
      std::vector<IncludeEntry> included = include_entries(*include, entries[i].path);
      out.model.erase("include");
      // Paths in a rebased file resolve against its directory, like its other paths.
      auto resolve = [&](const std::string& p) {
        return base_dir.empty() ? p : rebase_path(base_dir, p);
      };
      for (IncludeEntry& e : included) {
        if (!e.long_form) {
          entries.push_back(
              {resolve(e.paths.front()), i, {}, base_dir, entries[i].env, entries[i].env_key});
          continue;
        }
        std::string dir =
            resolve(e.project_directory.empty() ? parent_of(e.paths.front()) : e.project_directory);
        if (!settings.dirname.empty()) dir = normalize_path(join_path(settings.dirname, dir));
        size_t env = entries[i].env;
        std::string env_key = entries[i].env_key;
        std::vector<std::string> env_files;
        for (const std::string& f : e.env_files) env_files.push_back(resolve(f));
        if (!e.env_files_given) env_files.push_back(join_path(dir, ".env"));
        if (!env_files.empty() && settings.read_env_file) {
          Map own = environment_of(env);
          for (const std::string& f : env_files)
            for (auto& [name, value] : settings.read_env_file(f))
              if (!settings.process_env || !settings.process_env->find(name))
                own.set(name, std::move(value));
          environments.push_back(std::move(own));
          env = environments.size() - 1;
          for (const std::string& f : env_files) (env_key += '\0') += f;
        }
        for (const std::string& p : e.paths)
          entries.push_back({resolve(p), i, {}, dir, env, env_key});
      }
    } else if (include) {
      out.model.erase("include");
    }
  }
  return out;
}

FinishedModel finish_model(Map& model, const std::vector<std::string>& profiles, bool normalize,
                           const std::string& dirname) {
  Value* services = model.find("services");
  if (services && !services->is_map())
    throw ValueError(fmt::format("services must be a map, not {}", kind_name(services->kind())));
  Map kept = resolve_profiles(services ? std::move(services->as_map()) : Map(), profiles);
  model.set("services", std::move(kept));
  if (normalize) normalize_final(model, dirname);
  FinishedModel out;
  out.merged = model;
  model.set("_dirname", dirname);
  return out;
}

std::string settle_project_name(const std::optional<std::string>& option, const Map& model,
                                const Map& environ, const std::string& dirname) {
  if (option && !option->empty()) {
    check_project_name(*option, "-p");
    return *option;
  }
  const Value* name = model.find("name");
  if (name && !name->is_null()) {
    if (!name->is_str())
      throw ValueError(fmt::format("name must be a text, not {}", kind_name(name->kind())));
    return name->as_str();
  }
  const Value* env_name = environ.find("COMPOSE_PROJECT_NAME");
  std::string shown;
  std::string cleaned;
  if (env_name && env_name->is_str() && !env_name->as_str().empty()) {
    shown = env_name->as_str();
    cleaned = clean_project_name(shown);
  } else {
    shown = last_component(dirname);
    cleaned = clean_project_name(lower_for_project_name(shown));
  }
  if (cleaned.empty())
    throw RuntimeError(fmt::format("Project name [{}] normalized to empty", shown));
  // Cleaning may leave a leading "-" or "_", which the engine refuses at the
  // start of a container name; a directory's name is taken as cleaned.
  if (env_name && env_name->is_str() && !env_name->as_str().empty())
    check_project_name(cleaned, "COMPOSE_PROJECT_NAME");
  return cleaned;
}

}  // namespace zc
