// The image step shared by `build`, `up` and `run`, and the locality rule of
// `pull`.
#pragma once

#include <optional>

#include "async/task.h"
#include "commands/context.h"

namespace zc {

// Builds the image of one container record. Yields the engine's exit status,
// or nothing when nothing was built: no build section, the image exists and
// `if_not_exists` is set, or a dry run. Throws RuntimeError "Dockerfile not
// found in <context>" when the build file is missing.
async::Task<std::optional<int>> build_one(CommandContext& compose, const Options& args,
                                          const Map& cnt);

// True when the record's image is produced here rather than fetched: a built
// image without a registry part, or an unbuilt "localhost/" one.
bool is_local(const Map& cnt);

}  // namespace zc
