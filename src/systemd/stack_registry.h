// The per-user registry of compose stacks: one environment file per project
// in the stacks directory, which leads the program back to the project when a
// unit instance runs it.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// "~/.config/containers/compose/projects" with the home directory expanded.
std::string stacks_directory();

// The stack environment file of a project. Throws RuntimeError for a name that
// cannot be a file name inside the stacks directory (empty, ".", ".." or
// holding "/"), so that registering never writes elsewhere.
std::string stack_env_path(const std::string& stacks_dir, const std::string& project);

// The file's text: "NAME=value" lines for the entries whose names begin with
// "COMPOSE_" or "ZORVAN_", in order. An entry without a value (a name listed
// without "=" in the project environment file) is left out, so that it stays
// unset when the unit runs the program. Throws RuntimeError naming the entry
// when a value holds a line break, which would split it into lines the
// service manager reads as entries of their own.
std::string stack_env_text(const Map& environ);

// Writes `text` as the file at `path` (whole), creating the stacks directory
// and its parents first. Throws RuntimeError naming the path on failure.
void write_stack_env_file(const std::string& stacks_dir, const std::string& path,
                          const std::string& text);

// The registered projects: the names of the ".env" entries of the directory
// (hidden ones excluded) without the suffix, in directory order; none when
// the directory does not exist.
std::vector<std::string> registered_projects(const std::string& stacks_dir);

}  // namespace zc
