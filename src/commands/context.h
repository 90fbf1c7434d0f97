// What a command handler works with: the project that the front end loaded
// (empty for a command that needs none), the engine runner, the global
// options of the run and the command registry; and the registry's row type.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "args/options.h"
#include "async/task.h"
#include "model/project.h"

namespace zc {

class ArgParser;
class Engine;
struct CommandContext;

// A handler yields an exit status or nothing (status 0).
using Handler = async::Task<std::optional<int>> (*)(CommandContext&, Options&);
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
  // its YAML text kept (merged_yaml) unless only the names are asked for
  // (--services).
  shows,
};
// Whether a command drives steps that report their progress (commands/
// progress.h): only those get the display on a terminal, and only their
// engine output is held back from it or, when quiet, dropped.
enum class ProgressUse { none, steps };
// For a command whose use of the project depends on its own options.
using ProjectUseRule = ProjectUse (*)(const Options&);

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
  ProgressUse progress = ProgressUse::none;

  ProjectUse project_use(const Options& args) const {
    return project_rule ? project_rule(args) : project;
  }
};

struct CommandContext : Project {
  CommandContext();
  ~CommandContext();

  std::unique_ptr<Engine> zorvan;  // the real runner, or a test's fake
  std::optional<std::string> zorvan_version;
  Options global_args;
  std::span<const CommandRow> commands;  // registry order
  std::vector<std::string> merged_yaml;  // the YAML text in pieces, written for `config` only
  std::vector<std::string> console_colors;
  std::string program_path;  // absolute, links resolved, computed at start
};

}  // namespace zc
