#include "cli/global_options.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "args/argparse.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/output.h"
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
       .action = ArgAction::Append,
       .default_value = List{},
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
      {.names = {"--project-directory"},
       .metavar = "DIR",
       .help = "Specify an alternate working directory (default: the folder of the first compose "
               "file)"},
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
                          std::span<const CommandRow> commands, GlobalOptions& global) {
  std::string prog = argv.empty() ? "zorvan-compose" : argv[0];
  if (auto slash = prog.rfind('/'); slash != std::string::npos) prog.erase(0, slash + 1);

  ArgParser parser = main_parser(std::move(prog), commands);

  Options args;
  // The global options and the command's, in one block for most commands.
  args.reserve(32);
  parser.parse(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()), args);

  if (const Value& limit = args["parallel"]; !limit.is_null() && limit.as_int() < 1) {
    // The engine runner's semaphore needs at least one slot.
    parser.error("argument --parallel: must be at least 1");
  }

  global = GlobalOptions::from_options(args);
  if (!progress_mode_named(global.progress))
    parser.error(
        fmt::format("COMPOSE_PROGRESS: invalid choice: '{}' (choose from 'auto', 'tty', "
                    "'plain', 'quiet')",
                    global.progress));
  if (global.command.empty() || global.command == "help") {
    print_out(parser.format_help());
    throw ExitRequest{255};
  }

  set_log_threshold(global.verbose ? LogLevel::Debug : LogLevel::Warning);
  return args;
}

}  // namespace zc
