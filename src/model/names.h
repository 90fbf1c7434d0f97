// The names a project gives: service, config, secret, network and volume keys
// and the project name. They become container, volume and network names on
// the engine's command line and file names below the runtime directory, so
// each is checked once, as the project is loaded, and used as it is after.
#pragma once

#include <string>
#include <string_view>

#include "model/value.h"

namespace zc {

inline constexpr const char* k_key_name_rule = "[a-zA-Z0-9._-]+";
inline constexpr const char* k_project_name_rule =
    "[a-zA-Z0-9][a-zA-Z0-9_.-]* (and is neither \".\" nor \"..\")";

// A service, config, secret, network or volume key.
bool is_key_name(std::string_view name);
// A project name: what the engine accepts at the start of a container name.
bool is_project_name(std::string_view name);

// ValueError naming `file`, the section and the key for the first key of
// `services`, `configs`, `secrets`, `networks` or `volumes` of the compose
// document `doc` that is not a key name, and for a `name` that is not a
// project name.
void check_document_names(const Map& doc, const std::string& file);

// ValueError naming `source` (the option or variable it came from) when
// `name` is not a project name.
void check_project_name(std::string_view name, std::string_view source);

}  // namespace zc
