// Service normalization: every service key that the compose format accepts in
// several notations gets one shape, so that merging combines like with like and
// later stages read one shape only. Both steps change service maps in place.
#pragma once

#include <string>
#include <string_view>

#include "model/value.h"

namespace zc {

// Rewrites one service map (see the shapes below) and returns it. `sub_dir` is
// given only for a base service read from another file: its relative paths
// are rebased under that directory (model/path_rebase.h). `service_name` names
// the service in errors.
//
//   build: text t -> {context: t}; additional_contexts map -> "<name>=<value>" list
//   command, entrypoint: text -> its POSIX shell words
//   env_file, security_opt, volumes: text -> [text]
//   security_opt entries "seccomp:unconfined"/"apparmor:unconfined" -> "...=unconfined"
//   environment, labels: norm_as_dict (null -> {})
//   extends: text t -> {service: t}
//   depends_on: text or list -> {name: {condition: service_started}}
//
// ValueError for a build that is null, a list or a scalar other than text; a
// null security_opt; a non-text entry in an environment, labels or depends_on
// list; an additional context without a text or number value; and the word
// splitter's errors.
Map& normalize_service(Map& service, std::string_view sub_dir = {},
                       std::string_view service_name = {});

// Normalizes every service of one compose file (nothing when `services` is
// absent, null or empty) and returns the same map. ValueError when `services`
// is not a map, a service name is not a text or a service body is not a map.
Map& normalize(Map& compose);

// Completes the build section: an absolute, lexically normalized context under
// `dirname` and a dockerfile ("Dockerfile" unless named, none for a section
// with `dockerfile_inline`). A remote context (model/path_rebase.h) stays as
// written and gets no dockerfile. Returns the map.
Map& normalize_service_final(Map& service, const std::string& dirname,
                             std::string_view service_name = {});

// normalize_service_final over every service of the merged model.
Map& normalize_final(Map& compose, const std::string& dirname);

}  // namespace zc
