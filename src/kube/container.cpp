/*
 * Translates one compose service into a Kubernetes container, its list of ports and the settings
 * of the pod around it. The port list is built first, since the container takes it as an argument.
 * Inside the container the environment is gathered before the command and its arguments, because
 * escaping their text depends on the variable names. What Kubernetes cannot express is left out
 * with a warning collected in the build state, while malformed values raise a ValueError naming
 * the service. Keys that would hold an empty list or map are not written.
 */
#include "kube/container.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#include "base/errors.h"
#include "base/paths.h"
#include "base/shell_words.h"
#include "kube/names.h"
#include "kube/quantities.h"
#include "model/deploy.h"
#include "model/dotenv.h"
#include "model/healthcheck.h"
#include "model/ports.h"
#include "model/shapes.h"

namespace zc {

namespace {

// The most ports one service may expand to: ranges such as 1-65535 would
// otherwise make a Service that no cluster takes.
constexpr size_t k_max_ports = 1000;

// A lone string counts as a list of one, and a missing or null key as an empty list. `path` serves
// only to name the setting in the error, so a nested key can be given in full.
List list_at(const std::string& service, const Map& m, std::string_view key,
             std::string_view path) {
  const Value* v = set_value(m, key);
  if (!v) return {};
  if (v->is_str()) return List{*v};
  if (!v->is_list()) service_value_error(service, fmt::format("{} must be a list", path));
  return v->as_list();
}

// The whole text must be the number: "80" gives 80, while an empty text, "80a", "+80" and a number
// too large for 64 bits give nothing. A minus sign is accepted, so callers check the range
// themselves.
std::optional<int64_t> whole_number(std::string_view text) {
  int64_t n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return n;
}

// Kubernetes reads "$(NAME)" in command, args and env values as the value of
// the container's variable NAME (a name it does not know stays as written,
// and so does an unclosed "$("), and "$$" as one "$". Both are written so that
// the process gets the text compose gave it.
std::string literal(std::string_view text, const std::set<std::string>& vars) {
  // With HOME among `vars`, "$(HOME)" becomes "$$(HOME)", which Kubernetes turns back into
  // "$(HOME)". With X not among them, "$(X)" is copied as it is.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "$" at the very end has nothing after it to combine with, so it is copied like any other
    // character.
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == '$') {
      // Each "$" of the pair is doubled, since Kubernetes would otherwise shrink "$$" to a single
      // "$". The extra step skips the second one, which must not start a pair of its own.
      out += "$$$$";
      ++i;
    } else if (size_t close = text[i + 1] == '(' ? text.find(')', i + 2) : std::string_view::npos;
               close != std::string_view::npos) {
      // Kubernetes reads up to the first ")" as one name and resumes after it.
      if (vars.contains(std::string(text.substr(i + 2, close - i - 2)))) out += '$';
      out.append(text.substr(i, close + 1 - i));
      i = close;
    } else {
      // Only the "$" is copied here; what follows it, an unclosed "(" for instance, is handled by
      // the next round.
      out += '$';
    }
  }
  return out;
}

// ------------------------------------------------------------------ ports

std::string protocol_of(const std::string& service, std::string_view text, std::string_view port) {
  // Only all-lower and all-upper spellings are taken; "Tcp" is an error.
  if (text == "tcp" || text == "TCP") return "TCP";
  if (text == "udp" || text == "UDP") return "UDP";
  if (text == "sctp" || text == "SCTP") return "SCTP";
  service_value_error(service,
                      fmt::format("port \"{}\" has an unknown protocol \"{}\"", port, text));
}

// "<n>" or "<first>-<last>" as the list of port numbers.
std::vector<int64_t> port_range(const std::string& service, std::string_view text,
                                std::string_view port) {
  // Errors quote `port`, the entry as the user wrote it, and not the piece being read.
  auto number = [&](std::string_view t) {
    auto n = whole_number(t);
    if (!n || *n < 1 || *n > 65535)
      service_value_error(service, fmt::format("\"{}\" is not a port", port));
    return *n;
  };
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return {number(text)};
  int64_t first = number(text.substr(0, dash)), last = number(text.substr(dash + 1));
  // The difference is one less than the number of ports: 1-1000 passes with 999, and 1-1001 is
  // refused with 1000. Testing for a reversed range first keeps a negative difference out of the
  // unsigned cast.
  if (last < first || static_cast<size_t>(last - first) >= k_max_ports)
    service_value_error(service, fmt::format("port range \"{}\" is not a range of at most {} ports",
                                             port, k_max_ports));
  std::vector<int64_t> out;
  for (int64_t p = first; p <= last; ++p) out.push_back(p);
  return out;
}

// A port equal to one already in the list is dropped, so repeated entries do not use up the limit
// on ports.
void add_port(std::vector<ServicePort>& out, ServicePort p) {
  if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
}

// One `ports` entry, ranges expanded.
void parse_port(BuildState& b, const std::string& service, const PortMapping& port,
                std::vector<ServicePort>& out) {
  const std::string& text = port.text;
  const std::string protocol = port.protocol ? protocol_of(service, *port.protocol, text) : "TCP";
  const bool has_published = !port.published.empty();
  if (port.host_ip)
    b.warn(
        fmt::format("{}: port \"{}\": the host address has no Kubernetes "
                    "counterpart and is left out",
                    service_ref(service), text));
  std::vector<int64_t> targets = port_range(service, port.target, text);
  // Without a published port, the target number serves on both sides.
  std::vector<int64_t> ports = has_published ? port_range(service, port.published, text) : targets;
  // Ranges of equal length are paired by position: 8000-8001 onto 80-81 gives 8000 to 80 and 8001
  // to 81. With 8000-8010 onto 80, the eleven host ports shrink to 8000. Two or more targets need
  // exactly as many published ports.
  if (ports.size() != targets.size()) {
    if (ports.size() < targets.size() || targets.size() != 1)
      service_value_error(service,
                          fmt::format("port \"{}\" maps ranges of different lengths", text));
    // A range of host ports for one target: any of them would do; the first is taken.
    ports.resize(1);
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    // The limit counts the distinct ports gathered from all entries of the service so far, not
    // just those of this range.
    if (out.size() >= k_max_ports)
      service_value_error(service, fmt::format("more than {} ports", k_max_ports));
    // The last field is true for ports that come from `ports`; service_ports() passes false for
    // those from `expose`.
    add_port(out, {ports[i], targets[i], protocol, true});
  }
}

// ------------------------------------------------------------ environment

void add_env_files(const BuildState& b, const std::string& service, const Map& svc, Map& env) {
  const Value* env_file = set_value(svc, "env_file");
  if (!env_file) return;
  // A single mapping is wrapped here because list_at() would refuse it; a single string is wrapped
  // by list_at() itself.
  const List entries =
      env_file->is_map() ? List{*env_file} : list_at(service, svc, "env_file", "env_file");
  for (const Value& entry : entries) {
    std::string path;
    bool required = true;
    if (entry.is_map()) {
      const Value* p = set_value(entry.as_map(), "path");
      if (!p) service_value_error(service, "env_file entry has no path");
      path = text_form(*p);
      if (const Value* r = entry.as_map().find("required")) required = is_true(*r);
    } else if (entry.is_str()) {
      path = entry.as_str();
    } else {
      service_value_error(service, "env_file entry must be a string or a mapping");
    }
    // The path is joined to the project's folder, so a relative one does not depend on where the
    // program was started.
    const std::string full = real_path(join_path(b.project.dirname, path));
    std::error_code ec;
    // With an error code passed in, a failing check does not throw but counts as "does not exist",
    // and `required` then decides.
    if (!std::filesystem::exists(full, ec)) {
      if (!required) continue;
      throw ValueError(fmt::format("Env file at {} does not exist", full));
    }
    // Files are read in the order listed, and a later one replaces the values of an earlier one.
    for (auto& [key, value] : dotenv_to_dict(full)) env.set(key, value);
  }
}

// The container's variables with their values, by name; variables without
// a value are left out with a warning.
std::vector<std::pair<std::string, std::string>> env_of(BuildState& b, const std::string& service,
                                                        const Map& svc) {
  // The files go in first and `environment` after them, so `environment` wins for a name given in
  // both. A null there replaces a file's value too, and the variable is then left out altogether.
  Map env;
  add_env_files(b, service, svc, env);
  if (const Value* environment = set_value(svc, "environment"))
    for (auto& [key, value] : norm_as_dict(*environment)) env.set(key, value);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : env) {
    const std::string name = text_form(key);
    if (value.is_null()) {
      b.warn(fmt::format("{}: environment variable \"{}\" has no value and is left out",
                         service_ref(service), name));
      continue;
    }
    out.emplace_back(name, text_form(value));
  }
  return out;
}

// --------------------------------------------------------------- security

void add_user(BuildState& b, const std::string& service, const Value& user, Map& context) {
  const std::string text = text_form(user);
  size_t colon = text.find(':');
  // Without a colon the length is npos, and the whole text is the user part.
  std::string_view uid = std::string_view(text).substr(0, colon);
  std::optional<int64_t> u = whole_number(uid), g;
  if (colon != std::string::npos) g = whole_number(std::string_view(text).substr(colon + 1));
  // Both parts count or neither does: "1000:50" sets user 1000 and group 50, while "1000:staff"
  // and "1000:" set nothing and only warn. A user without a group is fine.
  if (!u || (colon != std::string::npos && !g) || *u < 0 || (g && *g < 0)) {
    b.warn(
        fmt::format("{}: user \"{}\" is not numeric: runAsUser takes only user and "
                    "group ids; left out",
                    service_ref(service), text));
    return;
  }
  context.set("runAsUser", *u);
  if (g) context.set("runAsGroup", *g);
}

List capabilities(const std::string& service, const Map& svc, std::string_view key) {
  List out;
  for (const Value& cap : list_at(service, svc, key, key)) {
    std::string name = text_form(cap);
    // The engine takes both spellings; Kubernetes only the bare one.
    if (name.starts_with("CAP_")) name.erase(0, 4);
    out.emplace_back(std::move(name));
  }
  return out;
}

// Only flags that are true and capability lists that are not empty are written. A service with no
// such settings gives an empty map, for which container_of() writes no securityContext.
Map security_context(BuildState& b, const std::string& service, const Map& svc) {
  Map context;
  if (const Value* user = set_value(svc, "user")) add_user(b, service, *user, context);
  if (const Value* v = set_value(svc, "privileged"); v && is_true(*v))
    context.set("privileged", true);
  if (const Value* v = set_value(svc, "read_only"); v && is_true(*v))
    context.set("readOnlyRootFilesystem", true);
  Map caps;
  if (List add = capabilities(service, svc, "cap_add"); !add.empty())
    caps.set("add", std::move(add));
  if (List drop = capabilities(service, svc, "cap_drop"); !drop.empty())
    caps.set("drop", std::move(drop));
  if (!caps.empty()) context.set("capabilities", std::move(caps));
  return context;
}

// ------------------------------------------------------------------ probe

int64_t seconds_at(const std::string& service, const std::optional<HealthDuration>& d,
                   std::string_view key, int64_t fallback, int64_t minimum) {
  // The minimum applies only to a duration the user gave, not to the fallback. A given duration
  // that comes to 0 seconds is raised to 1 for the interval and the timeout, as Kubernetes takes
  // no less there.
  if (!d) return fallback;
  std::optional<int64_t> s = whole_seconds(Value(d->text));
  if (!s)
    service_value_error(service,
                        fmt::format("healthcheck.{} \"{}\" is not a duration", key, d->text));
  return std::max(*s, minimum);
}

// The probe of a health check, or null when it has none. Values the check
// leaves out take the engine's defaults (30s, 30s, 3, 0s) rather than the
// cluster's, so the check behaves as it did.
Value probe_of(BuildState& b, const std::string& service, const Map& svc) {
  const HealthCheck check = read_healthcheck(service, svc);
  // Returning before the loop over the keys means that a disabled check gives no warnings about
  // its other settings.
  if (!check.given || check.test == HealthCheck::Test::disabled) return {};
  for (const std::string& k : check.keys)
    if (k != "test" && k != "interval" && k != "timeout" && k != "retries" && k != "start_period" &&
        k != "disable")
      b.warn(
          fmt::format("{}: \"healthcheck.{}\" has no Kubernetes counterpart and is "
                      "left out",
                      service_ref(service), k));
  List command;
  switch (check.test) {
    case HealthCheck::Test::image:
      b.warn(
          fmt::format("{}: \"healthcheck\" without a test relies on the image's own "
                      "check, which Kubernetes does not run; left out",
                      service_ref(service)));
      return {};
    case HealthCheck::Test::disabled:
      return {};
    case HealthCheck::Test::shell:
      // The shell form keeps its command line as one word, and `sh -c` does the splitting. The
      // image must contain /bin/sh for it to run.
      command = List{"/bin/sh", "-c", check.words.front()};
      break;
    case HealthCheck::Test::exec:
      // An exec probe with an empty command could not run, so it is refused here and not left for
      // the cluster to reject.
      if (check.words.empty()) service_value_error(service, "healthcheck.test CMD has no command");
      for (const std::string& word : check.words) command.emplace_back(word);
      break;
  }
  // A `retries` of zero or less, like a missing one, becomes 3.
  return Map{
      {"exec", Map{{"command", std::move(command)}}},
      {"periodSeconds", seconds_at(service, check.interval, "interval", 30, 1)},
      {"timeoutSeconds", seconds_at(service, check.timeout, "timeout", 30, 1)},
      {"failureThreshold", check.retries > 0 ? check.retries : int64_t{3}},
      {"initialDelaySeconds", seconds_at(service, check.start_period, "start_period", 0, 0)}};
}

// -------------------------------------------------------------- resources

bool names_gpu(const Value& capabilities) {
  // Takes a single capability as well as a list of them; a list qualifies when "gpu" is one of its
  // entries.
  if (capabilities.is_str()) return capabilities.as_str() == "gpu";
  if (!capabilities.is_list()) return false;
  for (const Value& c : capabilities.as_list())
    if (c.is_str() && c.as_str() == "gpu") return true;
  return false;
}

// Sums the GPUs of all device entries into one number. It goes under the limits although compose
// lists devices as reservations, because Kubernetes wants extended resources such as
// nvidia.com/gpu given as a limit.
void add_gpus(BuildState& b, const std::string& service, const Map& reservations, Map& limits) {
  const std::string where = "deploy.resources.reservations.devices";
  int64_t gpus = 0;
  for (const Value& entry : list_at(service, reservations, "devices", where)) {
    if (!entry.is_map()) service_value_error(service, where + " entry must be a mapping");
    const Map& device = entry.as_map();
    const Value* driver = set_value(device, "driver");
    const Value* caps = set_value(device, "capabilities");
    // An entry that names no driver is taken as an NVIDIA one, provided its capabilities include
    // "gpu".
    const bool nvidia = !driver || text_form(*driver) == "nvidia";
    if (!caps || !names_gpu(*caps) || !nvidia) {
      b.warn(
          fmt::format("{}: a device reservation other than an NVIDIA GPU in \"{}\" "
                      "has no Kubernetes counterpart and is left out",
                      service_ref(service), where));
      continue;
    }
    const Value* ids = set_value(device, "device_ids");
    const Value* count = set_value(device, "count");
    // Listed ids win over `count`: two ids ask for 2 GPUs whatever `count` says. An empty list
    // falls through to `count`.
    if (ids && ids->is_list() && !ids->as_list().empty()) {
      b.warn(
          fmt::format("{}: \"{}.device_ids\" cannot choose devices in Kubernetes: "
                      "asks for {} GPUs instead",
                      service_ref(service), where, ids->as_list().size()));
      gpus += static_cast<int64_t>(ids->as_list().size());
    } else if (count && count->is_int() && count->as_int() >= 0) {
      gpus += count->as_int();
    } else if (!count || (count->is_str() && count->as_str() == "all")) {
      // A missing or null `count` means all devices, just like "all", and that gives no number to
      // ask for.
      b.warn(
          fmt::format("{}: \"{}.count: all\" has no Kubernetes counterpart: give a "
                      "number of GPUs; left out",
                      service_ref(service), where));
    } else {
      // Reached by a negative number, or by any text other than "all".
      service_value_error(service, fmt::format("{}.count must be an integer or \"all\"", where));
    }
  }
  if (gpus > 0) limits.set("nvidia.com/gpu", gpus);
}

std::string size_at(const std::string& service, const Value& v, std::string_view path) {
  auto q = size_quantity(v);
  if (!q) service_value_error(service, fmt::format("{} \"{}\" is not a size", path, text_form(v)));
  return *q;
}

std::string cpus_at(const std::string& service, const Value& v, std::string_view path) {
  auto q = cpu_quantity(v);
  if (!q)
    service_value_error(service,
                        fmt::format("{} \"{}\" is not a number of CPUs", path, text_form(v)));
  return *q;
}

// Warnings for keys that have no translation come first, then the known keys are picked one by
// one. The result holds `limits` and `requests` only where they have entries, so it can be empty.
Map resources_of(BuildState& b, const std::string& service, const Map& svc) {
  const DeployResources resources = read_deploy(service, svc).resources;
  const Map& limits_in = resources.limits;
  const Map& reservations = resources.reservations;
  for (const std::string& k : resources.keys) {
    if (k != "limits" && k != "reservations")
      b.warn(
          fmt::format("{}: \"deploy.resources.{}\" has no Kubernetes counterpart "
                      "and is left out",
                      service_ref(service), k));
  }
  // Comparing the address of the map tells which section is being walked: `devices` is known under
  // the reservations but draws a warning under the limits.
  for (const auto* part : {&limits_in, &reservations})
    for (const auto& [key, ignored] : *part) {
      const std::string k = text_form(key);
      if (k != "cpus" && k != "memory" && !(part == &reservations && k == "devices"))
        b.warn(
            fmt::format("{}: \"deploy.resources.{}.{}\" has no Kubernetes "
                        "counterpart and is left out",
                        service_ref(service), part == &limits_in ? "limits" : "reservations", k));
    }

  // The deploy section wins over the older service keys.
  struct Picked {
    // Points into `resources` or `svc` and must not outlive them; null when neither place gives a
    // value.
    const Value* value;
    // The key the value was really found under, so an error names the setting the user wrote.
    std::string path;
  };
  auto pick = [&](const Map& part, std::string_view part_path, std::string_view key,
                  std::string_view old_key) -> Picked {
    // A value that is_true() turns down counts as not given, and the older service key gets its
    // turn.
    if (const Value* v = set_value(part, key); v && is_true(*v))
      return {v, fmt::format("deploy.resources.{}.{}", part_path, key)};
    if (old_key.empty()) return {nullptr, {}};
    if (const Value* v = set_value(svc, old_key); v && is_true(*v))
      return {v, std::string(old_key)};
    return {nullptr, {}};
  };
  Map limits, requests;
  if (Picked p = pick(limits_in, "limits", "cpus", "cpus"); p.value)
    limits.set("cpu", cpus_at(service, *p.value, p.path));
  if (Picked p = pick(limits_in, "limits", "memory", "mem_limit"); p.value)
    limits.set("memory", size_at(service, *p.value, p.path));
  if (Picked p = pick(reservations, "reservations", "cpus", ""); p.value)
    requests.set("cpu", cpus_at(service, *p.value, p.path));
  if (Picked p = pick(reservations, "reservations", "memory", "mem_reservation"); p.value)
    requests.set("memory", size_at(service, *p.value, p.path));
  // Must come before the emptiness test below: a service may have GPUs as its only limit.
  add_gpus(b, service, reservations, limits);
  Map out;
  if (!limits.empty()) out.set("limits", std::move(limits));
  if (!requests.empty()) out.set("requests", std::move(requests));
  return out;
}

// An unknown policy yields an empty text, on which container_of() leaves the key out, so that the
// cluster's own default applies.
std::string pull_policy(BuildState& b, const std::string& service, const Value& policy) {
  const std::string p = text_form(policy);
  if (p == "always") return "Always";
  if (p == "never") return "Never";
  if (p == "missing" || p == "if_not_present") return "IfNotPresent";
  b.warn(
      fmt::format("{}: \"pull_policy: {}\" has no Kubernetes counterpart and is left "
                  "out",
                  service_ref(service), p));
  return {};
}

// The node labels that pick nodes of a platform "os[/arch[/variant]]". Node
// labels carry no variant.
Map node_selector(BuildState& b, const std::string& service, const std::string& platform) {
  std::vector<std::string> parts;
  // "linux/arm64/v8" gives {linux, arm64, v8}. The loop ends only after the part behind the last
  // slash is stored, so there is at least one part, and "linux/" yields an empty second one that
  // the check below refuses.
  for (size_t start = 0;;) {
    size_t slash = platform.find('/', start);
    parts.push_back(platform.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // The parts end up as values in a node selector, so they must be valid label values. The variant
  // is held to the same rule although it is not used.
  bool valid = parts.size() <= 3;
  for (const std::string& p : parts) valid = valid && !p.empty() && is_label_value(p);
  if (!valid)
    service_value_error(service,
                        fmt::format("platform \"{}\" is not os[/arch[/variant]]", platform));
  Map out{{"kubernetes.io/os", parts[0]}};
  if (parts.size() > 1) out.set("kubernetes.io/arch", parts[1]);
  if (parts.size() > 2)
    b.warn(
        fmt::format("{}: platform \"{}\": the variant \"{}\" has no Kubernetes counterpart "
                    "and is left out",
                    service_ref(service), platform, parts[2]));
  return out;
}

}  // namespace

// Yields an empty list both for a missing key and for an empty command; container_of() writes
// nothing in either case, so the image's own setting stays in force.
List command_words(const std::string& service, const Map& svc, std::string_view key,
                   const std::set<std::string>& vars) {
  const Value* v = set_value(svc, key);
  if (!v) return {};
  List out;
  if (v->is_str()) {
    // A string is split into words first and each word escaped after that. List items are taken
    // whole, so an item containing spaces stays one argument.
    for (std::string& w : split_words(v->as_str())) out.emplace_back(literal(w, vars));
  } else if (v->is_list()) {
    for (const Value& w : v->as_list()) out.emplace_back(literal(text_form(w), vars));
  } else {
    service_value_error(service, fmt::format("{} must be a string or a list", key));
  }
  return out;
}

// The `ports` entries go in before the `expose` ones, and both share one limit. The list may hold
// several ports with the same target, which container_of() merges for the container.
std::vector<ServicePort> service_ports(BuildState& b, const std::string& service, const Map& svc) {
  std::vector<ServicePort> out;
  for (const PortMapping& port : read_ports(svc)) parse_port(b, service, port, out);
  for (const Value& e : list_at(service, svc, "expose", "expose")) {
    const std::string text = text_form(e);
    std::string_view rest = text;
    std::string protocol = "TCP";
    // "53/udp" is cut into the range "53" and the protocol UDP; without a slash the protocol stays
    // TCP.
    if (size_t slash = rest.rfind('/'); slash != std::string_view::npos) {
      protocol = protocol_of(service, rest.substr(slash + 1), text);
      rest = rest.substr(0, slash);
    }
    for (int64_t p : port_range(service, rest, text)) {
      if (out.size() >= k_max_ports)
        service_value_error(service, fmt::format("more than {} ports", k_max_ports));
      // An exposed port has no separate host side, so the same number is both the port and the
      // target.
      add_port(out, {p, p, protocol, false});
    }
  }
  return out;
}

Map container_of(BuildState& b, const std::string& service, const std::string& container_name,
                 const std::string& image, const Map& svc, const std::vector<ServicePort>& ports) {
  Map c{{"name", container_name}, {"image", image}};
  const auto variables = env_of(b, service, svc);
  // All names are needed before the first call of literal(): the command, its arguments and the
  // values of the variables themselves may each contain "$(NAME)" for any of them.
  std::set<std::string> names;
  for (const auto& [name, value] : variables) names.insert(name);
  // The names shift between the two formats: compose's `entrypoint` is Kubernetes' `command`, and
  // compose's `command` is `args`.
  if (List entrypoint = command_words(service, svc, "entrypoint", names); !entrypoint.empty())
    c.set("command", std::move(entrypoint));
  if (List command = command_words(service, svc, "command", names); !command.empty())
    c.set("args", std::move(command));
  List env;
  // `variables` holds each name once, as it was built from a map, so the list has no duplicate
  // entries.
  for (const auto& [name, value] : variables)
    env.emplace_back(Map{{"name", name}, {"value", literal(value, names)}});
  if (!env.empty()) c.set("env", std::move(env));

  List container_ports;
  // Host ports 8080 and 8081 that both lead to target 80 are two service ports but one container
  // port. The protocol is part of the key, so 53 over TCP and 53 over UDP both stay.
  std::vector<std::pair<int64_t, std::string>> seen;
  for (const ServicePort& p : ports) {
    std::pair<int64_t, std::string> key{p.target, p.protocol};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    container_ports.emplace_back(Map{{"containerPort", p.target}, {"protocol", p.protocol}});
  }
  if (!container_ports.empty()) c.set("ports", std::move(container_ports));

  if (Map sc = security_context(b, service, svc); !sc.empty())
    c.set("securityContext", std::move(sc));
  // As a readiness probe, a failing check keeps the pod out of its Services but does not restart
  // the container.
  if (Value probe = probe_of(b, service, svc); !probe.is_null())
    c.set("readinessProbe", std::move(probe));
  if (Map res = resources_of(b, service, svc); !res.empty()) c.set("resources", std::move(res));
  if (const Value* v = set_value(svc, "working_dir")) c.set("workingDir", text_form(*v));
  // `stdin` and `tty` are written only when true; false is what Kubernetes assumes anyway.
  if (const Value* v = set_value(svc, "stdin_open"); v && is_true(*v)) c.set("stdin", true);
  if (const Value* v = set_value(svc, "tty"); v && is_true(*v)) c.set("tty", true);
  if (const Value* v = set_value(svc, "pull_policy"))
    if (std::string p = pull_policy(b, service, *v); !p.empty()) c.set("imagePullPolicy", p);
  return c;
}

// Adds the settings that Kubernetes keeps on the pod and not on a container. It writes into the
// caller's `pod_spec` and sets a key only when the service gives something for it.
void add_pod_settings(BuildState& b, const std::string& service, const Map& svc, Map& pod_spec) {
  if (const Value* v = set_value(svc, "hostname"); v && is_true(*v)) {
    const std::string text = text_form(*v);
    // The name is checked here so that the error names the service; Kubernetes would refuse the
    // finished object.
    if (!is_dns_label(text))
      service_value_error(
          service, fmt::format("hostname \"{}\" is not a DNS label (lower-case letters, digits "
                               "and \"-\", at most 63)",
                               text));
    pod_spec.set("hostname", text);
  }

  // extra_hosts: "host:ip", "host=ip" or a map; one alias entry per address.
  std::vector<std::pair<std::string, List>> by_ip;
  // Groups host names by address, in the order the addresses first appear: hosts a and b with the
  // same address become one alias entry with two names.
  auto add_alias = [&](const std::string& host, const std::string& ip) {
    // The engine replaces this word with the address of the host, which is not known when the
    // manifest is written.
    if (ip == "host-gateway") {
      b.warn(
          fmt::format("{}: extra_hosts \"{}\" uses host-gateway, which has no "
                      "Kubernetes counterpart; left out",
                      service_ref(service), host));
      return;
    }
    // The return leaves the whole lambda and not just the loop, so a known address never gets a
    // second entry.
    for (auto& [known, hosts] : by_ip)
      if (known == ip) return hosts.emplace_back(host), void();
    by_ip.emplace_back(ip, List{host});
  };
  if (const Value* hosts = set_value(svc, "extra_hosts")) {
    if (hosts->is_map()) {
      for (const auto& [host, ip] : hosts->as_map()) add_alias(text_form(host), text_form(ip));
    } else {
      for (const Value& e : list_at(service, svc, "extra_hosts", "extra_hosts")) {
        const std::string text = text_form(e);
        // "=" is looked for first because an IPv6 address contains colons. Without one, the first
        // colon separates the two, and any later colons stay part of the address.
        size_t sep = text.find('=');
        if (sep == std::string::npos) sep = text.find(':');
        // Both the host and the address must be there: "host", ":ip" and "host:" are all refused.
        if (sep == std::string::npos || sep == 0 || sep + 1 == text.size())
          service_value_error(service,
                              fmt::format("extra_hosts entry \"{}\" is not host:address", text));
        std::string ip = text.substr(sep + 1);
        // An IPv6 address may be written in brackets.
        if (ip.size() > 2 && ip.front() == '[' && ip.back() == ']')
          ip = ip.substr(1, ip.size() - 2);
        add_alias(text.substr(0, sep), ip);
      }
    }
  }
  if (!by_ip.empty()) {
    List aliases;
    for (auto& [ip, hosts] : by_ip)
      aliases.emplace_back(Map{{"ip", ip}, {"hostnames", std::move(hosts)}});
    pod_spec.set("hostAliases", std::move(aliases));
  }

  Map dns;
  // Each item comes out as text, whether the key holds one value or a list. A missing or null key
  // gives an empty list, and its part of dnsConfig is not written.
  auto texts = [&](std::string_view key) {
    List out;
    if (const Value* v = set_value(svc, key))
      for (const Value& e : norm_as_list(*v)) out.emplace_back(text_form(e));
    return out;
  };
  if (List ns = texts("dns"); !ns.empty()) dns.set("nameservers", std::move(ns));
  if (List search = texts("dns_search"); !search.empty()) dns.set("searches", std::move(search));
  if (List opts = texts("dns_opt"); !opts.empty()) {
    List options;
    for (const Value& o : opts) {
      // texts() has already turned the items into strings, which is what as_str() relies on.
      const std::string& text = o.as_str();
      // "ndots:2" becomes name "ndots" with value "2", while "rotate" has no colon and becomes a
      // name alone. Only the first colon counts.
      size_t sep = text.find(':');
      Map option{{"name", text.substr(0, sep)}};
      if (sep != std::string::npos) option.set("value", text.substr(sep + 1));
      options.emplace_back(std::move(option));
    }
    dns.set("options", std::move(options));
  }
  if (!dns.empty()) pod_spec.set("dnsConfig", std::move(dns));

  if (const Value* sysctls = set_value(svc, "sysctls")) {
    List out;
    Map entries = norm_as_dict(*sysctls);
    for (const auto& [name, value] : entries)
      out.emplace_back(
          Map{{"name", text_form(name)}, {"value", value.is_null() ? "" : text_form(value)}});
    // Kernel parameters belong to the pod's security context; the container's, made by
    // security_context(), has no place for them.
    if (!out.empty()) pod_spec.set("securityContext", Map{{"sysctls", std::move(out)}});
  }

  if (const Value* v = set_value(svc, "platform"); v && is_true(*v)) {
    // The operating system is part of every platform that passes the check, so an accepted
    // platform always selects on at least that label.
    if (Map selector = node_selector(b, service, text_form(*v)); !selector.empty())
      pod_spec.set("nodeSelector", std::move(selector));
  }
  // The runtime's name is used unchanged as the class name, so a RuntimeClass of that name must
  // exist in the cluster for the pod to start.
  if (const Value* v = set_value(svc, "runtime"); v && is_true(*v)) {
    const std::string text = text_form(*v);
    if (!is_dns_subdomain(text))
      service_value_error(service, fmt::format("runtime \"{}\" cannot be a Kubernetes runtime "
                                               "class name (lower-case letters, digits, \"-\" "
                                               "and \".\", at most 253)",
                                               text));
    pod_spec.set("runtimeClassName", text);
  }
  // "bridge" and "default" pass without a warning: they ask for an ordinary network of one's own,
  // which a pod has anyway.
  if (const Value* v = set_value(svc, "network_mode"); v && is_true(*v)) {
    const std::string mode = text_form(*v);
    if (mode == "host")
      pod_spec.set("hostNetwork", true);
    else if (mode != "bridge" && mode != "default")
      // Every pod has a network of its own in the namespace's network.
      b.warn(fmt::format("{}: \"network_mode: {}\" has no Kubernetes counterpart and is left out",
                         service_ref(service), mode));
  }

  // A missing key writes nothing, and Kubernetes then waits its default of 30 seconds, not the 10
  // that compose does.
  if (const Value* v = set_value(svc, "stop_grace_period")) {
    std::optional<int64_t> s = whole_seconds(*v);
    if (!s)
      service_value_error(service,
                          fmt::format("stop_grace_period \"{}\" is not a duration", text_form(*v)));
    pod_spec.set("terminationGracePeriodSeconds", *s);
  }
}

}  // namespace zc
