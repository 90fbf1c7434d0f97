/*
 * Turns a service's `volumes` entries, short texts or maps, into mount descriptions and settles
 * the engine name of each named or anonymous volume. An entry is first read into a map with its
 * host path resolved against the project directory, then, if its type is "volume", gets a `_vol`
 * map holding the volume's declaration and final name. The naming step relies on the checks made
 * while reading, so reading comes first. The declarations in `vols` are shared by the services:
 * the mutable overloads write the settled name back into them, the const ones leave them as they
 * were.
 */
#include "model/mounts.h"

#include <fmt/format.h>

#include <optional>

#include "base/errors.h"
#include "base/paths.h"
#include "model/container_record.h"
#include "model/digest.h"

namespace zc {

namespace {

// Words accepted in the options field besides ro, rw and the consistency words. They are passed on
// verbatim in `propagation`, so a word missing here makes the mount text a ValueError.
constexpr std::string_view k_propagation_words[] = {
    "z",      "Z",       "O",        "U",          "shared",      "rshared", "slave",
    "rslave", "private", "rprivate", "unbindable", "runbindable", "bind",    "rbind",
    "exec",   "noexec",  "dev",      "nodev",      "suid",        "nosuid",
};

bool is_propagation_word(std::string_view item) {
  for (auto w : k_propagation_words)
    if (w == item) return true;
  return false;
}

// Only the first character decides: "./data", "~/data" and "/data" are host paths, while "data"
// and even "data/sub" count as volume names.
bool is_dir_source(std::string_view source) {
  return !source.empty() && (source[0] == '~' || source[0] == '/' || source[0] == '.');
}

// Empty pieces are kept, so "a::b" gives three and an empty text gives one. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> split_at(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  for (;;) {
    size_t end = text.find(sep, i);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(i));
      return out;
    }
    out.push_back(text.substr(i, end - i));
    i = end + 1;
  }
}

// The engine name of a named volume whose declaration has no `name` of its own.
std::string declared_volume_name(const Map& decl, const std::string& source,
                                 const std::string& proj_name) {
  const Value* external = decl.find("external");
  // The map form of `external` may carry the name itself; without one, the volume's key is used as
  // it stands, with no project prefix.
  if (external && external->is_map()) {
    const Value* ext_name = external->as_map().find("name");
    if (ext_name && is_true(*ext_name)) return text_form(*ext_name);
    return source;
  }
  if (external && is_true(*external)) return source;
  // A volume the project owns is prefixed: "db" in project "shop" becomes "shop_db".
  return proj_name + "_" + source;
}

}  // namespace

Map parse_short_mount(std::string_view mount_str, const std::string& basedir) {
  std::vector<std::string_view> fields = split_at(mount_str, ':');
  std::optional<std::string_view> source;
  std::string_view target;
  std::string_view options;
  switch (fields.size()) {
    case 1:
      target = fields[0];
      break;
    case 2:
      // Two fields are ambiguous, and a leading "/" in the second settles it: "data:/var/lib" is
      // source and target, whereas "/cache:ro" is a target with options.
      if (!fields[1].empty() && fields[1][0] == '/') {
        source = fields[0];
        target = fields[1];
      } else {
        target = fields[0];
        options = fields[1];
      }
      break;
    case 3:
      source = fields[0];
      target = fields[1];
      options = fields[2];
      break;
    default:
      throw ValueError(fmt::format("could not parse mount {}", mount_str));
  }

  Value source_value;
  std::string type = "volume";
  if (source) {
    if (is_dir_source(*source)) {
      type = "bind";
      source_value = normalize_path(join_path(basedir, expand_user(*source)));
    } else {
      source_value = std::string(*source);
    }
  }

  // Null means the option was not given, and the key is then left out below. Of several such words
  // the last wins, so "ro,rw" gives read_only false.
  Value read_only;
  Value consistency;
  std::string propagation;
  for (std::string_view item : split_at(options, ',')) {
    // Absent options still split into one empty piece, which is skipped here rather than refused
    // as unknown.
    if (item.empty()) continue;
    if (item == "ro" || item == "rw") {
      read_only = item == "ro";
    } else if (item == "consistent" || item == "delegated" || item == "cached") {
      consistency = std::string(item);
    } else if (is_propagation_word(item)) {
      // Words gather in the order written: "z,ro,rshared" gives propagation "z,rshared" and
      // read_only true.
      if (!propagation.empty()) propagation += ',';
      propagation += item;
    } else {
      throw ValueError(fmt::format("unknown mount option {}", item));
    }
  }

  Map desc;
  desc.set("type", type);
  // Stays null when the text names no source, which marks an anonymous volume for the naming step.
  desc.set("source", std::move(source_value));
  desc.set("target", std::string(target));
  if (!read_only.is_null()) desc.set("read_only", read_only);
  if (!consistency.is_null()) desc.set("consistency", consistency);
  desc.set("bind", Map{{"propagation", propagation}});
  return desc;
}

namespace {

// fix_mount_dict, recording the name in the declaration of `record_in` when
// given: planning records it, so later readers of the declarations (kube)
// find it; translation, which only reads the project, does not.
Map& name_volume(const Map& vols, Map& mount_dict, const std::string& proj_name,
                 const std::string& srv_name, Map* record_in) {
  const Value* type = mount_dict.find("type");
  if (!type || !type->is_str() || type->as_str() != "volume") return mount_dict;
  // A description that already has `_vol` keeps it, so naming twice changes nothing.
  if (mount_dict.contains("_vol")) return mount_dict;

  const Value* source = mount_dict.find("source");
  const bool has_source = source && is_true(*source);
  // Needs a source that is null or a text, which read_mount has checked; a null or empty one means
  // an anonymous volume.
  const std::string source_text = has_source ? source->as_str() : std::string();

  const Value* declared = has_source ? vols.find(source_text) : nullptr;
  if (declared && is_true(*declared) && !declared->is_map())
    throw ValueError(
        fmt::format("service \"{}\": top-level volume \"{}\" must be a mapping or empty", srv_name,
                    source_text));
  const bool shared = declared && is_true(*declared);
  // A copy, so that setting the name below does not touch the declaration. An undeclared or empty
  // volume starts from an empty map.
  Map decl = shared ? declared->as_map() : Map{};

  std::string name;
  if (!has_source) {
    const Value* target = mount_dict.find("target");
    const std::string target_text = target && target->is_str() ? target->as_str() : "";
    // Hashing the target gives the same name on each run and a different one for each target path
    // of the service.
    name = fmt::format("{}_{}_{}", proj_name, srv_name, sha256_hex(target_text));
  } else if (const Value* own = decl.find("name"); own && is_true(*own)) {
    name = text_form(*own);
  } else {
    name = declared_volume_name(decl, source_text, proj_name);
  }

  decl.set("name", name);
  // Only a non-empty declaration is written back. The lookup succeeds because callers pass the
  // same map as `vols` and `record_in`.
  if (shared && record_in) record_in->find(source_text)->as_map().set("name", name);
  mount_dict.set("_vol", std::move(decl));
  return mount_dict;
}

}  // namespace

Map& fix_mount_dict(Map& vols, Map& mount_dict, const std::string& proj_name,
                    const std::string& srv_name) {
  return name_volume(vols, mount_dict, proj_name, srv_name, &vols);
}

namespace {

// The description of one `volumes` entry before its volume is named.

}  // namespace

// Brings both forms to one shape: on return `type` and `target` are texts, and `source` is a text,
// null or absent. A map entry is copied, so the service's own entry stays unchanged.
Map read_mount(const std::string& service, const std::string& dirname, const Value& volume) {
  Map desc;
  if (volume.is_str()) {
    desc = parse_short_mount(volume.as_str(), dirname);
  } else if (volume.is_map()) {
    desc = volume.as_map();
    const Value* type = desc.find("type");
    if (!type || type->is_null())
      throw ValueError(fmt::format("service \"{}\": volumes entry has no type", service));
    if (!type->is_str())
      throw ValueError(fmt::format("service \"{}\": volumes entry type must be a string", service));
    const Value* target = desc.find("target");
    if (!target || target->is_null())
      throw ValueError(fmt::format("service \"{}\": volumes entry has no target", service));
    if (!target->is_str())
      throw ValueError(
          fmt::format("service \"{}\": volumes entry target must be a string", service));
    const Value* source = desc.find("source");
    if (source && !source->is_null() && !source->is_str())
      throw ValueError(
          fmt::format("service \"{}\": volumes entry source must be a string", service));
    // A host path is the project directory's, as in the short form: the
    // engine may run anywhere.
    if (type->as_str() == "bind" && source && source->is_str() && !source->as_str().empty())
      desc.set("source", normalize_path(join_path(dirname, expand_user(source->as_str()))));
  } else {
    throw ValueError(
        fmt::format("service \"{}\": volumes entry must be a string or a mapping", service));
  }
  return desc;
}

Map get_mnt_dict(Map& vols, const std::string& project_name, const std::string& dirname,
                 const Map& cnt, const Value& volume) {
  const std::string service = record_service(cnt);
  Map desc = read_mount(service, dirname, volume);
  name_volume(vols, desc, project_name, service, &vols);
  return desc;
}

Map get_mnt_dict(const Map& vols, const std::string& project_name, const std::string& dirname,
                 const Map& cnt, const Value& volume) {
  const std::string service = record_service(cnt);
  Map desc = read_mount(service, dirname, volume);
  name_volume(vols, desc, project_name, service, nullptr);
  return desc;
}

// Engine names of the service's volumes in entry order, repeats included. `vols` is const here, so
// the overload that records nothing is chosen.
std::vector<std::string> get_volume_names(const Map& vols, const std::string& project_name,
                                          const std::string& dirname, const Map& cnt) {
  std::vector<std::string> names;
  const Value* volumes = cnt.find("volumes");
  if (!volumes || volumes->is_null()) return names;
  if (!volumes->is_list())
    throw ValueError(fmt::format("service \"{}\": volumes must be a list", record_service(cnt)));
  for (const Value& entry : volumes->as_list()) {
    Map desc = get_mnt_dict(vols, project_name, dirname, cnt, entry);
    // Must come before the `_vol` lookup, since naming adds that key only to mounts of type
    // "volume".
    if (desc.find("type")->as_str() != "volume") continue;
    names.push_back(desc.find("_vol")->as_map().find("name")->as_str());
  }
  return names;
}

}  // namespace zc
