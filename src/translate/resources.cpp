/*
 * Turns the limits and reservations of one container record into engine options appended to the
 * caller's vector. Ulimits from the service and from its build section go through one shared
 * routine that differs only in the key named in errors. CPU and memory values are taken from the
 * deploy section first and from the service's own keys second, while GPUs come from the deploy
 * reservations alone. A ValueError can leave options already appended in the vector, so a caller
 * that catches one should not go on using it.
 */
#include "translate/resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/errors.h"
#include "base/text.h"
#include "model/build_section.h"
#include "model/container_record.h"
#include "model/deploy.h"
#include "model/shapes.h"
#include "translate/record_fields.h"

namespace zc {

namespace {

// The first of two values that counts as true; null when neither does.
Value first_true(const Map& a, std::string_view a_key, const Map& b, std::string_view b_key) {
  // Being present is not enough: a value that does not count as true falls through to the second
  // map, so an empty deploy setting does not hide the service key.
  if (const Value* v = a.find(a_key); v && is_true(*v)) return *v;
  if (const Value* v = b.find(b_key); v && is_true(*v)) return *v;
  return {};
}

// A text is compared whole, so "gpu" matches but "gpu,utility" does not. Other shapes are searched
// entry by entry, and entries that are not texts are passed over.
bool contains_gpu(const Value& capabilities) {
  if (capabilities.is_str()) return capabilities.as_str() == "gpu";
  for (const Value& c : norm_as_list(capabilities))
    if (c.is_str() && c.as_str() == "gpu") return true;
  return false;
}

}  // namespace

std::string norm_ulimit(const Value& inner_value) {
  if (inner_value.is_map() || inner_value.is_list()) {
    // Both shapes are brought to a map first, so the list ["soft=1024", "hard=2048"] reads like
    // the map with those two keys.
    const Map limits = norm_as_dict(inner_value);
    const Value* soft = limits.find("soft");
    const Value* hard = limits.find("hard");
    if (!soft && !hard) throw ValueError("expected at least one soft or hard limit");
    // A missing side copies the other: a soft limit of 1024 alone gives "1024:1024". The check
    // above guarantees that at least one pointer is set, so neither fallback dereferences null.
    return text_form(soft ? *soft : *hard) + ":" + text_form(hard ? *hard : *soft);
  }
  return text_form(inner_value);
}

void ulimit_to_ulimit_args(const Value& ulimit, std::vector<std::string>& zorvan_args,
                           const std::string& srv_name, std::string_view key) {
  if (ulimit.is_null()) return;
  // A text is handed on unparsed as one option, so its form is left to the engine to judge.
  if (ulimit.is_str()) {
    zorvan_args.insert(zorvan_args.end(), {"--ulimit", ulimit.as_str()});
    return;
  }
  // Noted before the loop because norm_as_dict drops the original shape. A null limit is an error
  // only when it came from a list; one from a map goes on to norm_ulimit.
  const bool from_list = ulimit.is_list();
  for (const auto& [name, limit] : norm_as_dict(ulimit)) {
    if (from_list && limit.is_null())
      throw ValueError(fmt::format("service \"{}\": {} entry \"{}\" has no limit", srv_name, key,
                                   text_form(name)));
    zorvan_args.insert(zorvan_args.end(), {"--ulimit", text_form(name) + "=" + norm_ulimit(limit)});
  }
}

void container_to_ulimit_args(const Map& cnt, std::vector<std::string>& zorvan_args) {
  const Value* ulimits = cnt.find("ulimits");
  // A missing key is replaced by an empty list, which adds no options.
  ulimit_to_ulimit_args(ulimits ? *ulimits : Value(List{}), zorvan_args, record_service(cnt));
}

void container_to_ulimit_build_args(const Map& cnt, std::vector<std::string>& zorvan_args) {
  const std::optional<BuildSection> build = read_build(record_service(cnt), cnt);
  if (!build) return;
  const Value* ulimits = build->options.find("ulimits");
  ulimit_to_ulimit_args(ulimits ? *ulimits : Value(List{}), zorvan_args, record_service(cnt),
                        "build.ulimits");
}

void container_to_cpu_res_args(const Map& cnt, std::vector<std::string>& zorvan_args) {
  const DeployResources resources = read_deploy(record_service(cnt), cnt).resources;
  const Map& limits = resources.limits;
  const Map& reservations = resources.reservations;

  auto float_at = [](const Map& m, std::string_view key) {
    const Value* v = m.find(key);
    return v ? try_float(*v) : std::nullopt;
  };
  std::optional<double> cpus = float_at(limits, "cpus");
  // Zero means no limit here: with a deploy limit of 0 and a service `cpus` of 1.5 the option is
  // "--cpus 1.5", and when both are 0 no option is added.
  if (!cpus || *cpus == 0) cpus = float_at(cnt, "cpus");
  if (cpus && *cpus != 0) zorvan_args.insert(zorvan_args.end(), {"--cpus", float_text(*cpus)});

  if (const Value* shares = cnt.find("cpu_shares")) {
    if (std::optional<int64_t> n = try_int(*shares); n && *n != 0)
      zorvan_args.insert(zorvan_args.end(), {"--cpu-shares", std::to_string(*n)});
  }

  // The text is lowercased for the engine, so "512M" is passed as "512m". When neither key counts
  // as true, first_true returns null and the option is left out.
  if (Value mem = first_true(limits, "memory", cnt, "mem_limit"); is_true(mem))
    zorvan_args.insert(zorvan_args.end(), {"-m", lower(text_form(mem))});
  if (Value mem = first_true(reservations, "memory", cnt, "mem_reservation"); is_true(mem))
    zorvan_args.insert(zorvan_args.end(), {"--memory-reservation", lower(text_form(mem))});
}

// Each device costs two engine arguments: an unbounded count would build an
// argument list no system accepts (and gigabytes on the way there). No host
// has this many GPUs.
constexpr size_t k_max_gpus = 1024;

void container_to_gpu_res_args(const Map& cnt, std::vector<std::string>& zorvan_args) {
  const Map reservations = read_deploy(record_service(cnt), cnt).resources.reservations;
  const std::string where = "deploy.resources.reservations.devices";
  bool reserved = false;
  for (const Value& entry : list_field(reservations, "devices", cnt, where)) {
    if (!entry.is_map())
      throw ValueError(
          fmt::format("service \"{}\": {} entry must be a mapping", record_service(cnt), where));
    const Map& device = entry.as_map();
    const Value* driver = device.find("driver");
    const Value* capabilities = device.find("capabilities");
    // Devices that lack a driver or capabilities, or that are not an NVIDIA GPU, are skipped
    // without an error, and their ids and count are not checked.
    if (!driver || driver->is_null() || !capabilities || capabilities->is_null()) continue;
    if (!driver->is_str() || driver->as_str() != "nvidia" || !contains_gpu(*capabilities)) continue;
    reserved = true;

    const Value* ids = device.find("device_ids");
    // Missing ids, null and "all" do not pick devices themselves; like an empty list, they leave
    // the choice to `count` below.
    const bool all_ids = !ids || ids->is_null() || (ids->is_str() && ids->as_str() == "all");
    if (!all_ids && !ids->is_list())
      throw ValueError(fmt::format("service \"{}\": {} device_ids must be a list or \"all\"",
                                   record_service(cnt), where));
    if (!all_ids && ids->as_list().size() > k_max_gpus)
      throw ValueError(
          fmt::format("service \"{}\": {} device_ids must list at most {} devices, not {}",
                      record_service(cnt), where, k_max_gpus, ids->as_list().size()));
    // A list with entries wins over `count`, which is then not even read or checked.
    if (!all_ids && !ids->as_list().empty()) {
      for (const Value& id : ids->as_list())
        zorvan_args.insert(zorvan_args.end(), {"--device", "nvidia.com/gpu=" + text_form(id)});
      continue;
    }
    const Value* count = device.find("count");
    if (!count || count->is_null() || (count->is_str() && count->as_str() == "all")) {
      zorvan_args.insert(zorvan_args.end(), {"--device", "nvidia.com/gpu=all"});
      continue;
    }
    if (!count->is_int())
      throw ValueError(fmt::format("service \"{}\": {} count must be an integer or \"all\"",
                                   record_service(cnt), where));
    // Checked before the loop, so an oversized count fails before any option is built for this
    // device.
    if (count->as_int() < 0 || count->as_int() > static_cast<int64_t>(k_max_gpus))
      throw ValueError(
          fmt::format("service \"{}\": {} count must be from 0 to {} or \"all\", not {}",
                      record_service(cnt), where, k_max_gpus, count->as_int()));
    // The count becomes indexes from zero: a count of 2 gives "nvidia.com/gpu=0" and
    // "nvidia.com/gpu=1".
    for (int64_t i = 0; i < count->as_int(); ++i)
      zorvan_args.insert(zorvan_args.end(), {"--device", fmt::format("nvidia.com/gpu={}", i)});
  }
  // Added after the loop so that it appears once, however many devices matched.
  if (reserved) zorvan_args.push_back("--security-opt=label=disable");
}

void container_to_res_args(const Map& cnt, std::vector<std::string>& zorvan_args) {
  container_to_cpu_res_args(cnt, zorvan_args);
  container_to_gpu_res_args(cnt, zorvan_args);
}

}  // namespace zc
