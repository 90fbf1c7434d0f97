// The tool's version: printed by `version`, in the manual page and in the
// label every container carries.
#pragma once

namespace zc {

inline constexpr const char* k_version = "1.2.0";

}  // namespace zc
