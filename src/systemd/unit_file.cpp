#include "systemd/unit_file.h"

#include <fmt/format.h>

namespace zc {

std::string unit_text(const std::string& program_path) {
  // "%i" (the project) and "%h" (the home directory) are the service
  // manager's to expand; "-" lets an instance start even when creating the
  // stack fails because it already exists.
  return fmt::format(
      "# /etc/systemd/user/zorvan-compose@.service\n"
      "\n"
      "[Unit]\n"
      "Description=%i rootless pod (zorvan-compose)\n"
      "\n"
      "[Service]\n"
      "Type=simple\n"
      "EnvironmentFile=%h/.config/containers/compose/projects/%i.env\n"
      "ExecStartPre=-{0} up --no-start\n"
      "ExecStartPre=/usr/bin/zorvan pod start pod_%i\n"
      "ExecStart={0} wait\n"
      "ExecStop=/usr/bin/zorvan pod stop pod_%i\n"
      "\n"
      "[Install]\n"
      "WantedBy=default.target\n",
      program_path);
}

}  // namespace zc
