/*
 * Translates one container record into the engine's argument list, and gathers in parallel what
 * has to exist before the container is created. container_to_args drives everything: it walks the
 * record key by key, and small helpers append option and value as separate list elements to the
 * shared `args`. Volumes, networks and configs also add to `needs`, which goes back to the caller
 * beside the arguments. References to other services become container names through the project.
 * Options must all precede the image or rootfs, and the command words come last.
 */
#include "translate/container_args.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/shell_words.h"
#include "model/container_record.h"
#include "model/dotenv.h"
#include "model/healthcheck.h"
#include "model/json.h"
#include "model/ports.h"
#include "model/project.h"
#include "model/restart.h"
#include "model/shapes.h"
#include "translate/configs.h"
#include "translate/networks.h"
#include "translate/record_fields.h"
#include "translate/resources.h"
#include "translate/secrets.h"
#include "translate/volumes.h"

namespace zc {

namespace {

using Args = std::vector<std::string>;

// For keys where any written value counts, even one such as false or an empty text; only an absent
// or null key gives nullptr. The pointer refers into `cnt` and is valid no longer than the record.
const Value* present(const Map& cnt, std::string_view key) {
  const Value* v = cnt.find(key);
  return v && !v->is_null() ? v : nullptr;
}

// For switches and for options that make no sense when empty: `tty: false` or an empty `hostname`
// yields nullptr, so no option is written. Swapping this for present() would turn `tty: false`
// into --tty.
const Value* truthy(const Map& cnt, std::string_view key) {
  const Value* v = cnt.find(key);
  return v && is_true(*v) ? v : nullptr;
}

// Option and value stay two elements, so a value with blanks needs no shell quoting here.
void add_pair(Args& args, std::string_view option, const Value& value) {
  args.emplace_back(option);
  args.push_back(text_form(value));
}

// "<option> <entry>" for each element of a key that must be a list.
void add_each(Args& args, const Map& cnt, std::string_view key, std::string_view option) {
  // The first map and key say where to read; the second pair only names the service and key in the
  // error. They differ when the value is nested, as with `logging.options` below.
  for (const Value& entry : list_field(cnt, key, cnt, key)) add_pair(args, option, entry);
}

// "<option> <entry>" for each element of the key through norm_as_list.
void add_each_as_list(Args& args, const Map& cnt, std::string_view key, std::string_view option) {
  // An absent key stops here, while a null one is still handed to norm_as_list.
  const Value* v = cnt.find(key);
  if (!v) return;
  for (const Value& entry : norm_as_list(*v)) add_pair(args, option, entry);
}

// Turns the services this one depends on into the names of their containers. All names go into a
// single comma-joined option: if db has containers shop_db_1 and shop_db_2, the result is
// "--requires=shop_db_1,shop_db_2".
void add_requires(Args& args, const Project& compose, const Map& cnt) {
  const Value* deps = cnt.find("_deps");
  if (!deps || deps->is_null()) return;
  std::vector<std::string> services;
  // `_deps` may hold a set of names or a list; both become plain texts so that the lookup below
  // has one form to handle.
  if (deps->is_set()) {
    services.assign(deps->as_set().begin(), deps->as_set().end());
  } else {
    for (const Value& d : list_field(cnt, "_deps", cnt, "_deps")) services.push_back(text_form(d));
  }
  std::vector<std::string> names;
  for (const std::string& service : services) {
    // A service with no container list is passed over without an error, and if no names remain the
    // option is left out rather than written empty.
    const Value* listed = compose.container_names_by_service.find(service);
    if (!listed || !listed->is_list()) continue;
    for (const Value& name : listed->as_list()) names.push_back(text_form(name));
  }
  if (!names.empty()) args.push_back(fmt::format("--requires={}", fmt::join(names, ",")));
}

// An ipc or pid mode: "service:x" joins the namespace of x's container.
std::string namespace_mode(const Project& compose, const Value& mode) {
  // With "service: db " the 8 characters of the prefix go, the blanks around the name are trimmed,
  // and "db" is looked up, giving "container:" plus its first container. Other modes, such as
  // "host", return unchanged.
  std::string text = text_form(mode);
  if (text.rfind("service:", 0) != 0) return text;
  std::string service = text.substr(8);
  // For a name of blanks only, this erase empties the text; the next one then finds npos, which
  // plus one wraps to 0, so erasing an empty text stays valid.
  service.erase(0, service.find_first_not_of(" \t"));
  service.erase(service.find_last_not_of(" \t") + 1);
  return "container:" + compose.first_container_of(service);
}

// "svc[:mode]" mounts the volumes of svc's container; "container:name[:mode]"
// those of a container outside the project.
void add_volumes_from(Args& args, const Project& compose, const Map& cnt) {
  // A single text is accepted as a list of one entry.
  const Value* v = present(cnt, "volumes_from");
  if (!v) return;
  const List entries =
      v->is_str() ? List{*v} : list_field(cnt, "volumes_from", cnt, "volumes_from");
  for (const Value& entry : entries) {
    if (!entry.is_str())
      throw ValueError(
          fmt::format("service \"{}\": volumes_from entry must be a string", record_service(cnt)));
    const std::string& text = entry.as_str();
    args.emplace_back("--volumes-from");
    // This prefix must be tested before the split at the first colon, or "container:web:ro" would
    // be looked up as a service called "container". Cutting 10 characters leaves "web:ro", mode
    // included.
    if (text.rfind("container:", 0) == 0) {
      args.push_back(text.substr(10));
      continue;
    }
    // "db:ro" splits into "db", replaced by its container name, and ":ro", appended again with its
    // colon. Without a colon, substr(0, npos) is the whole entry and nothing is appended.
    const size_t colon = text.find(':');
    std::string from = compose.first_container_of(text.substr(0, colon));
    if (colon != std::string::npos) from += text.substr(colon);
    args.push_back(std::move(from));
  }
}

// Each usable config becomes a read-only bind mount, and one with text of its own also becomes a
// requirement to write the file first.
void add_configs(Args& args, std::vector<Requirement>& needs, const Project& compose,
                 const Map& cnt) {
  const List entries = list_field(cnt, "configs", cnt, "configs");
  if (entries.empty()) return;
  const std::string directory = config_directory(compose.project_name);
  for (const Value& entry : entries) {
    std::optional<ConfigMount> mount = config_mount(compose.declared_configs, compose.environ,
                                                    compose.dirname, directory, cnt, entry);
    // An external config has no mount; skipping it leaves the other configs of the service in
    // place.
    if (!mount) continue;
    args.insert(args.end(), {"-v", mount->source + ":" + mount->target + ":ro"});
    // The option above has to be built first, since `mount` is moved from here. Inside the braces
    // the initializers run left to right, so `source` is copied before the move.
    if (mount->content)
      needs.push_back(
          {Requirement::Kind::ConfigFile, mount->source, {}, std::move(*mount), directory});
  }
}

// Reads the files now and passes their variables one by one with -e, not the file names. The
// caller runs this before the `environment` entries, so those come later on the command line and
// take precedence for a repeated name.
void add_env_files(Args& args, const Project& compose, const Map& cnt) {
  const Value* env_file = present(cnt, "env_file");
  if (!env_file) return;
  // A lone text or a lone mapping is treated as a list with one entry.
  const List entries = env_file->is_str() || env_file->is_map()
                           ? List{*env_file}
                           : list_field(cnt, "env_file", cnt, "env_file");
  // A key that several files give is passed once, with the later file's value.
  Map variables;
  // An entry is required unless its mapping says otherwise, so the plain text form always demands
  // the file.
  for (const Value& entry : entries) {
    std::string path;
    bool required = true;
    if (entry.is_map()) {
      const Value* p = entry.as_map().find("path");
      if (!p || p->is_null())
        throw ValueError(
            fmt::format("service \"{}\": env_file entry has no path", record_service(cnt)));
      path = text_form(*p);
      if (const Value* r = entry.as_map().find("required")) required = is_true(*r);
    } else if (entry.is_str()) {
      path = entry.as_str();
    } else {
      throw ValueError(fmt::format("service \"{}\": env_file entry must be a string or a mapping",
                                   record_service(cnt)));
    }
    // Relative paths start from the project's directory, not from the current one of the process.
    const std::string full = real_path(join_path(compose.dirname, path));
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined counts as missing, and is
    // then skipped or reported according to `required`.
    if (!std::filesystem::exists(full, ec)) {
      if (!required) continue;
      throw ValueError(fmt::format("Env file at {} does not exist", full));
    }
    for (auto& [key, value] : dotenv_to_dict(full)) variables.set(key, std::move(value));
  }
  // A null value passes the bare name, without "=", which differs from "NAME=" for an empty text.
  for (const auto& [key, value] : variables) {
    args.push_back("-e");
    args.push_back(value.is_null() ? text_form(key) : text_form(key) + "=" + text_form(value));
  }
}

void add_ports(Args& args, const Map& cnt) {
  for (PortMapping& port : read_ports(cnt)) {
    args.emplace_back("-p");
    args.push_back(std::move(port.text));
  }
}

// A mapping entry `net.core.somaxconn: 1024` becomes "net.core.somaxconn=1024", while list entries
// are passed as written. Other shapes raise TypeError, not the ValueError that the list helpers
// use.
void add_sysctls(Args& args, const Map& cnt) {
  const Value* sysctls = present(cnt, "sysctls");
  if (!sysctls) return;
  if (sysctls->is_map()) {
    for (const auto& [name, value] : sysctls->as_map())
      add_pair(args, "--sysctl", text_form(name) + "=" + text_form(value));
  } else if (sysctls->is_list()) {
    for (const Value& entry : sysctls->as_list()) add_pair(args, "--sysctl", entry);
  } else {
    throw TypeError("sysctls should be either dict or list");
  }
}

// A text is split into words like a shell would; a list is taken as it is.
List words_of(const Value& v, const Map& cnt, std::string_view key) {
  // Quotes group words here: `sh -c "echo hi"` gives three words, the last being "echo hi".
  if (v.is_str()) {
    List words;
    for (std::string& w : split_words(v.as_str())) words.emplace_back(std::move(w));
    return words;
  }
  if (v.is_list()) return v.as_list();
  throw ValueError(
      fmt::format("service \"{}\": {} must be a string or a list", record_service(cnt), key));
}

// Renders a list on one line for an option that takes a JSON array as a single argument; an empty
// list gives "[]".
std::string json_array(const List& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ", ";
    out += to_json(entries[i]);
  }
  return out + "]";
}

// The test and its timings are independent: with the test left to the image, interval, timeout,
// start period and retries are still passed when given.
void add_healthcheck(Args& args, const Map& cnt) {
  const HealthCheck check = read_healthcheck(record_service(cnt), cnt);
  switch (check.test) {
    case HealthCheck::Test::image:
      break;
    case HealthCheck::Test::disabled:
      args.push_back("--no-healthcheck");
      break;
    case HealthCheck::Test::shell:
      // The test is one text meant for the inner shell, so it is quoted just once: the outer shell
      // hands it over whole, and the inner one still expands its variables and operators.
      args.insert(args.end(),
                  {"--healthcheck-command", "/bin/sh -c " + shell_quote(check.words.front())});
      break;
    case HealthCheck::Test::exec:
      args.insert(args.end(), {"--healthcheck-command", cmd_healthcheck_text(check.words)});
      break;
  }
  // The pairs hold pointers to the optional timings, so `*timing` asks whether one was given and
  // `(*timing)->text` reads its text.
  for (auto [timing, option] : {std::pair{&check.interval, "--healthcheck-interval"},
                                std::pair{&check.timeout, "--healthcheck-timeout"},
                                std::pair{&check.start_period, "--healthcheck-start-period"}})
    if (*timing) args.insert(args.end(), {option, (*timing)->text});
  if (check.retries_text) args.insert(args.end(), {"--healthcheck-retries", *check.retries_text});
}

}  // namespace

std::string cmd_healthcheck_text(const std::vector<std::string>& words) {
  std::string text = "/bin/sh -c ";
  for (size_t i = 0; i < words.size(); ++i) {
    // The separator is a blank in quotes. The outer shell joins it to the quoted words on both
    // sides, so the inner "-c" receives one argument; a bare blank would end that argument after
    // the first word. The inner shell then splits at the blank.
    if (i) text += "' '";
    // Once for the inner shell, which splits the joined words, and once more
    // for the outer one, which must hand that text over literally.
    text += shell_quote(shell_quote(words[i]));
  }
  return text;
}

// `args` is a reference into `out`, so the helpers fill the result directly. The function creates
// nothing itself; an exception discards the partial result.
ContainerArgs container_to_args(const Project& compose, const Map& cnt, bool detached) {
  ContainerArgs out;
  Args& args = out.args;
  args.push_back("--name=" + text_form(cnt.find("name") ? *cnt.find("name") : Value()));
  if (detached) args.push_back("-d");
  if (const Value* pod = truthy(cnt, "pod")) args.push_back("--pod=" + text_form(*pod));
  add_requires(args, compose, cnt);
  add_each_as_list(args, cnt, "security_opt", "--security-opt");
  add_each_as_list(args, cnt, "annotations", "--annotation");
  if (truthy(cnt, "read_only")) args.push_back("--read-only");
  // Just a boolean false switches the proxy off; an absent key or a value of another type leaves
  // the engine's default alone.
  if (const Value* proxy = cnt.find("http_proxy"); proxy && proxy->is_bool() && !proxy->as_bool())
    args.push_back("--http-proxy=false");
  add_each(args, cnt, "labels", "--label");
  add_each(args, cnt, "cap_add", "--cap-add");
  add_each(args, cnt, "cap_drop", "--cap-drop");
  add_each(args, cnt, "group_add", "--group-add");
  add_each(args, cnt, "devices", "--device");
  add_each_as_list(args, cnt, "dns", "--dns");
  add_each_as_list(args, cnt, "dns_opt", "--dns-opt");
  add_each_as_list(args, cnt, "dns_search", "--dns-search");
  add_env_files(args, compose, cnt);
  add_each_as_list(args, cnt, "environment", "-e");
  if (const Value* tmpfs = present(cnt, "tmpfs"); tmpfs && tmpfs->is_str())
    add_pair(args, "--tmpfs", *tmpfs);
  else
    add_each(args, cnt, "tmpfs", "--tmpfs");

  // get_mount_args returns the options and is also given `out.needs`, so volume requirements come
  // before those of networks and configs.
  for (const Value& volume : list_field(cnt, "volumes", cnt, "volumes")) {
    Args mount = get_mount_args(compose, cnt, volume, out.needs);
    args.insert(args.end(), mount.begin(), mount.end());
  }
  add_volumes_from(args, compose, cnt);
  for (Requirement& net : network_requirements(compose, cnt)) out.needs.push_back(std::move(net));
  for (std::string& a : get_net_args(compose, cnt)) args.push_back(std::move(a));

  // A `logging` section without a driver still selects one explicitly, "k8s-file". Without the
  // section no log option is written.
  if (present(cnt, "logging")) {
    const Map& logging = map_field(cnt, "logging", cnt, "logging");
    const Value* driver = logging.find("driver");
    args.push_back("--log-driver=" +
                   (driver && !driver->is_null() ? text_form(*driver) : std::string("k8s-file")));
    for (const auto& [key, value] : map_field(logging, "options", cnt, "logging.options"))
      args.push_back("--log-opt=" + text_form(key) + "=" + text_form(value));
  }
  for (const Value& secret : list_field(cnt, "secrets", cnt, "secrets"))
    for (std::string& a : get_secret_args(compose, cnt, secret)) args.push_back(std::move(a));
  add_configs(args, out.needs, compose, cnt);
  add_each(args, cnt, "extra_hosts", "--add-host");
  add_each(args, cnt, "expose", "--expose");
  if (truthy(cnt, "publishall")) args.push_back("-P");
  add_ports(args, cnt);
  if (const Value* v = present(cnt, "userns_mode")) add_pair(args, "--userns", *v);
  if (const Value* v = present(cnt, "user")) add_pair(args, "-u", *v);
  if (const Value* v = present(cnt, "working_dir")) add_pair(args, "-w", *v);
  if (const Value* v = truthy(cnt, "hostname")) add_pair(args, "--hostname", *v);
  if (const Value* v = truthy(cnt, "shm_size")) add_pair(args, "--shm-size", *v);
  if (truthy(cnt, "stdin_open")) args.push_back("-i");
  if (const Value* v = truthy(cnt, "stop_signal")) add_pair(args, "--stop-signal", *v);
  add_sysctls(args, cnt);
  if (truthy(cnt, "tty")) args.push_back("--tty");
  if (truthy(cnt, "privileged")) args.push_back("--privileged");
  if (const Value* v = truthy(cnt, "pid")) add_pair(args, "--pid", namespace_mode(compose, *v));
  if (const Value* v = truthy(cnt, "ipc")) add_pair(args, "--ipc", namespace_mode(compose, *v));
  // The policy "build" asks for building an image, not for pulling one, so it is not passed on as
  // --pull.
  if (const Value* v = present(cnt, "pull_policy"); v && !(v->is_str() && v->as_str() == "build"))
    add_pair(args, "--pull", *v);
  if (const std::optional<RestartPolicy> restart = read_restart(record_service(cnt), cnt)) {
    args.emplace_back("--restart");
    args.push_back(restart->text);
  }
  container_to_ulimit_args(cnt, args);
  container_to_res_args(cnt, args);
  if (truthy(cnt, "init")) args.push_back("--init");
  if (const Value* v = truthy(cnt, "init-path")) add_pair(args, "--init-path", *v);
  // The option takes a single argument, so the words are packed as JSON: `entrypoint: sh -c`
  // becomes ["sh", "-c"].
  if (const Value* v = present(cnt, "entrypoint"))
    add_pair(args, "--entrypoint", json_array(words_of(*v, cnt, "entrypoint")));
  if (const Value* v = present(cnt, "platform")) add_pair(args, "--platform", *v);
  if (const Value* v = truthy(cnt, "runtime")) add_pair(args, "--runtime", *v);
  add_healthcheck(args, cnt);
  // The mere presence of the key is an error, even when its value is null.
  if (cnt.contains("x-zorvan"))
    throw ValueError(
        "Configuration under x-zorvan has been migrated to x-zorvan.uidmap and x-zorvan.gidmap "
        "fields");
  add_each(args, cnt, "x-zorvan.uidmaps", "--uidmap");
  add_each(args, cnt, "x-zorvan.gidmaps", "--gidmap");
  // What follows is positional: the engine takes the rootfs path or the image as the end of its
  // options and the rest as the command. A new option has to be added above this point.
  if (const Value* rootfs = present(cnt, "x-zorvan.rootfs")) {
    add_pair(args, "--rootfs", *rootfs);
    if (cnt.contains("image"))
      log_warning("WARNING: x-zorvan.rootfs and image both specified, image field ignored");
  } else if (const Value* image = present(cnt, "image")) {
    args.push_back(text_form(*image));
  }
  // Each word is its own argument, so the container gets them without another round of splitting.
  if (const Value* command = present(cnt, "command"))
    for (const Value& word : words_of(*command, cnt, "command")) args.push_back(text_form(word));
  return out;
}

}  // namespace zc
