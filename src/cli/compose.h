// The front end's object: one per process. It registers the commands, parses
// the command line, starts the engine runner, loads and plans the project and
// hands all of it, as the command context, to the chosen handler.
#pragma once

#include <string>
#include <vector>

#include "async/task.h"
#include "commands/context.h"

namespace zc {

class ZorvanCompose : public CommandContext {
 public:
  // With the commands of the registry.
  ZorvanCompose();

  // The whole run after start-up: parse, engine path, runner, probe, load,
  // dispatch; the engine path check and probe only for commands that call the
  // engine. Yields the exit status. `argv` is the whole argument vector; its
  // first element names the program in usage lines.
  async::Task<int> run(std::vector<std::string> argv);

  // Extra engine words for a subcommand, from --zorvan-args and
  // --zorvan-<cmd>-args of the parsed command line.
  std::vector<std::string> get_zorvan_args(const std::string& cmd) const;

  // Loading and planning, into the project part; `use` says whether it is
  // loaded to be shown (ProjectUse::shows) or to be worked on.
  void parse_compose_file(ProjectUse use);

  const CommandRow* find_command(std::string_view name) const;
};

}  // namespace zc
