// The per-user service-manager unit template that runs registered projects.
#pragma once

#include <string>

namespace zc {

inline constexpr const char* k_unit_dir = "/etc/systemd/user";
inline constexpr const char* k_unit_name = "zorvan-compose@.service";
inline constexpr const char* k_unit_path = "/etc/systemd/user/zorvan-compose@.service";

// The template's text; its instances are named after projects and run the
// program at `program_path`.
std::string unit_text(const std::string& program_path);

}  // namespace zc
