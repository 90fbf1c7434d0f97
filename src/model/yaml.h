// Reading and writing compose files as YAML 1.1.
//
// read_yaml reads exactly one document (safe form: no language-specific tags)
// into a model value. Plain scalars take their YAML 1.1 types (model/yaml_scalar.h:
// yes/no/on/off and y/n are booleans, 0755 is octal, 22:22 is base 60, timestamps
// stay texts); quoted scalars and !!str stay texts; !!int, !!float, !!bool, !!null
// and !!timestamp (kept as text) are honoured, as are the compose format's merge
// tags !reset and !override (below); other tags are refused.
// Anchors and aliases copy the anchored node. Merge keys (`<<: *a`, `<<: [*a, *b]`)
// put the merged entries where the `<<` key stands; keys written in the map win
// over merged ones wherever they stand, and an earlier map of a merge list wins
// over a later one. A repeated key keeps its first position and its last value.
// Non-text scalar keys keep their type (1: x has the integer key 1).
//
// Every failure is a ValueError "<source>:<line>:<column>: <problem>" with a
// 1-based position: bad YAML (libyaml's own problem text), a second document,
// an integer beyond 64 bits, nesting deeper than 1,000 levels, aliases that
// would expand past a node budget (a "billion laughs" file), undefined aliases,
// non-scalar keys, bad merge values and unsupported tags.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

// A `!reset` or `!override` tag of the compose format, which changes how the
// tagged value merges over earlier ones. `path` holds the map keys from the
// document's root to the tagged value; a tag on a list item, under a merge key
// or on an alias has no such path and is not reported (it changes nothing).
enum class MergeTagKind { reset, override_whole };
struct MergeTag {
  std::vector<std::string> path;
  MergeTagKind kind;
  friend bool operator==(const MergeTag&, const MergeTag&) = default;
};

// A plain scalar that YAML 1.1 reads as a base-60 number (22:22 is 1342),
// which is rarely what its writer meant. `path` holds the map keys and, for
// list items, "-" from the root; `where` is "<source>:<line>:<column>".
struct Base60Scalar {
  std::vector<std::string> path;
  std::string text;
  Value value;
  std::string where;
};

// What a reader may want to know about a document beyond its value.
struct YamlNotes {
  std::vector<MergeTag> tags;
  std::vector<Base60Scalar> base60;
};

// One document; an empty text (or a document holding nothing) reads as null.
// The merge tags are read as if untagged. The notes, in document order, go to
// `notes` when given.
Value read_yaml(std::string_view text, const std::string& source_name, YamlNotes* notes = nullptr);

// Reads the file named by `path` and names it in errors; RuntimeError
// "cannot read <path>: <reason>" when it cannot be read.
Value read_yaml_file(const std::string& path, YamlNotes* notes = nullptr);

// Block-style YAML for the merged model, ending with "\n": the keys of every
// map sorted by the bytes of their UTF-8 text, texts quoted whenever their
// plain form would read back as another value or is not plain YAML, multi-line
// texts as literal blocks or double-quoted, empty maps and lists as {} and [],
// name sets as lists. read_yaml reads the output back to the same value (map
// key order aside), for every text that is valid UTF-8.
std::string write_yaml(const Value& v);
// The same text handed over in pieces of whole lines, so that a large model
// can be written out without holding its whole text.
using YamlSink = std::function<void(std::string_view)>;
void write_yaml(const Value& v, const YamlSink& sink);

}  // namespace zc
