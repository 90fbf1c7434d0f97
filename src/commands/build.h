// The image step shared by `build`, `up` and `run`, and the locality rule of
// `pull`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "async/task.h"
#include "commands/context.h"

namespace zc {

// What a build of the stack's images is asked to do; `build` takes it from
// its options, `up` and `run` make their own.
struct BuildRequest {
  std::vector<std::string> services;  // the first container of each; none: every container
  bool if_not_exists = false;         // skip an image the engine already has
  bool no_cache = false;
  bool pull = false;
  bool pull_always = false;
  std::vector<std::string> build_args;  // after those of the build section

  static BuildRequest from_options(const Options& args);
};

// Builds the images of the request's containers that have a build section,
// at once; yields the first failed status in completion order, else 0. A
// build that throws cancels the others and ends the call with its error.
async::Task<std::optional<int>> build_images(const CommandContext& compose, BuildRequest request);

// Builds the image of one container record. Yields the engine's exit status,
// or nothing when nothing was built: no build section, the image exists and
// `if_not_exists` is set, or a dry run. Throws RuntimeError "Dockerfile not
// found in <context>" when the build file is missing.
async::Task<std::optional<int>> build_one(const CommandContext& compose,
                                          const BuildRequest& request, const Map& cnt);

// True when the record's image is produced here rather than fetched: a built
// image without a registry part, or an unbuilt "localhost/" one.
bool is_local(const Map& cnt);

}  // namespace zc
