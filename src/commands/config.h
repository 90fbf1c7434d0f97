// What `config` is asked to show. The front end reads it too: it decides how
// the project is loaded for showing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "args/options.h"

namespace zc {

struct ConfigRequest {
  enum class Listing { model, services, images, profiles, volumes, networks, hashes };
  Listing listing = Listing::model;
  std::vector<std::string> hashed;    // --hash: service names, or "*"
  bool json = false;                  // the model as JSON rather than YAML
  bool no_normalize = false;          // the model as written, not in its normal form
  bool quiet = false;                 // check only, print nothing
  std::optional<std::string> output;  // a file instead of standard output

  static ConfigRequest from_options(const Options& args);
};

}  // namespace zc
