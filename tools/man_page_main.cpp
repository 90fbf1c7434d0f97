// Writes the manual page to standard output, from the registry the executable
// is built with. Run by the build: zc_man_page DATE > zorvan-compose.1
#include <iostream>

#include "cli/command_table.h"
#include "cli/global_options.h"
#include "cli/man_page.h"
#include "cli/registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zc_man_page YYYY-MM-DD\n";
    return 2;
  }
  std::cout << zc::man_page(
      zc::command_table(zc::main_parser("zorvan-compose", zc::command_registry())), argv[1]);
  return std::cout.flush() ? 0 : 1;
}
