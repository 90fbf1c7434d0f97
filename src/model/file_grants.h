// The entries of a service's `secrets` and `configs` (and of `build.secrets`):
// which declared object each grants and how the container sees it, read once
// for the engine's options, the builds and the Kubernetes volumes. The
// declarations under the top-level sections are read by their users.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

struct FileGrant {
  // The short form's text, or the long form's `source` when it counts as
  // true; empty when the entry names nothing.
  std::string source;
  // The entry as messages show it: the text itself, else its debug form.
  std::string shown;
  bool long_form = false;
  // Of the long form, each when it counts as true; empty otherwise.
  std::string target;
  std::string uid;
  std::string gid;
  std::string type;
  std::optional<Value> mode;  // when not null

  // `mode` when it counts as true, as a text.
  std::string mode_text() const;
};

// One entry of the list under `key` ("secrets", "configs", "build.secrets").
// ValueError "service \"<service>\": <key> entry must be a string or a
// mapping".
FileGrant read_file_grant(const std::string& service, const Value& entry, std::string_view key);

// The entries of `key` of `svc` (a service map or a container record), in
// order; none when the key is absent or null. ValueError "service
// \"<service>\": <key> must be a list", or that of an entry.
std::vector<FileGrant> read_file_grants(const std::string& service, const Map& svc,
                                        std::string_view key);

}  // namespace zc
