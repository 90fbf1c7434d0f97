// The manual page zorvan-compose(1) in man(7) markup, generated from the
// command table: the synopsis, the global options and every command with its
// options, positionals and help texts, then the environment, exit statuses,
// files and examples. The build writes it from the executable's own registry,
// so it lists exactly what the parser accepts.
#pragma once

#include <string>

#include "cli/command_table.h"

namespace zc {

// `date` goes into the title line as written (YYYY-MM-DD).
std::string man_page(const CommandTable& table, const std::string& date);

}  // namespace zc
