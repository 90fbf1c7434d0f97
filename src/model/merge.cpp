#include "model/merge.h"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "base/errors.h"
#include "base/paths.h"
#include "model/expansion.h"
#include "model/interpolation.h"
#include "model/normalize.h"
#include "model/shapes.h"
#include "model/yaml.h"

namespace zc {

namespace {

bool key_is(const Value& key, std::string_view name) {
  return key.is_str() && key.as_str() == name;
}

bool mergeable(const Value& earlier, const Value& later) {
  return earlier.kind() == later.kind() || (earlier.is_int() && later.is_bool());
}

// The container path of a short volume text: its second ":"-separated field.
std::string_view container_path(std::string_view volume) {
  size_t first = volume.find(':');
  size_t second = volume.find(':', first + 1);
  return volume.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
}

bool has_container_path(const Value& entry) {
  return entry.is_str() && entry.as_str().find(':') != std::string::npos;
}

void drop_overridden_volumes(List& earlier, const List& later) {
  std::unordered_set<std::string_view> paths;
  for (const auto& v : later)
    if (has_container_path(v)) paths.insert(container_path(v.as_str()));
  if (paths.empty()) return;
  List kept;
  kept.reserve(earlier.size());
  for (auto& v : earlier)
    if (!has_container_path(v) || !paths.count(container_path(v.as_str())))
      kept.push_back(std::move(v));
  earlier = std::move(kept);
}

template <class SourceMap>
void merge_maps(Map& target, SourceMap&& source, int depth) {
  constexpr bool k_move = !std::is_const_v<std::remove_reference_t<SourceMap>>;
  auto take = [](auto& v) -> Value {
    if constexpr (k_move)
      return std::move(v);
    else
      return clone(v);
  };
  if (depth > k_max_depth) throw_too_deep();
  const size_t shared_end = target.size();
  for (auto& [key, later] : source)
    if (!target.find(key)) target.set(key, take(later));
  // Indexing, not iterators: only the entries present before the merge are
  // shared with the source, and they keep their places.
  for (size_t i = 0; i < shared_end; ++i) {
    auto& [key, earlier] = *(target.begin() + static_cast<std::ptrdiff_t>(i));
    auto* found = source.find(key);
    if (!found) continue;
    auto& later = *found;
    if (key_is(key, "command") || key_is(key, "entrypoint")) {
      earlier = take(later);
    } else if (!mergeable(earlier, later)) {
      throw ValueError(fmt::format("can't merge value of [{}] of type {} and {}", text_form(key),
                                   kind_name(earlier.kind()), kind_name(later.kind())));
    } else if (later.is_list()) {
      List& list = earlier.as_list();
      if (key_is(key, "volumes")) drop_overridden_volumes(list, later.as_list());
      list.reserve(list.size() + later.as_list().size());
      for (auto& v : later.as_list()) list.push_back(take(v));
    } else if (later.is_set()) {
      for (const auto& name : later.as_set()) earlier.as_set().insert(name);
    } else if (later.is_map()) {
      if constexpr (k_move)
        merge_maps(earlier.as_map(), std::move(later.as_map()), depth + 1);
      else
        merge_maps(earlier.as_map(), later.as_map(), depth + 1);
    } else {
      earlier = take(later);
    }
  }
}

std::string text_entry(const Map& m, const char* key, std::string_view service_name) {
  const Value* v = m.find(key);
  if (!v || is_empty(*v)) return {};
  if (!v->is_str())
    throw ValueError(fmt::format("service [{}]: [extends] {} must be a text, not {}", service_name,
                                 key, kind_name(v->kind())));
  return v->as_str();
}

Map same_project_base(const Map& services, const std::string& name, const std::string& base) {
  if (base == name) throw ValueError(fmt::format("service [{}] extends itself", name));
  const Value* found = services.find(base);
  if (!found || !found->is_map())
    throw ValueError(fmt::format("service [{}] extends unknown service [{}]", name, base));
  Map copy;
  copy.reserve(found->as_map().size());
  for (const auto& [key, value] : found->as_map())
    if (!key_is(key, "_deps") && !key_is(key, "extends")) copy.set(key, value);
  return copy;
}

std::string directory_part(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The map at the first `depth` keys of `path` under `root`; null when a level
// is missing or not a map.
Map* map_at(Map& root, const std::vector<std::string>& path, size_t depth) {
  Map* at = &root;
  for (size_t i = 0; i < depth; ++i) {
    Value* next = at->find(path[i]);
    if (!next || !next->is_map()) return nullptr;
    at = &next->as_map();
  }
  return at;
}

// Applies the tags of service `name` to a merge of `base` and `own`: every
// tagged key leaves the base, and a reset one leaves `own` too.
void drop_tagged_keys(Map& base, Map& own, const std::string& name,
                      const std::vector<MergeTag>& tags) {
  for (const MergeTag& tag : tags) {
    if (tag.path.size() < 2 || tag.path[0] != name) continue;
    std::vector<std::string> rest(tag.path.begin() + 1, tag.path.end());
    if (Map* parent = map_at(base, rest, rest.size() - 1)) parent->erase(rest.back());
    if (tag.kind != MergeTagKind::reset) continue;
    if (Map* parent = map_at(own, rest, rest.size() - 1)) parent->erase(rest.back());
  }
}

// One link of an extends chain that runs through files: "<file>:<service>".
struct ChainLink {
  std::string file;  // as normalized for comparison
  std::string service;
};

std::string chain_text(const std::vector<ChainLink>& chain) {
  std::string text;
  for (const ChainLink& link : chain) {
    if (!text.empty()) text += " -> ";
    text += link.file + ":" + link.service;
  }
  return text;
}

// The base service `base` of the file at `path`, its own `extends` resolved to
// the end of the chain (in the same file or others) and removed. Each base has
// its relative paths rebased under its own file's directory, so a file named
// by a base's `extends` is found from there too.
Map file_base(std::string path, const std::string& base, const Map& environ,
              const std::string& name, std::vector<ChainLink>& chain) {
  if (path.rfind("./", 0) == 0) path.erase(0, 2);
  const std::string identity = normalize_path(path);
  for (const ChainLink& link : chain)
    if (link.file == identity && link.service == base) {
      chain.push_back({identity, base});
      throw ValueError(fmt::format("service [{}]: extends cycle: {}", name, chain_text(chain)));
    }
  chain.push_back({identity, base});
  YamlNotes notes;
  Value doc = read_yaml_file(path, &notes);
  std::vector<MergeTag>& tags = notes.tags;
  if (doc.is_null()) return Map{};
  if (!doc.is_map())
    throw ValueError(fmt::format("service [{}]: extends file [{}] must hold a map, not {}", name,
                                 path, kind_name(doc.kind())));
  const Value* services = doc.get("services");
  const Map* pool = &doc.as_map();
  if (services) {
    if (is_empty(*services)) return Map{};
    if (!services->is_map())
      throw ValueError(
          fmt::format("service [{}]: [services] of extends file [{}] must be a map, not {}", name,
                      path, kind_name(services->kind())));
    pool = &services->as_map();
    // Tags under `services` are the ones that speak of services.
    std::vector<MergeTag> under;
    for (MergeTag& tag : tags)
      if (tag.path.size() > 2 && tag.path[0] == "services") {
        tag.path.erase(tag.path.begin());
        under.push_back(std::move(tag));
      }
    tags = std::move(under);
  }
  const Value* found = pool->find(base);
  if (!found || is_empty(*found)) return Map{};
  if (!found->is_map())
    throw ValueError(
        fmt::format("service [{}]: base service [{}] of extends file [{}] must be a map, not {}",
                    name, base, path, kind_name(found->kind())));
  // Only the bases of the chain play a part, so only they are interpolated: a
  // reference error in another service of that file is not this project's error.
  Map resolved = std::move(rec_subs(*found, environ).as_map());
  const std::string dir = directory_part(path);
  normalize_service(resolved, dir, base);
  ExtendsRef next = extends_ref(resolved, base);
  resolved.erase("extends");
  if (next.service.empty()) return resolved;
  // A base named without a file lies in this same file; with one, the file's
  // path has been rebased above, like the base's other paths.
  Map merged = file_base(next.file.empty() ? path : next.file, next.service, environ, name, chain);
  drop_tagged_keys(merged, resolved, base, tags);
  rec_merge_one(merged, std::move(resolved));
  return merged;
}

}  // namespace

void apply_merge_tags(Map& target, Map& doc, const std::vector<MergeTag>& tags) {
  for (const MergeTag& tag : tags) {
    if (tag.path.empty()) continue;
    const size_t depth = tag.path.size() - 1;
    const std::string& key = tag.path.back();
    Map* in_doc = map_at(doc, tag.path, depth);
    Map* in_target = map_at(target, tag.path, depth);
    if (tag.kind == MergeTagKind::reset) {
      if (in_doc) in_doc->erase(key);
      if (in_target) in_target->erase(key);
      continue;
    }
    Value* later = in_doc ? in_doc->find(key) : nullptr;
    Value* earlier = in_target ? in_target->find(key) : nullptr;
    if (!later || !earlier) continue;
    *earlier = std::move(*later);
    in_doc->erase(key);
  }
}

Map& rec_merge_one(Map& target, const Map& source) {
  merge_maps(target, source, 0);
  return target;
}

Map& rec_merge_one(Map& target, Map&& source) {
  merge_maps(target, std::move(source), 0);
  return target;
}

ExtendsRef extends_ref(const Map& service, std::string_view service_name) {
  const Value* ext = service.find("extends");
  if (!ext) return {};
  if (ext->is_str()) return {ext->as_str(), {}};
  if (!ext->is_map())
    throw ValueError(fmt::format("service [{}]: [extends] must be a service name or a map, not {}",
                                 service_name, kind_name(ext->kind())));
  return {text_entry(ext->as_map(), "service", service_name),
          text_entry(ext->as_map(), "file", service_name)};
}

void resolve_extends(Map& services, const std::vector<std::string>& names, const Map& environ,
                     const std::vector<MergeTag>& service_tags) {
  // Each service copies its whole base, so a chain of bases grows with the
  // square of its length.
  ExpansionBudget budget;
  for (const auto& name : names) {
    Value* entry = services.find(name);
    if (!entry || !entry->is_map()) continue;
    ExtendsRef ref = extends_ref(entry->as_map(), name);
    if (ref.service.empty()) continue;
    std::vector<ChainLink> chain;
    Map merged = ref.file.empty() ? same_project_base(services, name, ref.service)
                                  : file_base(ref.file, ref.service, environ, name, chain);
    drop_tagged_keys(merged, entry->as_map(), name, service_tags);
    // Merging into an empty map first would only copy the base again.
    rec_merge_one(merged, std::move(entry->as_map()));
    *entry = std::move(merged);
    budget.spend(count_values(*entry));
  }
}

}  // namespace zc
