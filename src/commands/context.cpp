#include "commands/context.h"

#include "base/paths.h"

namespace zc {

std::string CommandContext::given_path(const std::string& path) const {
  // Unchanged when loading stayed where the command was given, so that
  // messages name the file as the user wrote it.
  if (path.empty() || path.front() == '/' || given_directory.empty() ||
      real_path(given_directory) == project.dirname)
    return path;
  return join_path(given_directory, path);
}

}  // namespace zc
