/*
 * Translates volume entries into mount options and volume declarations into the arguments that
 * create them. get_mount_args has an entry normalized into a description, renders it as tmpfs text
 * or volume text by its type, and records in `needs` what must exist first. Nothing is created
 * here: the caller acts on the needs before it makes the container. The small helpers at the top
 * let the renderers read optional keys without checking for each one.
 */
#include "translate/volumes.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "model/labels.h"
#include "model/mounts.h"
#include "model/project.h"
#include "model/shapes.h"

namespace zc {

namespace {

// Unlike map_field, a value of another shape reads as empty here instead of raising an error.
const Map& sub_map(const Map& m, std::string_view key) {
  static const Map k_empty;
  const Value* v = m.find(key);
  return v && v->is_map() ? v->as_map() : k_empty;
}

// A missing or null key gives an empty text, which the callers below treat as not set.
std::string text_at(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  if (!v || v->is_null()) return {};
  return v->is_str() ? v->as_str() : text_form(*v);
}

// Adds the comma-separated words of `propagation`, skipping empty ones and those already in
// `words`: "rshared,,z" added to a list holding "z" appends only "rshared".
void add_option_words(const Map& sub, std::vector<std::string>& words) {
  const Value* propagation = sub.find("propagation");
  if (!propagation || propagation->is_null()) return;
  const std::string text = propagation->is_str() ? propagation->as_str() : text_form(*propagation);
  size_t i = 0;
  // The bound includes the size so that an empty tail is still visited. The last word sets `end`
  // to the size, and `i` then moves one past it and ends the loop.
  while (i <= text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
      words.push_back(std::move(word));
    i = end + 1;
  }
}

}  // namespace

std::vector<std::string> get_volume_create_args(const Map& decl, const std::string& proj,
                                                const std::string& name) {
  std::vector<std::string> args{"create"};
  for (std::string& label : created_object_labels(proj)) args.push_back(std::move(label));
  const Value* labels = decl.find("labels");
  for (const Value& label : norm_as_list(labels ? *labels : Value()))
    args.insert(args.end(), {"--label", text_form(label)});
  if (const Value* driver = decl.find("driver"); driver && is_true(*driver))
    args.insert(args.end(), {"--driver", text_form(*driver)});
  if (const Value* opts = decl.find("driver_opts"); opts && !opts->is_null()) {
    if (!opts->is_map())
      throw ValueError(fmt::format("volume \"{}\": driver_opts must be a mapping", name));
    for (const auto& [key, value] : opts->as_map())
      args.insert(args.end(), {"--opt", text_form(key) + "=" + text_form(value)});
  }
  // The name is positional and comes after all the options.
  args.push_back(name);
  return args;
}

std::string mount_desc_to_volume_args(const Map& mount_desc, const std::string& srv_name) {
  const std::string type = text_at(mount_desc, "type");
  if (type != "bind" && type != "volume")
    throw ValueError(fmt::format("unknown mount type:{}", type));

  // A volume is mounted by the `name` in its `_vol` map, not by the `source` key, so that the text
  // carries the name the engine knows.
  std::string source = type == "volume" ? text_at(sub_map(mount_desc, "_vol"), "name")
                                        : text_at(mount_desc, "source");
  if (source.empty())
    throw ValueError(fmt::format("missing mount source for {} on {}", type, srv_name));

  std::vector<std::string> options;
  add_option_words(sub_map(mount_desc, type), options);
  // A volume may also carry propagation words under `bind`. Both sections feed one list, so a word
  // found in both appears once.
  if (type == "volume") add_option_words(sub_map(mount_desc, "bind"), options);
  // Three outcomes: true gives "ro", an explicit false gives "rw", and a missing or null key adds
  // nothing and leaves the engine's default.
  if (const Value* ro = mount_desc.find("read_only"); ro && !ro->is_null())
    options.push_back(is_true(*ro) ? "ro" : "rw");
  if (type == "bind") {
    if (const Value* selinux = sub_map(mount_desc, "bind").find("selinux");
        selinux && !selinux->is_null())
      options.push_back(text_form(*selinux));
  }

  // With source "/srv", target "/data" and the options "rshared" and "ro" the text is
  // "/srv:/data:rshared,ro".
  std::string text = source + ":" + text_at(mount_desc, "target");
  if (!options.empty()) text += fmt::format(":{}", fmt::join(options, ","));
  return text;
}

std::string mount_desc_to_tmpfs_args(const Map& mount_desc) {
  const Map& tmpfs = sub_map(mount_desc, "tmpfs");
  std::vector<std::string> options;
  if (const Value* size = tmpfs.find("size"); size && is_true(*size))
    options.push_back("size=" + text_form(*size));
  if (const Value* mode = tmpfs.find("mode"); mode && is_true(*mode))
    options.push_back("mode=" + text_form(*mode));
  std::string text = text_at(mount_desc, "target");
  // The first option follows a colon and later ones a comma, as in "/tmp:size=64m,mode=1777".
  if (!options.empty()) text += fmt::format(":{}", fmt::join(options, ","));
  return text;
}

std::vector<std::string> get_mount_args(const Project& project, const Map& cnt, const Value& volume,
                                        std::vector<Requirement>& needs) {
  Map desc = get_mnt_dict(project.vols, project.project_name, project.dirname, cnt, volume);
  const std::string type = text_at(desc, "type");
  // A tmpfs has no source on the host or in the engine, so it returns early and adds no need.
  if (type == "tmpfs") return {"--tmpfs", mount_desc_to_tmpfs_args(desc)};
  // Rendered before `needs` is touched: an unknown type or a missing source throws here and leaves
  // the caller's list as it was.
  std::string text = mount_desc_to_volume_args(desc, text_at(cnt, "_service"));
  if (type == "bind") {
    // The user part is expanded before the join, as it is only recognised at the front of a path.
    // The project directory is resolved too, which makes the recorded path absolute.
    if (const Value* source = desc.find("source"); source && is_true(*source))
      needs.push_back(
          {Requirement::Kind::Directory,
           real_path(join_path(real_path(project.dirname), expand_user(text_form(*source)))),
           {},
           {},
           {}});
  } else if (std::string name = text_at(sub_map(desc, "_vol"), "name"); !name.empty()) {
    // The whole declaration travels with the need, so that whoever creates the volume has its
    // driver, labels and options at hand.
    needs.push_back({Requirement::Kind::Volume, std::move(name), sub_map(desc, "_vol"), {}, {}});
  }
  return {"-v", std::move(text)};
}

}  // namespace zc
