// Relative paths written in a file that speaks for a directory other than the
// project directory: an included project with a directory of its own, or a
// base service read by `extends` from another file. Later stages resolve
// relative paths against the project directory, so such paths are rebased
// under the file's directory first.
#pragma once

#include <string>
#include <string_view>

#include "model/value.h"

namespace zc {

// A build context that names a repository or an archive by URL rather than a
// directory ("https://host/repo.git#main:dir", "git@host:repo.git"): it is
// passed to the engine as written.
bool is_remote_context(std::string_view context);

// `path` under `dir`, lexically normalized. Absolute paths and "~" paths stay
// as written. A relative result starts with "./" or "../", so that a bind
// source still reads as a path rather than a volume name.
std::string rebase_path(std::string_view dir, std::string_view path);

// Rebases the relative paths of one service: the build context (joined as
// written, one leading "./" and trailing "/" removed, a missing one becoming
// `dir`; a remote context stays), `env_file` entries, bind sources of
// `volumes` (short and long form) and the file of `extends`.
// Values of other shapes are left for the later stages to refuse.
Map& rebase_service_paths(Map& service, std::string_view dir);

// Rebases every service of one compose document and the `file` of its
// top-level `secrets` and `configs`.
Map& rebase_document_paths(Map& doc, std::string_view dir);

}  // namespace zc
