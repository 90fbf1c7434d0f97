/*
 * Turns the parsers into plain data for the script generators, and classifies and shortens what it
 * finds there. command_table builds a short-lived sub-parser per command by running that command's
 * setups, then copies out the arguments with each metavar at the same index. value_kind and the
 * help functions work on single entries of that table.
 */
#include "cli/command_table.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>

namespace zc {

namespace {}  // namespace

CommandTable command_table(const ArgParser& main) {
  CommandTable table;
  table.globals = main.args();
  for (const auto& a : table.globals) table.global_metavars.push_back(main.metavar_of(a));
  for (const auto& cmd : main.commands()) {
    ArgParser sub(main.prog() + " " + cmd.name);
    for (ParserSetup setup : cmd.setups) setup(sub);
    CommandInfo info{cmd.name, cmd.help, sub.args(), {}};
    for (const auto& a : info.args) info.metavars.push_back(sub.metavar_of(a));
    table.commands.push_back(std::move(info));
  }
  return table;
}

// Choices win over names. After that, dest is tested for both kinds before metavar is looked at,
// so dest "services" with metavar "FILE" is a Service.
ValueKind value_kind(const Arg& a, const std::string& metavar) {
  if (!a.choices.empty()) return ValueKind::Choice;
  for (const std::string& name : {lower(a.dest), lower(metavar)}) {
    if (name == "service" || name == "services") return ValueKind::Service;
    if (name == "file" || name == "path" || name.ends_with("_file") || name.ends_with("_path"))
      return ValueKind::File;
  }
  return ValueKind::Text;
}

std::string help_flat(const std::string& help) {
  std::string out;
  for (size_t i = 0; i < help.size();) {
    if (is_space(help[i])) {
      while (i < help.size() && is_space(help[i])) ++i;
      if (!out.empty() && i < help.size()) out += ' ';
      continue;
    }
    out += help[i++];
  }
  return out;
}

// For "A\n b\n\nC" the line after the first break is " b", so the scan moves on; the line after
// the second is empty, so the cut falls there and the result is "A b".
std::string help_summary(const std::string& help) {
  size_t start = help.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  size_t end = start;
  // A paragraph ends at a line that holds only blanks.
  for (;;) {
    size_t nl = help.find('\n', end);
    if (nl == std::string::npos) {
      end = help.size();
      break;
    }
    size_t next = help.find('\n', nl + 1);
    std::string_view line(help.data() + nl + 1,
                          (next == std::string::npos ? help.size() : next) - nl - 1);
    if (std::all_of(line.begin(), line.end(), is_space)) {
      end = nl;
      break;
    }
    end = nl + 1;
  }
  return help_flat(help.substr(start, end - start));
}

}  // namespace zc
