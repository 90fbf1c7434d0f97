/*
 * Sorts engine calls into reads and changes, and from that decides which calls a dry run pretends.
 * Changes are pretended, and the objects they would have created are remembered under keys such as
 * "volume data". A later inspect or exists of such an object is then pretended too, so calls must
 * reach the ledger in the order they would run.
 */
#include "engine/call_kind.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zc {

namespace {

// Subcommands that read and never write, whatever their arguments ("" is the
// version probe).
constexpr std::array<std::string_view, 9> k_query_commands{
    "", "ps", "inspect", "images", "logs", "stats", "port", "top", "events"};

// Object subcommands whose first argument says whether they read.
constexpr std::array<std::string_view, 4> k_object_commands{"volume", "network", "pod", "image"};
constexpr std::array<std::string_view, 5> k_object_queries{"inspect", "exists", "ls", "list", "ps"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_object_command(const std::string& cmd) { return contains(k_object_commands, cmd); }

}  // namespace

CallKind call_kind(const std::string& cmd, const std::vector<std::string>& cmd_args) {
  if (contains(k_query_commands, cmd)) return CallKind::Query;
  if (is_object_command(cmd) && !cmd_args.empty() && contains(k_object_queries, cmd_args[0]))
    return CallKind::Query;
  // Whatever the tables don't list counts as a change, as does an object command without
  // arguments: "volume ls" reads, "volume rm" changes.
  return CallKind::Change;
}

std::optional<std::string> created_object(const std::string& cmd,
                                          const std::vector<std::string>& cmd_args) {
  // With fewer than two words, back() below would take "create" itself for the name.
  if (!is_object_command(cmd) || cmd_args.size() < 2 || cmd_args[0] != "create")
    return std::nullopt;
  // A pod is named by an option; volumes and networks by the last word.
  if (cmd == "pod") {
    // The 7 skips "--name=", so "--name=web" gives "pod web".
    for (const auto& arg : cmd_args)
      if (arg.starts_with("--name=")) return cmd + " " + arg.substr(7);
    return std::nullopt;
  }
  return cmd + " " + cmd_args.back();
}

std::optional<std::string> queried_object(const std::string& cmd,
                                          const std::vector<std::string>& cmd_args) {
  // Exactly two words: a query with options or several names yields nothing. The key must match
  // the form created_object builds.
  if (!is_object_command(cmd) || cmd_args.size() != 2) return std::nullopt;
  if (cmd_args[0] != "inspect" && cmd_args[0] != "exists") return std::nullopt;
  return cmd + " " + cmd_args[1];
}

bool DryRunLedger::pretends(const std::string& cmd, const std::vector<std::string>& cmd_args) {
  if (call_kind(cmd, cmd_args) == CallKind::Change) {
    if (auto object = created_object(cmd, cmd_args)) m_created.insert(std::move(*object));
    return true;
  }
  auto object = queried_object(cmd, cmd_args);
  // False for a read of anything not recorded here.
  return object && m_created.contains(*object);
}

}  // namespace zc
