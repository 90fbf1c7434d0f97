// What an engine call does to the engine's state, read from its subcommand
// and arguments: a dry run lets queries through and prints the rest.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zc {

// A call that only reads engine state, or one that may change it. Anything
// not known to be a query counts as a change, so a dry run never runs a call
// it cannot vouch for.
enum class CallKind { Query, Change };

CallKind call_kind(const std::string& cmd, const std::vector<std::string>& cmd_args);

// The object a creation call makes, as "<kind> <name>" ("volume data",
// "network proj_default", "pod pod_proj"); absent for every other call.
std::optional<std::string> created_object(const std::string& cmd,
                                          const std::vector<std::string>& cmd_args);

// The object a query about one named object asks about ("volume inspect
// NAME", "network exists NAME", ...), keyed as created_object keys it.
std::optional<std::string> queried_object(const std::string& cmd,
                                          const std::vector<std::string>& cmd_args);

// What one dry run pretends instead of running: every change, and the
// queries about objects it pretended to create. The engine does not know
// those; a real run would find them, and the calls that follow must be
// those of a real run. The runner and the handlers' test engine share it.
class DryRunLedger {
 public:
  // Whether the call is pretended; a pretended creation is remembered.
  bool pretends(const std::string& cmd, const std::vector<std::string>& cmd_args);

 private:
  std::set<std::string> m_created;
};

}  // namespace zc
