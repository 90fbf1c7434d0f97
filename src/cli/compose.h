// The project object: one per process. It holds the command registry, the
// parsed options of the run, the engine runner and everything project loading
// and planning produce, which the command handlers read.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "async/task.h"
#include "model/value.h"

namespace zc {

class ArgParser;
class Zorvan;
class ZorvanCompose;

// The parsed options record: option destination to value. A missing entry reads
// as absent. Handlers that call other handlers pass a copy with overrides.
using Options = Map;

// Readers of the options record; a missing or null entry gives the fallback.
bool opt_bool(const Options& o, std::string_view key);
std::optional<std::string> opt_str(const Options& o, std::string_view key);
std::optional<int64_t> opt_int(const Options& o, std::string_view key);
// A list entry as texts; a single text counts as a one-element list.
std::vector<std::string> opt_list(const Options& o, std::string_view key);

// A handler yields an exit status or nothing (status 0).
using Handler = async::Task<std::optional<int>> (*)(ZorvanCompose&, Options&);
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

class ZorvanCompose {
 public:
  ZorvanCompose();
  ~ZorvanCompose();

  // The whole run after start-up: parse, engine path, runner, probe, load,
  // dispatch; the engine path check and probe only for commands that call the engine. Yields the exit status. `argv` is the whole argument vector; its
  // first element names the program in usage lines.
  async::Task<int> run(std::vector<std::string> argv);

  // Ends the run with status 1 (after the warning) when a name is not a service.
  void assert_services(const std::vector<std::string>& services) const;

  // Extra engine words for a subcommand, from --zorvan-args and
  // --zorvan-<cmd>-args of the parsed command line.
  std::vector<std::string> get_zorvan_args(const std::string& cmd) const;

  // Registration, done once at start-up in registry order.
  void cmd_run(const std::string& name, Handler h, std::string desc,
               EngineUse engine = EngineUse::calls, ProjectUse project = ProjectUse::loads);
  void cmd_parse(const std::vector<std::string>& names, Registrar r);

  // Loading and planning (filled by _parse_compose_file).
  void parse_compose_file();

  std::unique_ptr<Zorvan> zorvan;
  std::optional<std::string> zorvan_version;
  Map environ;  // project environment: name to text or null
  std::vector<std::pair<std::string, CommandEntry>> commands;  // registry order
  Options global_args;
  std::string project_name;
  std::string dirname;
  std::vector<Map> pods;
  std::vector<Map> containers;  // container records in start order
  Map vols;
  Map networks;
  Value default_net = "default";
  Map declared_secrets;
  Map declared_configs;  // the top-level `configs` map (empty when absent)
  Map container_names_by_service;  // service -> list of names
  std::unordered_map<std::string, size_t> container_by_name;  // name -> index into containers
  Map services;
  NameSet all_services;
  std::vector<std::string> merged_yaml;  // the YAML text in pieces, written for `config` only
  std::string yaml_hash;
  std::vector<std::string> console_colors;
  std::string program_path;  // absolute, links resolved, computed at start

  const CommandEntry* find_command(std::string_view name) const;
  // The container record of a planned container name; null when unknown.
  const Map* container(std::string_view name) const;
};

}  // namespace zc
