// The global options that the steps shared by several commands act on. They
// are read from the options record a handler gets, which holds them beside
// the command's own options. Whether calls only pretend is the engine's to
// say (`Engine::dry_run`), so that no step can disagree with it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "args/options.h"

namespace zc {

struct GlobalSettings {
  int64_t parallel = std::numeric_limits<int64_t>::max();  // --parallel: engine calls at a time
  std::string pod_args;                                    // --pod-args: words of "pod create"
  bool no_ansi = false;                                    // --no-ansi

  static GlobalSettings from_options(const Options& args) {
    return {opt_int(args, "parallel").value_or(std::numeric_limits<int64_t>::max()),
            opt_str(args, "pod_args").value_or(""), opt_bool(args, "no_ansi")};
  }
};

}  // namespace zc
