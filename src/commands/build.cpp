// build, pull and push: the images of the stack.
#include "commands/build.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "async/primitives.h"
#include "base/errors.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/temporary_file.h"
#include "commands/commands.h"
#include "commands/engine_args.h"
#include "commands/progress.h"
#include "engine/engine.h"
#include "model/build_section.h"
#include "model/container_record.h"
#include "model/path_rebase.h"
#include "model/shapes.h"
#include "translate/resources.h"
#include "translate/secrets.h"

namespace zc {

namespace {

// Tried in this order when the build section names no file.
constexpr const char* k_build_file_names[] = {"Containerfile", "ContainerFile", "containerfile",
                                              "Dockerfile",    "DockerFile",    "dockerfile"};

// The error_code form returns false where the other form would throw, so a path that cannot be
// examined counts as absent and the caller goes on to its next candidate or its own error.
bool path_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A file named in the build section is the only one tried: if it is absent, the default names are
// not searched and the build fails. Without a named file the first default that exists wins, so a
// context holding both Containerfile and Dockerfile is built from Containerfile.
std::string build_file_of(const Map& build, const std::string& context) {
  const Value* dockerfile = build.find("dockerfile");
  if (dockerfile && is_true(*dockerfile)) {
    std::string path = join_path(context, text_form(*dockerfile));
    if (path_exists(path)) return path;
  } else {
    for (const char* name : k_build_file_names) {
      std::string path = join_path(context, name);
      if (path_exists(path)) return path;
    }
  }
  throw RuntimeError("Dockerfile not found in " + context);
}

// The image name of a record, which planning leaves out only for services run
// from a root file system; those have nothing to build, pull or push.
std::string image_of(const Map& cnt) {
  std::optional<std::string> image = record_image(cnt);
  if (!image)
    throw ValueError("service " + record_service(cnt) + " has a build section but no image");
  return *image;
}

// An empty selection means that no service was named on the command line, which stands for all of
// them.
bool in_selection(const Map& cnt, const std::vector<std::string>& services) {
  if (services.empty()) return true;
  const std::string& svc = record_service(cnt);
  return std::find(services.begin(), services.end(), svc) != services.end();
}

bool is_true_key(const Map& m, std::string_view key) {
  const Value* v = m.find(key);
  return v && is_true(*v);
}

// A map of name to value or a list of "name=value" texts, as texts.
std::vector<std::string> pair_texts(const Value& v, const char* separator) {
  std::vector<std::string> out;
  if (v.is_map()) {
    // With "=" as separator, {A: 1, B: null} gives "A=1" and "B": a null value leaves the bare
    // name, without a separator.
    for (const auto& [key, value] : v.as_map())
      out.push_back(value.is_null() ? text_form(key)
                                    : text_form(key) + separator + text_form(value));
  } else {
    // List entries are taken as written; the separator plays no part here.
    for (const Value& entry : norm_as_list(v)) out.push_back(text_form(entry));
  }
  return out;
}

// The build section's keys that the engine's build has options for.
void add_build_options(const Map& build, const Map& cnt, std::vector<std::string>& cmd_args) {
  // Option and value become two separate arguments, so a value with spaces needs no quoting.
  auto add = [&](const char* option, std::string value) {
    cmd_args.emplace_back(option);
    cmd_args.push_back(std::move(value));
  };
  if (const Value* v = build.find("labels"); v && !v->is_null())
    for (auto& label : pair_texts(*v, "=")) add("--label", std::move(label));
  if (const Value* v = build.find("cache_from"); v && !v->is_null())
    for (const Value& source : norm_as_list(*v)) add("--cache-from", text_form(source));
  // Network and shm_size are tested with is_true, not just for null, because an empty value would
  // otherwise reach the engine as an option with an empty argument.
  if (const Value* v = build.find("network"); v && is_true(*v)) add("--network", text_form(*v));
  if (const Value* v = build.find("extra_hosts"); v && !v->is_null())
    for (auto& host : pair_texts(*v, ":")) add("--add-host", std::move(host));
  if (const Value* v = build.find("shm_size"); v && is_true(*v)) add("--shm-size", text_form(*v));
  if (const Value* v = build.find("ssh"); v && !v->is_null())
    for (auto& key : pair_texts(*v, "=")) add("--ssh", std::move(key));
  // The build's own platforms, else the platform the service runs on.
  std::vector<std::string> platforms;
  if (const Value* v = build.find("platforms"); v && !v->is_null())
    for (const Value& p : norm_as_list(*v)) platforms.push_back(text_form(p));
  // An empty platforms list counts the same as a missing one, so the service's own platform
  // applies in both cases.
  if (platforms.empty())
    if (const Value* v = cnt.find("platform"); v && is_true(*v)) platforms.push_back(text_form(*v));
  // The platforms go into one option: linux/amd64 and linux/arm64 become "--platform
  // linux/amd64,linux/arm64".
  if (!platforms.empty()) add("--platform", fmt::format("{}", fmt::join(platforms, ",")));
}

// Asks the engine to inspect the image and takes a failed call as "not there". Other exceptions
// pass through to the caller.
async::Task<bool> image_exists(const CommandContext& compose, const std::string& image) {
  std::string id;
  try {
    id = co_await compose.zorvan.output({}, "inspect",
                                        engine_args("-t", "image", "-f", "{{.Id}}", image));
  } catch (const EngineProcessError&) {
    co_return false;
  }
  // A successful call that printed only blanks gave no id, so it also counts as no image.
  co_return id.find_first_not_of(" \t\r\n") != std::string::npos;
}

}  // namespace

// Tells whether compose_pull should leave an image alone unless --force-local is given. For a
// record with a build section, a name without a slash is local: "app" is, "docker.io/me/app" is
// not. Without a build section only the localhost/ prefix makes it local. A record without an
// image is never local.
bool is_local(const Map& cnt) {
  const std::optional<std::string> image = record_image(cnt);
  if (!image) return false;
  const std::string& name = *image;
  if (cnt.contains("build")) return name.find('/') == std::string::npos;
  return name.starts_with("localhost/");
}

// The values are matched to the members of BuildRequest by position, so the order here must follow
// the declaration; several neighbours are bools, and the compiler would not notice two of them
// swapped.
BuildRequest BuildRequest::from_options(const Options& args) {
  return {opt_list(args, "services"), opt_bool(args, "if_not_exists"), opt_bool(args, "no_cache"),
          opt_bool(args, "pull"),     opt_bool(args, "pull_always"),   opt_list(args, "build_arg")};
}

// Builds the image of one record by turning its build section and the request into engine
// arguments. The result is empty when nothing was run, either because there is no build section or
// because the image exists and if_not_exists is set; otherwise it is what the engine call
// returned. The arguments are references held across suspensions, so the caller must keep them
// alive until the task is done.
async::Task<std::optional<int>> build_one(const CommandContext& compose,
                                          const BuildRequest& request, const Map& cnt) {
  const std::optional<BuildSection> section = read_build(record_service(cnt), cnt);
  if (!section) co_return std::nullopt;
  const Map& build = section->options;
  std::string image = image_of(cnt);
  // Checked before any file is written or state reported, so an image that is skipped never shows
  // up as building.
  if (request.if_not_exists && co_await image_exists(compose, image)) co_return std::nullopt;

  const std::string& context = section->context;
  // The inline text goes to a file of its own, removed when the build ends
  // however it ends; a remote context is the engine's to fetch and check.
  std::optional<TemporaryFile> inline_file;
  // The build file is chosen in this order: inline text, then for a local context a file that must
  // exist, then for a remote context the name as given. A remote context without a named file gets
  // no -f, which leaves the choice to the engine.
  std::vector<std::string> cmd_args;
  if (const Value* text = build.find("dockerfile_inline"); text && !text->is_null()) {
    // The optional is declared outside this branch, so the file lives in the coroutine's frame and
    // is still there while the engine reads it during the co_await below.
    inline_file.emplace(text_form(*text));
    cmd_args = {"-f", inline_file->path()};
  } else if (!is_remote_context(context)) {
    cmd_args = {"-f", build_file_of(build, context)};
  } else if (const Value* named = build.find("dockerfile"); named && is_true(*named)) {
    cmd_args = {"-f", text_form(*named)};
  }
  // The record's image is the main tag, the one reported to the display; the entries of "tags" are
  // added as further -t options.
  cmd_args.insert(cmd_args.end(), {"-t", image});
  if (const Value* secrets = build.find("secrets"); secrets && secrets->is_list()) {
    for (const Value& secret : secrets->as_list())
      for (auto& a : get_secret_args(compose.project, cnt, secret, true))
        cmd_args.push_back(std::move(a));
  }
  if (const Value* tags = build.find("tags"); tags && tags->is_list()) {
    for (const Value& tag : tags->as_list()) {
      cmd_args.push_back("-t");
      cmd_args.push_back(text_form(tag));
    }
  }
  if (const Value* contexts = build.find("additional_contexts"); contexts && contexts->is_list()) {
    for (const Value& c : contexts->as_list())
      cmd_args.push_back("--build-context=" + text_form(c));
  }
  if (const Value* target = build.find("target"); target && !target->is_null()) {
    cmd_args.push_back("--target");
    cmd_args.push_back(text_form(*target));
  }
  add_build_options(build, cnt, cmd_args);
  container_to_ulimit_build_args(cnt, cmd_args);
  // The command line can switch this on but not off: either source is enough.
  if (request.no_cache || is_true_key(build, "no_cache")) cmd_args.push_back("--no-cache");
  // At most one of the two pull options is passed, and --pull-always from the command line
  // outranks both sources of --pull.
  if (request.pull_always)
    cmd_args.push_back("--pull-always");
  else if (request.pull || is_true_key(build, "pull"))
    cmd_args.push_back("--pull");
  // The service's environment is for its containers: passed to the build it
  // would be written into the image's configuration, in the clear (passwords
  // and connection strings among it), and would change the image whenever
  // one of its values changes.
  if (const Value* build_args = build.find("args")) {
    for (const Value& a : norm_as_list(*build_args)) {
      cmd_args.push_back("--build-arg");
      cmd_args.push_back(text_form(a));
    }
  }
  // These follow the build section's own args, so for a name given in both places the engine meets
  // the command line's value last.
  for (const auto& a : request.build_args) {
    cmd_args.push_back("--build-arg");
    cmd_args.push_back(a);
  }
  // The context is the positional argument and goes after all the options.
  cmd_args.push_back(context);
  report(ObjectKind::image, image, ObjectState::building);
  std::optional<int> status = co_await compose.zorvan.run({}, "build", std::move(cmd_args));
  report_outcome(ObjectKind::image, image, ObjectState::built, status);
  co_return status;
}

HandlerResult compose_build(const CommandContext& compose, const Options& args) {
  co_return co_await build_images(compose, BuildRequest::from_options(args));
}

// Starts one task per record that has a build section, then collects them as they finish. The
// result is the first failing status, or 0 when every build succeeded or there was nothing to
// build. The request is taken by value because each build_one task refers to it: it lives in this
// coroutine's frame, which must not end while a task is still running.
async::Task<std::optional<int>> build_images(const CommandContext& compose, BuildRequest request) {
  std::vector<const Map*> targets;
  const std::vector<std::string>& services = request.services;
  if (!services.empty()) {
    compose.project.assert_services(services);
    for (const auto& svc : services) {
      const Value* names = compose.project.container_names_by_service.find(svc);
      // A named service is built from the record of its first container, so naming a service with
      // three containers gives one target. A missing or empty name list leads to the error below.
      const Map* cnt = names && names->is_list() && !names->as_list().empty()
                           ? compose.project.container(names->as_list().front().as_str())
                           : nullptr;
      if (!cnt) throw RuntimeError("service " + svc + " has no containers to build");
      targets.push_back(cnt);
    }
  } else {
    for (const auto& cnt : compose.project.containers) targets.push_back(&cnt);
  }

  std::vector<async::TaskHandle<std::optional<int>>> pending;
  for (const Map* cnt : targets) {
    // A record without a build section builds nothing: no task for it, which
    // keeps `up` of a large stack of pulled images cheap.
    if (!cnt->contains("build")) continue;
    // The service name given to the task comes back as t.name() in the message about a killed
    // build.
    pending.push_back(async::spawn(build_one(compose, request, *cnt), record_service(*cnt)));
  }

  // The first failure in completion order decides: a later success must not
  // hide it.
  int status = 0;
  // Each round waits until at least one build is done, moves all the finished ones out of pending
  // and then looks at their results, so the list shrinks every time until the loop ends.
  while (!pending.empty()) {
    std::vector<std::shared_ptr<async::Fiber>> fibers;
    for (auto& t : pending) fibers.push_back(t.fiber());
    co_await async::wait_first(fibers);
    std::vector<async::TaskHandle<std::optional<int>>> finished;
    // The predicate also collects: it copies the handle of a finished task before erase_if drops
    // it from pending.
    std::erase_if(pending, [&](auto& t) {
      if (!t.done()) return false;
      finished.push_back(t);
      return true;
    });
    // Several builds may have ended before this coroutine resumed, and they were collected in the
    // order they were started. Sorting by finish_seq restores the order in which they ended, which
    // decides the status returned.
    std::sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) {
      return a.fiber()->finish_seq() < b.fiber()->finish_seq();
    });
    for (auto& t : finished) {
      // An exception stops the other builds, unlike a non-zero status, after which they run on to
      // their end.
      if (t.fiber()->error()) {
        // Builds still running would otherwise outlive the failed command.
        for (auto& p : pending) p.cancel("build failed");
        // Cancelling only asks the tasks to stop. Each is awaited before the exception leaves,
        // since they still refer to the request in this frame.
        for (auto& p : pending) co_await async::DoneAwaiter(p.fiber());
        std::rethrow_exception(t.fiber()->error());
      }
      std::optional<int> result = t.result();
      // A status of minus a signal number would end the tool with 256 minus
      // it, saying nothing: the build was killed, which the user must hear.
      if (result && *result < 0) {
        // A status of -9 is logged as signal 9 and counts as 1 from here on.
        log_error("build of {}: the engine was killed by signal {}", t.name(), -*result);
        result = 1;
      }
      // Only the first non-zero status is kept: builds that end with 0, 2 and 1 in that order give
      // 2. An empty result, from a build that was skipped, changes nothing.
      if (status == 0 && result && *result != 0) status = *result;
    }
  }
  co_return status;
}

namespace {

// Pulls one image and reports its progress. The image must be the last of the arguments, after any
// --platform.
async::Task<std::optional<int>> pull_one(const CommandContext& compose,
                                         std::vector<std::string> pull_args) {
  // Copied, since the arguments are moved into the engine call and the name is needed again for
  // the outcome.
  std::string image = pull_args.back();
  report(ObjectKind::image, image, ObjectState::pulling);
  std::optional<int> status = co_await compose.zorvan.run({}, "pull", std::move(pull_args));
  report_outcome(ObjectKind::image, image, ObjectState::pulled, status);
  co_return status;
}

struct PullRequest {
  std::vector<std::string> services;  // none: every service
  bool force_local = false;           // also images that a service builds

  static PullRequest from_options(const Options& args) {
    return {opt_list(args, "services"), opt_bool(args, "force_local")};
  }
};

struct PushRequest {
  std::vector<std::string> services;  // none: every service
  bool ignore_push_failures = false;

  static PushRequest from_options(const Options& args) {
    return {opt_list(args, "services"), opt_bool(args, "ignore_push_failures")};
  }
};

}  // namespace

// Pulls each distinct image of the selected services once, all at the same time. Any failed pull
// makes the result 1, whatever status the engine gave; otherwise the result is empty.
async::Task<std::optional<int>> compose_pull(const CommandContext& compose, const Options& args) {
  const PullRequest request = PullRequest::from_options(args);
  const std::vector<std::string>& services = request.services;
  compose.project.assert_services(services);
  std::vector<const Map*> records;
  for (const auto& cnt : compose.project.containers)
    if (record_image(cnt) && in_selection(cnt, services)) records.push_back(&cnt);

  std::vector<std::string> images;
  std::vector<std::string> platforms;  // of each image: the platform of its first service
  // Two services with the same image give one pull, with the platform of the one that comes first
  // in the project. The platform of the later one is not looked at.
  for (const Map* cnt : records) {
    std::string image = *record_image(*cnt);
    if (std::find(images.begin(), images.end(), image) != images.end()) continue;
    images.push_back(image);
    const Value* platform = cnt->find("platform");
    // An empty text stands for "no platform", so that both lists stay the same length and share
    // their index.
    platforms.push_back(platform && is_true(*platform) ? text_form(*platform) : std::string());
  }
  std::vector<async::TaskHandle<std::optional<int>>> pulls;
  pulls.reserve(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string& image = images[i];
    // One local record is enough to skip the image: if "web" builds "app" and "worker" only runs
    // it, "app" is not pulled. Only selected services are looked at, so with "worker" alone
    // selected it is.
    if (!request.force_local && std::any_of(records.begin(), records.end(), [&](const Map* cnt) {
          return record_image(*cnt) == image && is_local(*cnt);
        }))
      continue;
    std::vector<std::string> pull_args;
    if (!platforms[i].empty()) pull_args = {"--platform", platforms[i]};
    pull_args.push_back(image);
    pulls.push_back(async::spawn(pull_one(compose, std::move(pull_args)), image));
  }
  bool failed = false;
  // gather waits for the pulls together, and every status is then looked at; an empty one does not
  // count as a failure.
  for (auto status : co_await async::gather(pulls))
    if (status && *status != 0) failed = true;
  if (failed) co_return 1;
  co_return std::nullopt;
}

// Pushes the images of the selected services that have a build section, one after the other. A
// push that returns a failing status does not stop the ones after it; --ignore-push-failures only
// changes the result at the end.
async::Task<std::optional<int>> compose_push(const CommandContext& compose, const Options& args) {
  const PushRequest request = PushRequest::from_options(args);
  const std::vector<std::string>& services = request.services;
  compose.project.assert_services(services);
  bool failed = false;
  for (const auto& cnt : compose.project.containers) {
    if (!cnt.contains("build") || !in_selection(cnt, services)) continue;
    auto status = co_await compose.zorvan.run({}, "push", engine_args(image_of(cnt)));
    if (status && *status != 0) failed = true;
  }
  if (failed && !request.ignore_push_failures) co_return 1;
  co_return std::nullopt;
}

// PullRequest::from_options reads these back as "force_local" and "services", so a renamed option
// must be changed there too.
void compose_pull_parse(ArgParser& p) {
  p.add({.names = {"--force-local"},
         .action = ArgAction::StoreTrue,
         .help = "Also pull unprefixed images for services which have a build section"});
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .help = "services to pull"});
}

void compose_push_parse(ArgParser& p) {
  p.add({.names = {"--ignore-push-failures"},
         .action = ArgAction::StoreTrue,
         .help = "Push what it can and ignores images with push failures."});
  p.add({.names = {"services"}, .nargs = Nargs::ZeroOrMore, .help = "services to push"});
}

// Shared by build, up and create, so an option added here appears in all three.
void compose_image_build_parse(ArgParser& p) {
  p.add({.names = {"--pull"},
         .action = ArgAction::StoreTrue,
         .help = "attempt to pull a newer version of the image"});
  p.add({.names = {"--pull-always"},
         .action = ArgAction::StoreTrue,
         .help = "attempt to pull a newer version of the image, Raise an error even if the image "
                 "is present "
                 "locally."});
  // May be given several times, each adding to the list; the empty default means that a command
  // line without it yields no extra arguments.
  p.add({.names = {"--build-arg"},
         .action = ArgAction::Append,
         .default_value = List{},
         .metavar = "key=val",
         .help = "Set build-time variables for services."});
  p.add({.names = {"--no-cache"},
         .action = ArgAction::StoreTrue,
         .help = "Do not use cache when building the image."});
}

// Without names the list is empty, which build_images takes as every service.
void compose_services_parse(ArgParser& p) {
  p.add({.names = {"services"},
         .nargs = Nargs::ZeroOrMore,
         .metavar = "services",
         .help = "affected services"});
}

}  // namespace zc
