// Which services take part in a run (profiles), what each depends on (the
// transitive dependency sets `_deps` and the link aliases `_aliases`), and which
// services a command's selection leaves out.
#pragma once

#include <string>
#include <vector>

#include "model/value.h"

namespace zc {

// The services, in order, that have no `profiles` or share one with `profiles`;
// the profile "*" enables every one.
// ValueError naming the service when `profiles` is not a list of names.
Map resolve_profiles(Map services, const std::vector<std::string>& profiles);

// Sets a new `_deps` name set on every service: every name the service depends
// on, transitively. Plain mode reads `depends_on` (a name, a list of names or
// a map keyed by name), `links` ("name" or "name:alias"; a single value counts
// as a list), `volumes_from` ("name" or "name:mode"; "container:..." names no
// service) and `ipc`, `pid` and `network_mode` of the form "service:name";
// each link alias is added to the `_aliases` set of the linked service. In
// extends mode a service whose `extends` names a base depends on that base
// alone (not on itself). Names that are not services stay in the set and are
// not followed. ValueError naming the service for a link with more than one
// ":", an aliased link to a name that is not a service, and dependency entries
// that are not names; in plain mode, ValueError "dependency cycle: a -> b -> a"
// for the first cycle met (services in map order, each one's entries in
// order), a service that depends on itself included: no container of a cycle
// could ever be created, each needing the other to exist first.
void flat_deps(Map& services, bool extends_mode = false);

// The services that the selection (service names given on the command line)
// leaves out: every service that is neither selected nor in the dependency
// set of a selected one; empty without a selection. Logs the set at debug
// level.
NameSet get_excluded(const Map& services, const std::vector<std::string>& selected);

}  // namespace zc
