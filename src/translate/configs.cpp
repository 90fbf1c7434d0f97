/*
 * Turns a service's config entry into a file to mount, and writes that file when its content does
 * not already exist on the host. config_mount finds the declaration, then settles target and
 * source: a declared file is mounted from where it lies, while inline content or a variable's
 * value gets a path under the project's config directory. It only computes; write_config_file does
 * the writing later and needs the same directory, since it cuts that prefix off the source path.
 */
#include "translate/configs.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>

#include "base/errors.h"
#include "base/folder.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/container_record.h"
#include "model/file_grants.h"
#include "model/shapes.h"
#include "translate/record_fields.h"

namespace zc {

namespace {

// YAML 1.1 reads an unquoted 0440 as octal already; a quoted one is a text.
// The set-id and sticky bits have no meaning on a config and would make a
// written file set-id, so only the permission bits are allowed.
int file_mode(const Value& v, const std::string& service, const std::string& name) {
  // The number is taken as it stands: 0440 arrives as 288 and is within 0777, which is 511.
  if (v.is_int() && v.as_int() >= 0 && v.as_int() <= 0777) return static_cast<int>(v.as_int());
  if (v.is_str() && !v.as_str().empty() && v.as_str().size() <= 5) {
    // `end` must reach the end of the text, so "0888" is refused at its first 8. The empty text
    // was excluded above because it would pass this test as mode 0.
    char* end = nullptr;
    long mode = std::strtol(v.as_str().c_str(), &end, 8);
    if (*end == '\0' && mode >= 0 && mode <= 0777) return static_cast<int>(mode);
  }
  throw ValueError(
      fmt::format("service [{}]: config [{}]: mode must be an octal file mode of at most 0777, "
                  "not {}",
                  service, name, text_form(v)));
}

}  // namespace

std::string config_directory(const std::string& project_name) {
  // An empty variable counts as unset. The fallback under /tmp is shared by all users, so the
  // effective user id in its name keeps their directories apart.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && *runtime ? std::string(runtime) + "/zorvan-compose"
                                         : fmt::format("/tmp/zorvan-compose-{}", ::geteuid());
  return base + "/" + project_name + "/configs";
}

std::optional<ConfigMount> config_mount(const Map& declared, const Map& environ,
                                        const std::string& dirname, const std::string& directory,
                                        const Map& cnt, const Value& entry) {
  const std::string service = record_service(cnt);
  const FileGrant grant = read_file_grant(service, entry, "configs");
  const std::string& name = grant.source;
  // An empty name is never looked up and is reported as undeclared. Past this check `name` is not
  // empty, which the target below relies on.
  const Value* decl_value = name.empty() ? nullptr : declared.find(name);
  if (!decl_value)
    throw ValueError(
        fmt::format("ERROR: undeclared config: \"{}\", service: {}", grant.shown, service));
  if (!decl_value->is_map())
    throw ValueError(
        fmt::format("ERROR: config \"{}\" used by service \"{}\" must be declared as a mapping",
                    name, service));
  const Map& decl = decl_value->as_map();

  // Decided before the other keys, so an external config that also declares a file or content is
  // still skipped.
  if (!true_text(decl, "external").empty()) {
    log_warning(
        "WARNING: service [{}]: config [{}] is external, which needs a cluster manager; "
        "it is not mounted",
        service, name);
    return std::nullopt;
  }

  ConfigMount mount;
  // Without a target the config appears under its own name at the root: "app.conf" becomes
  // "/app.conf".
  const std::string& target = grant.target.empty() ? name : grant.target;
  mount.target = target.front() == '/' ? target : "/" + target;
  if (!grant.uid.empty() || !grant.gid.empty())
    log_warning(
        "WARNING: service [{}]: config [{}]: uid and gid cannot be set on a bind-mounted "
        "file; they are ignored",
        service, name);
  const bool has_mode = grant.mode.has_value();

  // "file" wins over "content", and "content" over "environment". This branch leaves mount.content
  // unset, so its result must not be passed to write_config_file.
  if (std::string file = true_text(decl, "file"); !file.empty()) {
    mount.source = real_path(join_path(dirname, expand_user(file)));
    if (has_mode)
      log_warning(
          "WARNING: service [{}]: config [{}]: the mode of a config file is the file's "
          "own; mode is ignored",
          service, name);
    return mount;
  }
  // A null content counts as absent and falls through to "environment"; an empty text is valid
  // content.
  if (const Value* content = decl.find("content"); content && !content->is_null()) {
    mount.content = text_form(*content);
  } else if (std::string variable = true_text(decl, "environment"); !variable.empty()) {
    const Value* value = environ.find(variable);
    // Only a missing or null variable is refused; one set to an empty text gives an empty config.
    if (!value || value->is_null())
      throw ValueError(
          fmt::format("ERROR: config \"{}\" used by service \"{}\" names the unset "
                      "variable {}",
                      name, service, variable));
    mount.content = text_form(*value);
  } else {
    throw ValueError(
        fmt::format("ERROR: config \"{}\" used by service \"{}\" needs file, "
                    "content, environment or external",
                    name, service));
  }
  // Without a mode in the entry, ConfigMount's own default stays and also goes into the file name.
  if (has_mode) mount.mode = file_mode(*grant.mode, service, name);
  // One file per config and mode: two services may mount the same config
  // with different modes.
  mount.source = fmt::format("{}/{}.{:04o}", directory, name, mount.mode);
  return mount;
}

// Needs a mount with content whose source is `directory`, "/" and a file name, such as "web.0440"
// for config "web" with mode 0440.
void write_config_file(const ConfigMount& mount, const std::string& directory) {
  // Private from zorvan-compose's own directory down: "<base>/<project>/configs".
  size_t top = directory.size();
  // Steps back over three path parts: "/run/user/1000/zorvan-compose/app/configs" gives the root
  // "/run/user/1000" and leaves "zorvan-compose/app/configs" to be made private.
  for (int up = 0; up < 3 && top != std::string::npos && top > 0; ++up)
    top = directory.rfind('/', top - 1);
  // With exactly three parts, as in "/a/b/c", `top` ends at 0 and the root is "/" instead of an
  // empty path.
  const std::string root = top == 0 ? "/" : directory.substr(0, top);
  Folder folder = Folder::private_below(root, std::string_view(directory).substr(top + 1));
  // Replaced whole, so a container already running on the old file keeps it.
  write_file(folder, std::string_view(mount.source).substr(directory.size() + 1), *mount.content,
             static_cast<mode_t>(mount.mode));
}

}  // namespace zc
