// Mount descriptions and engine volume names.
//
// A `volumes` entry of a service, short text or long-syntax map, becomes a
// mount description: a map with `type` ("bind", "volume" or "tmpfs"),
// `source` (absolute host path for binds, volume key or null for volumes),
// `target`, optionally `read_only` and `consistency`, and `bind` (and for long
// syntax `volume`, `tmpfs`) sub-maps. Naming adds `_vol` to volume mounts: the
// top-level declaration the mount uses, holding the engine volume name in
// `name`.
//
// These functions take the few project fields they need as plain arguments
// rather than the project object, so the model stays free of command-line
// state:
//   vols          the top-level `volumes` map (volume key -> declaration or
//                 null). Naming writes each computed engine name into the
//                 declaration's `name` when the declaration is a non-empty map,
//                 so later mounts of the same volume, in any service, agree.
//   project_name  the settled project name, the prefix of engine names.
//   dirname       the project directory (absolute); relative bind sources are
//                 taken from it.
//   cnt           a container record; only `_service` and `volumes` are read.
// Nothing here calls the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/value.h"

namespace zc {

// The short syntax "[source:]target[:options]" as a mount description. A
// source starting with "~", "/" or "." is a bind mount, made absolute against
// `basedir` and normalized without resolving links; any other source, or none,
// is a volume. ValueError "could not parse mount <text>" for more than three
// fields and "unknown mount option <item>" for an option it does not know.
Map parse_short_mount(std::string_view mount_str, const std::string& basedir);

// The description of one `volumes` entry of `service`, unnamed: a text through
// parse_short_mount (base `dirname`), a map copied as the long syntax with a
// bind source made absolute against `dirname`. The one reader of an entry,
// for the engine's arguments and for Kubernetes alike. ValueError naming the
// service for a map without `type` or `target`, a non-text `type`, `source`
// or `target`, and an entry that is neither text nor map.
Map read_mount(const std::string& service, const std::string& dirname, const Value& entry);

// Names the volume of a description of type "volume" in place (no-op for other
// types and for a description that already has `_vol`) and returns it. The
// engine name: the declaration's `name`; else the `name` of a map-valued
// `external`, or the source for any other true `external`; else
// "<project>_<source>"; for an anonymous volume "<project>_<service>_<sha256
// of target>". ValueError naming the service when the declaration under the
// source is neither a map nor empty.
Map& fix_mount_dict(Map& vols, Map& mount_dict, const std::string& proj_name,
                    const std::string& srv_name);

// The named description of one `volumes` entry of record `cnt`: a text through
// parse_short_mount (base `dirname`), a map copied as the long syntax. A map
// without `type` or `target`, a non-text `type`, `source` or `target`, or an
// entry that is neither text nor map is a ValueError naming the service.
Map get_mnt_dict(Map& vols, const std::string& project_name, const std::string& dirname,
                 const Map& cnt, const Value& volume);
// The same without recording the volume's name in its declaration, for a
// reader of a planned project (planning recorded it).
Map get_mnt_dict(const Map& vols, const std::string& project_name, const std::string& dirname,
                 const Map& cnt, const Value& volume);

// The engine volume names of the record's volume mounts, anonymous ones
// included, in `volumes` order.
std::vector<std::string> get_volume_names(const Map& vols, const std::string& project_name,
                                          const std::string& dirname, const Map& cnt);

}  // namespace zc
