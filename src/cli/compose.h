// The front end's object: one per process. It registers the commands, parses
// the command line, starts the engine runner, loads and plans the project and
// hands each to the chosen handler as parts of its command context.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "async/task.h"
#include "commands/context.h"

namespace zc {

class ZorvanCompose {
 public:
  // With the commands of the registry.
  ZorvanCompose();
  ~ZorvanCompose();

  // The whole run after start-up: parse, engine path, runner, probe, load,
  // dispatch; the engine path check and probe only for commands that call the
  // engine. Yields the exit status. `argv` is the whole argument vector; its
  // first element names the program in usage lines.
  async::Task<int> run(std::vector<std::string> argv);

  // Loading and planning, into `project`; `use` says whether it is loaded to
  // be shown (ProjectUse::shows) or to be worked on, `row` and `args` what
  // the command's options ask of planning.
  void parse_compose_file(ProjectUse use, const CommandRow& row, const Options& args);

  const CommandRow* find_command(std::string_view name) const;

  // What a handler gets; once the runner is built.
  CommandContext context() const;

  std::span<const CommandRow> commands;  // registry order
  std::string program_path;              // absolute, links resolved, computed at start
  GlobalOptions global;
  Project project;
  std::unique_ptr<Engine> zorvan;
  std::optional<std::string> zorvan_version;

 private:
  // The merged model as YAML text, for a command that shows it.
  std::vector<std::string> m_shown_yaml;
  bool m_shown_yaml_kept = false;
};

}  // namespace zc
