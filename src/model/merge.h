// Merging compose maps with the override rules of the compose format, and
// `extends`, which replaces a service by the merge of its base and itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/value.h"
#include "model/yaml.h"

namespace zc {

// Merges `source` into `target` (changed in place) and returns `target`:
// - keys new to the target are appended in the source's order;
// - "command" and "entrypoint", at any depth, take the source's value whatever
//   its kind;
// - otherwise the source's value must be of the target's kind (a boolean counts
//   as an integer, not the other way round; null is a kind of its own), else
//   ValueError "can't merge value of [<key>] of type <kind> and <kind>";
// - lists concatenate, the target's entries first; under "volumes" a target
//   text entry whose container path ("a:<path>[:opts]") a source text entry
//   names again is dropped first; name sets unite;
// - maps merge key by key at every depth; scalars take the source's value.
// ValueError when the maps nest deeper than k_max_depth. The rvalue form moves
// the source's values instead of copying them.
Map& rec_merge_one(Map& target, const Map& source);
Map& rec_merge_one(Map& target, Map&& source);

// rec_merge_one with each source in turn.
template <class... Sources>
Map& rec_merge(Map& target, Sources&&... sources) {
  (rec_merge_one(target, std::forward<Sources>(sources)), ...);
  return target;
}

// Applies a document's `!reset` and `!override` tags (model/yaml.h) before the
// document is merged over `target`: a reset key leaves both maps, so the merged
// result lacks it; an overriding value replaces the target's value in its place
// and leaves the document, so it is not merged with what was there. A path
// that either map lacks changes nothing there.
void apply_merge_tags(Map& target, Map& doc, const std::vector<MergeTag>& tags);

// What a service's `extends` names: the base service (empty when none) and the
// file it comes from (empty for the same project). A text counts as the base's
// name. ValueError naming the service for an `extends` that is null or neither
// a text nor a map, and for a `service` or `file` entry that is not a text.
struct ExtendsRef {
  std::string service;
  std::string file;
};
ExtendsRef extends_ref(const Map& service, std::string_view service_name);

// Replaces, in the order of `names` and at the same position in `services`,
// every service whose `extends` names a base by the merge of a copy of the base
// and the service. A base in the same project is copied completely, without
// its `_deps` and `extends`; ValueError when it is the service itself or not a
// service of the map. A base in another file (path relative to the current
// directory, one leading "./" ignored) is read with read_yaml_file from that
// file's `services` map (or the whole document), interpolated with `environ`,
// normalized with the file's directory as sub-directory, and taken without its
// own `extends`; a base the file lacks counts as an empty map.
// `service_tags` are the merge tags of the compose files under `services`
// (paths starting at the service name): a key a service tags is taken from
// the service alone, never merged with its base's. ValueError when the
// services built pass k_max_project_values (model/expansion.h).
void resolve_extends(Map& services, const std::vector<std::string>& names, const Map& environ,
                     const std::vector<MergeTag>& service_tags = {});

}  // namespace zc
