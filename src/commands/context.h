// What a command handler works with: the project that the front end loaded
// (empty for a command that needs none), the engine runner, the global
// options of the run and the command registry; and the registry's row type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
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
enum class ProjectUse { loads, none };

struct CommandEntry {
  Handler handler = nullptr;
  std::string desc;
  std::vector<Registrar> registrars;
  EngineUse engine = EngineUse::calls;
  ProjectUse project = ProjectUse::loads;
};

struct CommandContext : Project {
  CommandContext();
  ~CommandContext();

  std::unique_ptr<Engine> zorvan;  // the real runner, or a test's fake
  std::optional<std::string> zorvan_version;
  Options global_args;
  std::vector<std::pair<std::string, CommandEntry>> commands;  // registry order
  std::vector<std::string> merged_yaml;  // the YAML text in pieces, written for `config` only
  std::vector<std::string> console_colors;
  std::string program_path;  // absolute, links resolved, computed at start
};

}  // namespace zc
