// The `config` command: prints what loading produced, the merged model as YAML
// or JSON, or one of its lists: services, images, profiles, volumes, networks,
// configuration hashes.
#include <algorithm>
#include <string>

#include "args/argparse.h"
#include "base/errors.h"
#include "base/folder.h"
#include "base/output.h"
#include "commands/commands.h"
#include "commands/config.h"
#include "commands/context.h"
#include "model/container_record.h"

namespace zc {

namespace {

constexpr const char* k_hash_label = "io.zorvan.compose.config-hash=";

std::string lines_of_keys(const Map& map) {
  std::string out;
  for (const auto& [name, ignored] : map) out += text_form(name) + "\n";
  return out;
}

// The first planned container of `service`: none for a service scaled to none.
const Map* first_container(const Project& project, const std::string& service) {
  const Value* names = project.container_names_by_service.find(service);
  if (!names || !names->is_list() || names->as_list().empty()) return nullptr;
  return project.container(text_form(names->as_list().front()));
}

std::string images_text(const Project& project) {
  std::string out;
  for (const auto& service : project.service_names()) {
    const Map* record = first_container(project, service);
    if (auto image = record ? record_image(*record) : std::nullopt) out += *image + "\n";
  }
  return out;
}

std::string hashes_text(const Project& project, std::vector<std::string> services) {
  if (std::find(services.begin(), services.end(), "*") != services.end())
    services = project.service_names();
  project.assert_services(services);
  std::string out;
  for (const auto& service : services) {
    const Map* record = first_container(project, service);
    const Value* labels = record ? record->find("labels") : nullptr;
    if (!labels || !labels->is_list()) continue;
    for (const auto& label : labels->as_list())
      if (label.is_str() && label.as_str().starts_with(k_hash_label))
        out += service + " " + label.as_str().substr(std::string_view(k_hash_label).size()) + "\n";
  }
  return out;
}

}  // namespace

ConfigRequest ConfigRequest::from_options(const Options& args) {
  using Listing = ConfigRequest::Listing;
  ConfigRequest request;
  const std::pair<const char*, Listing> flags[] = {
      {"services", Listing::services}, {"images", Listing::images},
      {"profiles", Listing::profiles}, {"volumes", Listing::volumes},
      {"networks", Listing::networks},
  };
  for (const auto& [flag, listing] : flags)
    if (opt_bool(args, flag)) request.listing = listing;
  if (auto hash = opt_str(args, "hash")) {
    request.listing = Listing::hashes;
    std::string_view rest = *hash;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      if (comma != 0) request.hashed.emplace_back(rest.substr(0, comma));
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
  }
  request.json = opt_str(args, "format") == "json";
  request.no_normalize = opt_bool(args, "no_normalize");
  request.quiet = opt_bool(args, "quiet");
  request.output = opt_str(args, "output");
  return request;
}

void compose_config_parse(ArgParser& p) {
  p.add({.names = {"--no-normalize"},
         .action = ArgAction::StoreTrue,
         .help = "Don't normalize compose model."});
  p.add({.names = {"--services"},
         .action = ArgAction::StoreTrue,
         .help = "Print the service names, one per line."});
  p.add({.names = {"--format"},
         .default_value = "yaml",
         .choices = {"yaml", "json"},
         .help = "Format the output: yaml or json."});
  p.add({.names = {"--images"},
         .action = ArgAction::StoreTrue,
         .help = "Print the image names, one per line."});
  p.add({.names = {"--profiles"},
         .action = ArgAction::StoreTrue,
         .help = "Print the profile names, one per line."});
  p.add({.names = {"--volumes"},
         .action = ArgAction::StoreTrue,
         .help = "Print the volume names, one per line."});
  p.add({.names = {"--networks"},
         .action = ArgAction::StoreTrue,
         .help = "Print the network names, one per line."});
  p.add({.names = {"--hash"},
         .metavar = "SERVICE",
         .help = "Print the configuration hash of each service named (comma-separated, or '*' "
                 "for all)."});
  p.add({.names = {"-q", "--quiet"},
         .action = ArgAction::StoreTrue,
         .help = "Only check the configuration, print nothing."});
  p.add({.names = {"-o", "--output"},
         .metavar = "FILE",
         .help = "Write the output to FILE instead of standard output."});
}

HandlerResult compose_config(const CommandContext& compose, const Options& args) {
  using Listing = ConfigRequest::Listing;
  const ConfigRequest request = ConfigRequest::from_options(args);
  const Project& project = compose.project;
  std::string text;
  switch (request.listing) {
    case Listing::model:
      // The YAML text ends with a line break already: the output ends with an empty line.
      if (compose.shown_yaml)
        for (const auto& piece : *compose.shown_yaml) text += piece;
      text += "\n";
      break;
    case Listing::services:
      text = lines_of_keys(project.services);
      break;
    case Listing::images:
      text = images_text(project);
      break;
    case Listing::profiles:
      if (compose.defined_profiles)
        for (const auto& name : *compose.defined_profiles) text += name + "\n";
      break;
    case Listing::volumes:
      text = lines_of_keys(project.vols);
      break;
    case Listing::networks:
      text = lines_of_keys(project.networks);
      break;
    case Listing::hashes:
      text = hashes_text(project, request.hashed);
      break;
  }
  if (request.quiet) co_return std::nullopt;
  if (request.output)
    write_file_at(
        compose.given_path(*request.output), [&](const TextSink& put) { put(text); }, 0644);
  else
    print_out(text);
  co_return std::nullopt;
}

}  // namespace zc
