// What `config` is asked to show. The front end reads it too: it decides how
// the project is loaded for showing.
#pragma once

#include "args/options.h"

namespace zc {

struct ConfigRequest {
  bool services = false;      // only the names of the services
  bool no_normalize = false;  // the model as written, not in its normal form

  static ConfigRequest from_options(const Options& args);
};

}  // namespace zc
