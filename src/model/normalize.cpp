/*
 * Reshapes service maps in place, in two steps. normalize checks the outer shape and hands each
 * service to normalize_service, which turns short notations into maps and lists and, when given a
 * sub_dir, rebases the paths last, because the rebasing looks for those maps and lists.
 * normalize_service_final works on the build section alone and settles its context and build file
 * against the project directory. A ValueError can leave a service partly rewritten, since changes
 * are made as the keys are read.
 */
#include "model/normalize.h"

#include <fmt/format.h>

#include "base/errors.h"
#include "base/paths.h"
#include "base/shell_words.h"
#include "model/path_rebase.h"
#include "model/shapes.h"

namespace zc {

namespace {

[[noreturn]] void bad_shape(std::string_view service, std::string_view key,
                            std::string_view expected, const Value& v) {
  throw ValueError(fmt::format("service [{}]: [{}] must be {}, not {}", service, key, expected,
                               kind_name(v.kind())));
}

const char* const k_build_shapes = "a text or a map";

// The build context as text; `fallback` when it is absent, null or empty.
std::string context_text(const Map& build, std::string_view service, const char* fallback) {
  const Value* ctx = build.find("context");
  if (!ctx || is_empty(*ctx)) return fallback;
  if (!ctx->is_str())
    throw ValueError(fmt::format("service [{}]: build [context] must be a text, not {}", service,
                                 kind_name(ctx->kind())));
  return ctx->as_str();
}

// For example {src: ./lib} becomes ["src=./lib"]. A section that is already a list is left as it
// stands. The texts are gathered in a list of their own and assigned after the loop, because the
// assignment destroys the map being walked.
void list_additional_contexts(Map& build, std::string_view service) {
  Value* extra = build.find("additional_contexts");
  if (!extra || !extra->is_map()) return;
  List texts;
  texts.reserve(extra->as_map().size());
  for (const auto& [name, value] : extra->as_map()) {
    if (!value.is_scalar() || value.is_null())
      throw ValueError(
          fmt::format("service [{}]: build additional context [{}] must be a text, not {}", service,
                      text_form(name), kind_name(value.kind())));
    texts.emplace_back(text_form(name) + "=" + text_form(value));
  }
  *extra = std::move(texts);
}

// Runs before norm_as_dict, which is not told the service or key and so could not name them in an
// error. Entries that count as false, such as null, pass here, and maps and sets are not looked
// into.
void check_key_value_entries(const Value& v, std::string_view service, std::string_view key) {
  if (!is_list(v) || v.is_set()) return;
  for (const auto& e : v.as_list())
    if (is_true(e) && !e.is_str())
      throw ValueError(fmt::format("service [{}]: [{}] entry {} must be a \"key=value\" text",
                                   service, key, text_form(e)));
}

// {name: {condition: service_started}} for names that are all texts, each
// once, where it first stands.
Map depends_on_of(List& names) {
  static const Value k_started = Map{{"condition", "service_started"}};
  Map out;
  out.reserve(names.size());
  for (Value& name : names)
    if (!out.contains(name.as_str())) out.set(std::move(name), k_started);
  return out;
}

// A single text takes the list path as a list of one; a map, the long form, is kept as written.
// All entries are checked before depends_on_of moves the first name out, and that function relies
// on the check when it calls as_str.
void depends_on_map(Value& deps, std::string_view service) {
  if (deps.is_str()) deps = List{std::move(deps)};
  if (!deps.is_list()) return;
  for (const Value& name : deps.as_list())
    if (!name.is_str())
      throw ValueError(fmt::format("service [{}]: [depends_on] entry {} must be a service name",
                                   service, text_form(name)));
  deps = depends_on_of(deps.as_list());
}

}  // namespace

Map& normalize_service(Map& service, std::string_view sub_dir, std::string_view service_name) {
  if (Value* build = service.find("build")) {
    if (build->is_str())
      *build = Map{{"context", std::move(build->as_str())}};
    else if (!build->is_map())
      bad_shape(service_name, "build", k_build_shapes, *build);
    // Rebased below with the service's other paths: a context that is not a
    // text cannot be, and is refused here, where the service is known.
    if (!sub_dir.empty()) context_text(build->as_map(), service_name, "");
    list_additional_contexts(build->as_map(), service_name);
  }
  // A text such as sh -c "echo hi" becomes the three words sh, -c and echo hi; a value that is
  // already a list is taken as split.
  for (const char* key : {"command", "entrypoint"}) {
    Value* v = service.find(key);
    if (!v || !v->is_str()) continue;
    List words;
    for (auto& w : split_words(v->as_str())) words.emplace_back(std::move(w));
    *v = std::move(words);
  }
  for (const char* key : {"env_file", "security_opt", "volumes"}) {
    Value* v = service.find(key);
    if (v && v->is_str()) *v = List{std::move(*v)};
  }
  // Comes after the wrapping above, so a lone text is seen here as a list entry. The comparison is
  // with the whole text: "seccomp:unconfined" turns into "seccomp=unconfined", while
  // "seccomp:profile.json" keeps its colon.
  if (Value* opts = service.find("security_opt")) {
    if (opts->is_null()) bad_shape(service_name, "security_opt", "a text or a list", *opts);
    if (opts->is_list())
      for (auto& opt : opts->as_list())
        if (opt.is_str() &&
            (opt.as_str() == "seccomp:unconfined" || opt.as_str() == "apparmor:unconfined"))
          opt.as_str()[opt.as_str().find(':')] = '=';
  }
  for (const char* key : {"environment", "labels"}) {
    Value* v = service.find(key);
    if (!v) continue;
    check_key_value_entries(*v, service_name, key);
    if (!v->is_map()) *v = norm_as_dict(std::move(*v));
  }
  if (Value* ext = service.find("extends"); ext && ext->is_str())
    *ext = Map{{"service", std::move(*ext)}};
  if (Value* deps = service.find("depends_on")) depends_on_map(*deps, service_name);
  if (!sub_dir.empty()) rebase_service_paths(service, sub_dir);
  return service;
}

Map& normalize(Map& compose) {
  Value* services = compose.find("services");
  if (!services || is_empty(*services)) return compose;
  if (!services->is_map())
    throw ValueError(fmt::format("[services] must be a map, not {}", kind_name(services->kind())));
  for (auto& [name, service] : services->as_map()) {
    if (!name.is_str())
      throw ValueError(fmt::format("service name [{}] must be a text, not {}", text_form(name),
                                   kind_name(name.kind())));
    if (!service.is_map())
      throw ValueError(fmt::format("service [{}] must be a map, not {}", name.as_str(),
                                   kind_name(service.kind())));
    // The empty sub_dir leaves paths as written, relative to the project directory.
    normalize_service(service.as_map(), {}, name.as_str());
  }
  return compose;
}

Map& normalize_service_final(Map& service, const std::string& dirname,
                             std::string_view service_name) {
  // With dirname "/srv/app", a build of "./web" ends as context "/srv/app/web" and dockerfile
  // "Dockerfile". A service without a build section is returned untouched.
  Value* build = service.find("build");
  if (!build) return service;
  std::string context;
  Value dockerfile = "Dockerfile";
  if (build->is_str()) {
    context = build->as_str();
    *build = Map{};
  } else if (build->is_map()) {
    // The fallback "." makes a section without a context build from the project directory itself.
    context = context_text(build->as_map(), service_name, ".");
    if (const Value* named = build->as_map().find("dockerfile"); named && !named->is_null())
      dockerfile = *named;
  } else {
    bad_shape(service_name, "build", k_build_shapes, *build);
  }
  // Holds a map in both remaining cases: the text branch put an empty one in place after copying
  // the context out, and bad_shape does not return.
  Map& section = build->as_map();
  // A remote context is fetched by the engine: it stays as written, and only
  // a build file the service names is passed on, a path inside it.
  if (is_remote_context(context)) {
    section.set("context", std::move(context));
    return service;
  }
  // The inline text stands for the build file.
  if (!section.contains("dockerfile_inline")) section.set("dockerfile", std::move(dockerfile));
  section.set("context", normalize_path(join_path(dirname, context)));
  return service;
}

Map& normalize_final(Map& compose, const std::string& dirname) {
  Value* services = compose.find("services");
  if (!services || !services->is_map()) return compose;
  for (auto& [name, service] : services->as_map())
    if (service.is_map()) normalize_service_final(service.as_map(), dirname, text_form(name));
  return compose;
}

}  // namespace zc
