// The global options of a run, typed once from the parsed command line: what
// the front end, loading, planning and the steps shared by several commands
// act on. Whether calls only pretend is the engine's to say
// (`Engine::dry_run`), so that no step can disagree with it; `dry_run` here is
// what the runner is built from.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args/options.h"

namespace zc {

// Engine subcommands that have an option of their own for extra engine words
// (--zorvan-<cmd>-args).
inline constexpr std::array<const char*, 9> ZORVAN_CMDS = {
    "pull", "push", "build", "inspect", "run", "start", "stop", "rm", "volume"};

struct GlobalOptions {
  std::string command;                              // the chosen command ("version" for -v)
  std::optional<bool> in_pod;                       // --in-pod; none: the project decides
  std::string pod_args = "--infra=false --share=";  // --pod-args: words of "pod create"
  // --env-file, each in turn, a later file's entries winning; none: ".env".
  // An empty name reads nothing.
  std::vector<std::string> env_files;
  std::optional<std::string> project_directory;  // --project-directory
  std::vector<std::string> files;                // -f; none: the default names
  std::vector<std::string> profiles;             // --profile
  std::optional<std::string> project_name;       // -p
  std::string zorvan_path = "zorvan";            // --zorvan-path
  std::vector<std::string> zorvan_args;          // --zorvan-args, each a text of shell words
  // --zorvan-<cmd>-args by engine subcommand (one of ZORVAN_CMDS).
  std::map<std::string, std::vector<std::string>, std::less<>> zorvan_cmd_args;
  bool no_ansi = false;
  bool no_cleanup = false;
  bool dry_run = false;
  bool verbose = false;
  // --parallel, else COMPOSE_PARALLEL_LIMIT: engine calls at a time.
  int64_t parallel = std::numeric_limits<int64_t>::max();
  // --progress, else COMPOSE_PROGRESS: "auto", "tty", "plain" or "quiet"
  // (checked by the front end, which is the one to act on it).
  std::string progress = "auto";

  // The only reader of the global entries of the parsed options record.
  // Throws ValueError for an --in-pod value that is not one of the five.
  static GlobalOptions from_options(const Options& args);

  // Extra engine words for an engine subcommand: those of --zorvan-args, then
  // those of its own option. Containers are created with the words meant for
  // the engine's "run".
  std::vector<std::string> engine_words(std::string_view cmd) const;
};

}  // namespace zc
