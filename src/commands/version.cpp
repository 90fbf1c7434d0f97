#include <fmt/format.h>

#include "base/output.h"
#include "base/version.h"
#include "commands/commands.h"
#include "engine/engine.h"

namespace zc {

// ---------------------------------------------------------------- options

void compose_version_parse(ArgParser& p) {
  p.add({.names = {"-f", "--format"},
         .default_value = "pretty",
         .choices = {"pretty", "json"},
         .help = "Format the output"});
  p.add({.names = {"--short"},
         .action = ArgAction::StoreTrue,
         .help = "Shows only Zorvan Compose's version number"});
}

// ---------------------------------------------------------------- handler

namespace {

struct VersionRequest {
  bool short_form = false;  // --short: the number alone
  bool json = false;        // --format json

  static VersionRequest from_options(const Options& args) {
    return {opt_bool(args, "short"), opt_str(args, "format").value_or("pretty") == "json"};
  }
};

}  // namespace

// `-v` runs this handler with the options of whatever command was named, so
// entries are read with their own fallbacks.
HandlerResult compose_version(const CommandContext& compose, const Options& args) {
  const VersionRequest request = VersionRequest::from_options(args);
  if (request.short_form) {
    print_out(fmt::format("{}\n", k_version));
    co_return std::nullopt;
  }
  if (request.json) {
    print_out(fmt::format("{{\"version\": \"{}\"}}\n", k_version));
    co_return std::nullopt;
  }
  print_out(fmt::format("zorvan-compose version {}\n", k_version));
  std::vector<std::string> leading{"--version"};
  co_await compose.zorvan.run(std::move(leading), "", {});
  co_return std::nullopt;
}

}  // namespace zc
