// Project loading: from the compose file names, the project environment and
// the compose documents to one merged model, its YAML text, its config hash and
// the project name.
//
// These functions take plain inputs and touch neither the current directory nor
// the process environment; the project object does that around them. Compose
// documents come through a reader, so that tests and the fuzzer can serve them
// from memory.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "model/value.h"
#include "model/yaml.h"

namespace zc {

// The names looked for in the current directory when no file is given. Every
// one that exists is loaded, in this order.
inline constexpr std::array<std::string_view, 14> k_compose_default_ls = {
    "compose.yaml",
    "compose.yml",
    "compose.override.yaml",
    "compose.override.yml",
    "zorvan-compose.yaml",
    "zorvan-compose.yml",
    "docker-compose.yml",
    "docker-compose.yaml",
    "docker-compose.override.yml",
    "docker-compose.override.yaml",
    "container-compose.yml",
    "container-compose.yaml",
    "container-compose.override.yml",
    "container-compose.override.yaml",
};

inline constexpr const char* k_no_compose_file_message =
    "no compose.yaml, docker-compose.yml or container-compose.yml file found, pass files with -f";

// COMPOSE_FILE cut at every separator; empty pieces stay (they never exist as
// files, so the existence filter drops them).
std::vector<std::string> split_compose_file(std::string_view text, std::string_view separator);

// COMPOSE_PROFILES: names separated by ",", blanks around them and empty
// pieces dropped.
std::vector<std::string> split_profiles(std::string_view text);

// "missing files: ['a.yml', 'b.yml']".
std::string missing_files_message(const std::vector<std::string>& missing);

// The entries of the project environment file or files. With ".env" the
// project directory's .env is read first; then env_file itself, relative to
// the current directory, whose entries win. An empty env_file reads nothing.
Map read_project_env_files(const std::string& env_file, const std::string& dirname);

// The project environment before the project name is known: the env-file
// entries, then the process environment over them, then the three COMPOSE_
// variables that loading settles.
Map build_project_environ(Map env_file_entries, const Map& process_env, const std::string& dirname,
                          const std::string& compose_file, const std::string& separator);

// A compose document whose top level is not a map. The project object reports
// it as a plain line on standard error, not as a log record.
struct NotAMapError : ValueError {
  explicit NotAMapError(const std::string& path);
  std::string path;
};

// One compose document as read, the identity of its file (its real path) by
// which an include cycle is recognised, and what the reader noted (merge tags,
// base-60 numbers; model/yaml.h).
struct ComposeDocument {
  Value doc;
  std::string real_path;
  YamlNotes notes = {};
};
using ComposeReader = std::function<ComposeDocument(const std::string& path)>;

// What the long form of `include` needs beyond the project environment.
struct IncludeSettings {
  // The project directory: an included project's directory is made absolute
  // against it. Empty leaves it relative to the current directory.
  std::string dirname;
  // Names set here keep their value over an included project's env_file.
  const Map* process_env = nullptr;
  // Reads an included project's env_file (a missing file gives no entries).
  std::function<Map(const std::string& path)> read_env_file;
};

struct MergedFiles {
  Map model;
  size_t files_read = 0;  // included files count
  // The merge tags under `services`, each path starting at the service name,
  // which `extends` honours later.
  std::vector<MergeTag> service_tags;
};

// Reads the queue front to back, each document normalized, interpolated,
// its names checked (model/names.h), stripped of what its merge tags reset and merged over the ones
// before it; files named by `include` join the end of the queue.
//
// An `include` entry is a path (short form, relative to the current
// directory, read with the environment of the file that names it) or a map
// (long form) with `path` (a text or a list: a file and its override files),
// `project_directory` (default: the directory of the first path) and
// `env_file` (text or list; default: .env in that directory). The files of a
// long-form entry have their relative paths rebased under its project
// directory (model/path_rebase.h), including the paths of their own includes,
// and are interpolated with the environment of the file that names them with
// the env_file entries over it, except for names of the process environment.
//
// A file that includes itself, directly or through other files, is a
// ValueError naming the chain of files, and so is one include list naming
// the same file twice (both entries named). An included file is merged once
// per (real path, project directory, env_file list): a later inclusion of
// it is skipped with what it includes. The documents merged may hold at
// most k_max_project_values values (model/expansion.h), else ValueError.
MergedFiles merge_compose_files(const std::vector<std::string>& queue, const Map& environ,
                                const ComposeReader& read, const IncludeSettings& settings = {});

struct FinishedModel {
  // The model as its YAML text shows it, sharing its nodes with the model
  // until either changes: the text is written only for a command that prints it.
  Value merged;
};

// The profile filter, the final normalization (unless `normalize` is off) and
// the model to be written as YAML, then `_dirname`, which the text leaves out.
FinishedModel finish_model(Map& model, const std::vector<std::string>& profiles, bool normalize,
                           const std::string& dirname);

// The project name from -p, else the model's `name`, else COMPOSE_PROJECT_NAME
// of the project environment or the project directory's last component,
// cleaned to [-_a-z0-9]. Throws RuntimeError when cleaning leaves nothing, and
// ValueError when -p or the cleaned COMPOSE_PROJECT_NAME is no project name
// (model/names.h; the model's `name` was checked as its file was read).
std::string settle_project_name(const std::optional<std::string>& option, const Map& model,
                                const Map& environ, const std::string& dirname);

}  // namespace zc
