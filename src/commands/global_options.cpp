/*
 * Copies the global entries of the parsed command line into one typed record and builds the extra
 * engine words from it. Text and number options that were not given leave the defaults of
 * GlobalOptions in place. The texts for the engine are stored unsplit by from_options and cut into
 * shell words only when engine_words is asked for a subcommand.
 */
#include "commands/global_options.h"

#include "base/errors.h"
#include "base/shell_words.h"
#include "base/text.h"

namespace zc {

GlobalOptions GlobalOptions::from_options(const Options& args) {
  GlobalOptions g;
  g.command = opt_str(args, "command").value_or("");
  // The version flag wins over any command given with it.
  if (opt_bool(args, "version")) g.command = "version";
  if (auto given = opt_str(args, "in_pod")) {
    const std::string v = lower(*given);
    if (v != "" && v != "true" && v != "1" && v != "false" && v != "0")
      throw ValueError("Invalid --in-pod value: '" + *given +
                       "'. It must be set to either of: empty value, true, 1, false, 0");
    // Case does not matter, so "TRUE" sets true. An empty value leaves the field unset, as if the
    // option were absent.
    if (!v.empty()) g.in_pod = v == "true" || v == "1";
  }
  if (auto text = opt_str(args, "pod_args")) g.pod_args = *text;
  g.env_files = opt_list(args, "env_file");
  g.project_directory = opt_str(args, "project_directory");
  g.files = opt_list(args, "file");
  g.profiles = opt_list(args, "profile");
  g.project_name = opt_str(args, "project_name");
  if (auto text = opt_str(args, "zorvan_path")) g.zorvan_path = *text;
  g.zorvan_args = opt_list(args, "zorvan_args");
  // Only subcommands with words of their own get an entry, so a lookup may find nothing.
  for (const char* cmd : ZORVAN_CMDS)
    if (auto texts = opt_list(args, std::string("zorvan_") + cmd + "_args"); !texts.empty())
      g.zorvan_cmd_args[cmd] = std::move(texts);
  g.no_ansi = opt_bool(args, "no_ansi");
  g.no_cleanup = opt_bool(args, "no_cleanup");
  g.dry_run = opt_bool(args, "dry_run");
  g.verbose = opt_bool(args, "verbose");
  if (auto limit = opt_int(args, "parallel")) g.parallel = *limit;
  if (auto progress = opt_str(args, "progress")) g.progress = *progress;
  return g;
}

std::vector<std::string> GlobalOptions::engine_words(std::string_view cmd) const {
  std::vector<std::string> words;
  auto append = [&](const std::vector<std::string>& texts) {
    for (const auto& text : texts)
      for (auto& w : split_words(text)) words.push_back(std::move(w));
  };
  append(zorvan_args);
  // Only the lookup name changes; the caller still runs "create".
  if (cmd == "create") cmd = "run";
  if (auto own = zorvan_cmd_args.find(cmd); own != zorvan_cmd_args.end()) append(own->second);
  return words;
}

}  // namespace zc
