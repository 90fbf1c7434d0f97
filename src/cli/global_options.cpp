#include "cli/global_options.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "args/argparse.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/output.h"
#include "base/text.h"
#include "commands/progress.h"

namespace zc {

namespace {

// Made in one block with room for the commands as well: the main parser is
// built on every run, and growing it by doubling touched fresh heap pages.
void add_global_options(ArgParser& p, size_t commands) {
  Arg leading[] = {
      {.names = {"-v", "--version"}, .action = ArgAction::StoreTrue, .help = "show version"},
      {.names = {"--in-pod"}, .metavar = "in_pod", .help = "pod creation"},
      {.names = {"--pod-args"},
       .default_value = "--infra=false --share=",
       .metavar = "pod_args",
       .help = "custom arguments to be passed to `zorvan pod`"},
      {.names = {"--env-file"},
       .default_value = ".env",
       .metavar = "env_file",
       .help = "Specify an alternate environment file"},
      {.names = {"-f", "--file"},
       .action = ArgAction::Append,
       .default_value = List{},
       .metavar = "file",
       .help = "Specify an compose file (default: docker-compose.yml) or '-' to read from stdin."},
      {.names = {"--profile"},
       .action = ArgAction::Append,
       .default_value = List{},
       .metavar = "profile",
       .help = "Specify a profile to enable"},
      {.names = {"-p", "--project-name"},
       .help = "Specify an alternate project name (default: directory name)"},
      {.names = {"--zorvan-path"},
       .default_value = "zorvan",
       .help = "Specify an alternate path to zorvan (default: use location in $PATH variable)"},
      {.names = {"--zorvan-args"},
       .action = ArgAction::Append,
       .default_value = List{},
       .metavar = "args",
       .help = "custom global arguments to be passed to `zorvan`"},
  };
  // The limit from the environment is parsed like a command-line value, and
  // only when --parallel is not given.
  const char* env_limit = std::getenv("COMPOSE_PARALLEL_LIMIT");
  // Checked after parsing, where a word from the environment can be named as such.
  const char* env_progress = std::getenv("COMPOSE_PROGRESS");
  Arg trailing[] = {
      {.names = {"--no-ansi"},
       .action = ArgAction::StoreTrue,
       .help = "Do not print ANSI control characters"},
      {.names = {"--no-cleanup"},
       .action = ArgAction::StoreTrue,
       .help = "Do not stop and remove existing pod & containers"},
      {.names = {"--dry-run"},
       .action = ArgAction::StoreTrue,
       .help = "No action; perform a simulation of commands"},
      {.names = {"--parallel"},
       .type = ArgType::Int,
       .default_value = env_limit ? Value(env_limit) : Value()},
      {.names = {"--verbose"}, .action = ArgAction::StoreTrue, .help = "Print debugging output"},
      {.names = {"--progress"},
       .default_value = env_progress ? Value(env_progress) : Value("auto"),
       .choices = {"auto", "tty", "plain", "quiet"},
       .help = "How the steps show their progress: auto (a display on a terminal, plain "
               "otherwise), tty, plain or quiet (only errors); default: $COMPOSE_PROGRESS or auto"},
  };
  // "-h/--help" is already there.
  p.reserve(1 + std::size(leading) + ZORVAN_CMDS.size() + std::size(trailing), commands);
  for (Arg& arg : leading) p.add(std::move(arg));
  for (const char* cmd : ZORVAN_CMDS) {
    p.add({.names = {fmt::format("--zorvan-{}-args", cmd)},
           .action = ArgAction::Append,
           .default_value = List{},
           .metavar = "args",
           .help = fmt::format("custom arguments to be passed to `zorvan {}`", cmd)});
  }
  for (Arg& arg : trailing) p.add(std::move(arg));
}

}  // namespace

ArgParser main_parser(std::string prog, std::span<const CommandRow> commands) {
  // Help texts of the main parser keep their line breaks: the description of
  // systemd is laid out by hand.
  ArgParser parser(std::move(prog), /*raw_help=*/true);
  add_global_options(parser, commands.size() + 1);
  parser.add_commands("command", "command");
  parser.add_command("help", "show help", {});
  for (const auto& row : commands) parser.add_command(row.name, row.desc, row.registrars);
  return parser;
}

Options parse_global_args(const std::vector<std::string>& argv,
                          std::span<const CommandRow> commands) {
  std::string prog = argv.empty() ? "zorvan-compose" : argv[0];
  if (auto slash = prog.rfind('/'); slash != std::string::npos) prog.erase(0, slash + 1);

  ArgParser parser = main_parser(std::move(prog), commands);

  Options args;
  // The global options, the command's and the few settled below, in one
  // block for most commands.
  args.reserve(32);
  parser.parse(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()), args);

  if (args["parallel"].is_null()) {
    args.set("parallel", std::numeric_limits<int64_t>::max());
  } else if (args["parallel"].as_int() < 1) {
    // The engine runner's semaphore needs at least one slot.
    parser.error("argument --parallel: must be at least 1");
  }

  if (!progress_mode_named(args["progress"].as_str()))
    parser.error(
        fmt::format("COMPOSE_PROGRESS: invalid choice: '{}' (choose from 'auto', 'tty', "
                    "'plain', 'quiet')",
                    args["progress"].as_str()));

  const Value& in_pod = args["in_pod"];
  Value in_pod_bool;
  if (in_pod.is_str()) {
    std::string v = lower(in_pod.as_str());
    if (v != "" && v != "true" && v != "1" && v != "false" && v != "0")
      throw ValueError("Invalid --in-pod value: '" + in_pod.as_str() +
                       "'. It must be set to either of: empty value, true, 1, false, 0");
    if (!v.empty()) in_pod_bool = (v == "true" || v == "1");
  }
  args.set("in_pod_bool", in_pod_bool);

  if (is_true(args["version"])) args.set("command", "version");
  const Value& command = args["command"];
  if (command.is_null() || command.as_str() == "help") {
    print_out(parser.format_help());
    throw ExitRequest{255};
  }

  set_log_threshold(is_true(args["verbose"]) ? LogLevel::Debug : LogLevel::Warning);
  return args;
}

}  // namespace zc
