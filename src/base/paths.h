// File-system path texts: home-directory expansion, joining, lexical
// normalization and canonical paths. Pure text work except where a function
// says it asks the file system or the user database.
#pragma once

#include <string>
#include <string_view>

namespace zc {

// A leading "~" or "~/..." becomes the home directory (HOME, else the user
// database); "~name/..." becomes that user's home. Anything else, and a user
// that does not exist, is returned unchanged.
std::string expand_user(std::string_view path);

// `tail` when it is absolute, else `base` and `tail` joined by one "/".
std::string join_path(std::string_view base, std::string_view tail);

// Removes "." segments, repeated "/" and ".." together with the segment
// before it, without looking at the file system. ".." at the root stays at
// the root; an empty result is ".".
std::string normalize_path(std::string_view path);

// The absolute path (against the current directory) with every symbolic link
// of its existing part resolved; the missing rest is normalized lexically.
std::string real_path(std::string_view path);

}  // namespace zc
