/*
 * Translates one secret reference into a pair of engine arguments. The reference is normalized
 * into a grant, its source is looked up among the project's declared secrets, and the declaration
 * then decides the form. A declaration with a file becomes a build secret or a read-only mount,
 * and any other must refer to a secret held by the engine. Checks run before the arguments are
 * returned, so a bad reference yields a ValueError and no partial result.
 */
#include "translate/secrets.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/container_record.h"
#include "model/file_grants.h"
#include "model/project.h"
#include "model/shapes.h"
#include "translate/record_fields.h"

namespace zc {

std::vector<std::string> get_secret_args(const Project& compose, const Map& cnt,
                                         const Value& secret, bool zorvan_is_building) {
  const std::string service = record_service(cnt);
  const FileGrant grant =
      read_file_grant(service, secret, zorvan_is_building ? "build.secrets" : "secrets");
  const std::string& name = grant.source;
  // An empty source is not looked up and ends in the undeclared error, which shows the grant's
  // `shown` text because there is no name to print.
  const Value* declared = name.empty() ? nullptr : compose.declared_secrets.find(name);
  if (!declared)
    throw ValueError(
        fmt::format("ERROR: undeclared secret: \"{}\", service: {}", grant.shown, service));
  if (!declared->is_map())
    throw ValueError(
        fmt::format("ERROR: secret \"{}\" used by service \"{}\" must be declared as a mapping",
                    name, service));
  const Map& decl = declared->as_map();

  const std::string& target = grant.target;
  const std::string& type = grant.type;

  // A file wins over `external` and `name`: when it is set, those two keys are not looked at.
  if (const Value* file = decl.find("file"); file && is_true(*file)) {
    const std::string path = real_path(join_path(compose.dirname, expand_user(text_form(*file))));
    std::vector<std::string> args;
    if (zorvan_is_building) {
      // In a build the target serves as the secret's id, not as a path, so a slash is refused.
      if (target.find('/') != std::string::npos)
        throw ValueError(fmt::format(
            "ERROR: Build secret \"{}\" has invalid target \"{}\". (Expected plain filename "
            "without directory as target.)",
            name, target));
      args = {"--secret", fmt::format("id={},src={}", target.empty() ? name : target, path)};
    } else {
      // For a secret "db", no target gives "/run/secrets/db", the target "pw" gives
      // "/run/secrets/pw", and "/etc/pw" is used as it is.
      std::string dest = target.empty()          ? "/run/secrets/" + name
                         : target.front() != '/' ? "/run/secrets/" + target
                                                 : target;
      args = {"--volume", fmt::format("{}:{}:ro,rprivate,rbind", path, dest)};
    }
    if (!grant.uid.empty() || !grant.gid.empty() || !grant.mode_text().empty())
      log_warning(
          "WARNING: Service {} uses secret {} with uid, gid, or mode. These fields are not "
          "supported by this implementation of the Compose file",
          service, target.empty() ? name : target);
    return args;
  }

  const std::string declared_name = true_text(decl, "name");
  // Without a file, either `external` or `name` has to be set, or nothing says where the secret
  // comes from.
  if (true_text(decl, "external").empty() && declared_name.empty())
    throw ValueError(
        fmt::format("ERROR: unparsable secret: \"{}\", service: \"{}\"", name, service));

  // Empty fields are left out, so a grant with only uid 1000 and gid 1000 gives
  // ",uid=1000,gid=1000".
  std::string suffix;
  for (const auto& [key, v] : {std::pair<const char*, std::string>{"uid", grant.uid},
                               {"gid", grant.gid},
                               {"mode", grant.mode_text()},
                               {"type", grant.type}})
    if (!v.empty()) suffix += fmt::format(",{}={}", key, v);
  // Only the env type passes its target on; for other types the target is checked below and never
  // reaches the engine.
  if (!target.empty() && type == "env") suffix += ",target=" + target;

  // The engine is given the compose name, so a declared name that differs would point to another
  // secret and is refused.
  if (!declared_name.empty() && declared_name != name)
    throw ValueError(fmt::format(
        "ERROR: Custom name/target reference \"{}\" for mounted external secret \"{}\" is not "
        "supported",
        name, declared_name));
  if (!target.empty() && type != "env") {
    // A target equal to the name changes nothing and only earns the warning below; a different one
    // cannot be honoured and is an error.
    if (target != name)
      throw ValueError(fmt::format(
          "ERROR: Custom name/target reference \"{}\" for mounted external secret \"{}\" is not "
          "supported",
          target, name));
    log_warning(
        "WARNING: Service \"{}\" uses target: \"{}\" for secret: \"{}\". That is un-supported "
        "and a no-op and is ignored.",
        service, target, name);
  }
  return {"--secret", name + suffix};
}

}  // namespace zc
