// What a command handler works with, and the registry's row type.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "args/options.h"
#include "async/task.h"
#include "commands/global_options.h"
#include "model/project.h"

namespace zc {

class ArgParser;
class Engine;
struct CommandContext;

// A handler yields an exit status or nothing (status 0).
using Handler = async::Task<std::optional<int>> (*)(const CommandContext&, const Options&);
using Registrar = void (*)(ArgParser&);

// Whether a command starts engine processes. Only those need a working engine,
// so the others (checking compose files in CI, say) run where none is installed.
enum class EngineUse { calls, none };
// Whether a command works on the project, which is then loaded before its
// handler runs. The others run where no compose file exists.
enum class ProjectUse {
  loads,
  none,
  // Loaded to be shown as it stands: normalized unless --no-normalize, and
  // its YAML text kept (`CommandContext::shown_yaml`) unless only the names
  // are asked for (--services); see `ConfigRequest`.
  shows,
};
// Whether a command drives steps that report their progress (commands/
// progress.h): only those get the display on a terminal, and only their
// engine output is held back from it or, when quiet, dropped.
enum class ProgressUse { none, steps };
// For a command whose use of the project depends on its own options.
using ProjectUseRule = ProjectUse (*)(const Options&);
// The replica counts a command's options ask planning for (`up --scale`).
using ScaleRule = std::vector<ReplicaOverride> (*)(const Options&);

// One row of the command registry: everything the front end knows of a
// command. `registrars` add its options to its sub-parser in their order; a
// registrar shared by several commands appears in each of their rows.
struct CommandRow {
  std::string name;
  std::string desc;  // its description in the list of commands
  std::vector<Registrar> registrars;
  Handler handler = nullptr;
  EngineUse engine = EngineUse::calls;
  ProjectUse project = ProjectUse::loads;
  ProjectUseRule project_rule = nullptr;  // when set, decides instead of `project`
  ScaleRule scale_rule = nullptr;         // none: the services' own counts
  ProgressUse progress = ProgressUse::none;

  ProjectUse project_use(const Options& args) const {
    return project_rule ? project_rule(args) : project;
  }
};

// What a handler works with, each part owned by the front end (or a test):
// the project it loaded (empty for a command that needs none), the engine
// runner, the global options of the run and the registry. A handler only
// reads the project and the options; its own options come as the record
// beside it, read once by the `from_options` of its request.
struct CommandContext {
  const Project& project;
  Engine& zorvan;  // the real runner, or a test's fake
  const GlobalOptions& global;
  std::span<const CommandRow> commands = {};  // registry order
  std::string_view program_path = {};         // absolute, links resolved
  // Only for a command that shows the project (ProjectUse::shows) without
  // --services: the merged model as YAML text, in pieces; null otherwise.
  const std::vector<std::string>* shown_yaml = nullptr;
  // Only for `config --profiles`: every profile the services name, before
  // the profile filter; null otherwise.
  const std::vector<std::string>* defined_profiles = nullptr;
  // Where the command was given, absolute; loading may have moved to the
  // project directory since.
  std::string_view given_directory = {};

  // A path the user gave on the command line (a file to write), as it names
  // the file from where the command was given.
  std::string given_path(const std::string& path) const;
};

}  // namespace zc
